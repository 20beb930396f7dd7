// The window's text area against Qt's own QPlainTextEdit, side by side in
// one run, with one line of Kelto-Text of the sizes given (1, 16, 64 and
// 256 MiB unless --size says otherwise): each window command from the click
// to the painted result, the first typed character after a write, the
// characters typed after it (also in the middle of the text of many lines
// that the line stands for), Ctrl+End, Page Down, a jump of the scroll bar's
// thumb, select all and copy. "View" is the window as the program builds it;
// "Plain" is a QPlainTextEdit of the same size and font that is read and
// written the way the window used it before it had a text view of its own
// (raw text in, the whole content set at once, the same two passes of the
// command), up to 16 MiB (beyond, it takes minutes a step).
//
// Run by hand, in the release build:
//   QT_QPA_PLATFORM=offscreen build/release/bench/kelto_window_bench [--size MIB]...
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// and, one process each, the peak memory and the idle CPU time:
//   ... kelto_window_bench --peak view|plain SIZE_MIB
//   ... kelto_window_bench --idle view|plain SIZE_MIB

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Backend.h"
#include "FormReader.h"
#include "TextView.h"
#include "Unit1.h"
#include "Wtf8.h"
#include "kelto_text.h"
#include "sample_text.h"

namespace {

using textedit::qt::TextView;

using kelto::bench::Lines;

QString ToQString(const std::string& utf8) {
  const std::u16string utf16 = forms::Wtf8ToUtf16(utf8);
  return QString(reinterpret_cast<const QChar*>(utf16.data()),
                 static_cast<qsizetype>(utf16.size()));
}

// The two sides share one interface: the layer's read and write, the
// commands, the keys and the scroll bar.
class Side {
 public:
  Side() = default;
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;
  virtual ~Side() = default;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual void Command(int button) = 0;
  virtual QWidget* Editor() = 0;
  virtual QWidget* Window() = 0;
  virtual QScrollBar* Bar() = 0;
  virtual void MoveCaret(qsizetype pos) = 0;
  virtual void Paint() = 0;
};

// The window as the program builds it.
class ViewSide final : public Side {
 public:
  ViewSide() : form_(std::make_unique<TForm1>(Application)) {
    forms::ReadForm(*form_, Application->Platform().FormResource("TFORM1"));
    form_->CreateHandle();
    form_->Show();
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "Form1") window_ = top;
    }
    if (window_ == nullptr) throw std::runtime_error("no window");
    view_ = window_->findChild<TextView*>("Memo1");
    if (view_ == nullptr) throw std::runtime_error("no text view");
    QApplication::processEvents();
  }
  std::string Text() const override { return form_->Memo1->Text(); }
  void SetText(const std::string& text) override { form_->Memo1->SetText(text); }
  void Command(int button) override {
    QTest::mouseClick(window_->findChild<QPushButton*>(button == 1 ? "Button1" : "Button2"),
                      Qt::LeftButton);
  }
  QWidget* Editor() override { return view_; }
  QWidget* Window() override { return window_; }
  QScrollBar* Bar() override { return view_->verticalScrollBar(); }
  void MoveCaret(qsizetype pos) override { view_->SetSelection(pos, pos); }
  void Paint() override {
    QApplication::processEvents();
    window_->repaint();
  }

 private:
  std::unique_ptr<TForm1> form_;
  QWidget* window_ = nullptr;
  TextView* view_ = nullptr;
};

// QPlainTextEdit, read and written as the window did before.
class PlainSide final : public Side {
 public:
  PlainSide() {
    edit_.setObjectName("Plain");
    edit_.resize(785 * 12 / 13, 441 * 12 / 13);
    edit_.setFont(QFont("Liberation Sans", 11));
    edit_.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit_.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_.show();
    QApplication::processEvents();
  }
  std::string Text() const override {
    const QString raw = edit_.document()->toRawText();
    std::u16string utf16;
    utf16.reserve(static_cast<std::size_t>(raw.size()));
    for (const QChar ch : raw) {
      if (ch == QChar::ParagraphSeparator) {
        utf16 += u"\r\n";
      } else {
        utf16.push_back(ch.unicode());
      }
    }
    return forms::Utf16ToWtf8(utf16);
  }
  void SetText(const std::string& text) override {
    if (Text() == text) return;
    // A word of more than 16 K characters was wrapped anywhere: Qt's search
    // for the break inside it grows with the square of its length.
    const QString q = ToQString(text);
    qsizetype run = 0;
    QTextOption::WrapMode mode = QTextOption::WrapAtWordBoundaryOrAnywhere;
    for (const QChar ch : q) {
      run = ch.isSpace() ? 0 : run + 1;
      if (run > qsizetype{16} * 1024) {
        mode = QTextOption::WrapAnywhere;
        break;
      }
    }
    if (mode != edit_.wordWrapMode()) {
      edit_.setPlainText(QString());
      edit_.setWordWrapMode(mode);
    }
    edit_.setPlainText(q);
  }
  void Command(int button) override {
    if (button == 2) {
      SetText(kelto::KeltoTextToText(Text()));
      return;
    }
    if (kelto::HasEscapedMarker(Text())) return;
    SetText(kelto::EscapeMarkers(Text()));
    SetText(kelto::JoinLines(Text()));
  }
  QWidget* Editor() override { return &edit_; }
  QWidget* Window() override { return &edit_; }
  QScrollBar* Bar() override { return edit_.verticalScrollBar(); }
  void MoveCaret(qsizetype pos) override {
    QTextCursor cursor = edit_.textCursor();
    cursor.setPosition(static_cast<int>(pos));
    edit_.setTextCursor(cursor);
  }
  void Paint() override {
    QApplication::processEvents();
    edit_.repaint();
  }

 private:
  QPlainTextEdit edit_;
};

std::unique_ptr<Side> the_view;
std::unique_ptr<Side> the_plain;
// The side measured, shown and active; the other one hidden, so that its
// caret does not blink (QPlainTextEdit lays out its paragraph again for each
// blink) while this one is measured.
Side& Of(bool plain) {
  Side& side = plain ? *the_plain : *the_view;
  Side& other = plain ? *the_view : *the_plain;
  if (other.Window()->isVisible()) other.Window()->hide();
  if (!side.Window()->isVisible()) {
    side.Window()->show();
    side.Window()->activateWindow();
    QApplication::processEvents();
  }
  return side;
}

qsizetype Size16(const Side& side) { return ToQString(side.Text()).size(); }

// Each window command, from the click to the painted result: "Text zu
// Kelto-Text konvertieren" on the lines, "Kelto-Text zu Text konvertieren"
// on their Kelto-Text.
void BM_Command(benchmark::State& state, bool plain, int button) {
  Side& side = Of(plain);
  const std::string text = Lines(static_cast<std::size_t>(state.range(0)));
  const std::string input = button == 1 ? text : kelto::TextToKeltoText(text);
  while (state.KeepRunning()) {
    state.PauseTiming();
    side.SetText(input);
    side.Paint();
    state.ResumeTiming();
    side.Command(button);
    side.Paint();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

// The one line of Kelto-Text, or the lines it stands for.
void Prepare(Side& side, std::int64_t size, bool lines = false) {
  const std::string text = Lines(static_cast<std::size_t>(size));
  const std::string kelto = lines ? text : kelto::TextToKeltoText(text);
  if (side.Text() != kelto) side.SetText(kelto);
  side.Editor()->setFocus();
  side.Paint();
}

// One typed character, at the end or in the middle of the one line (or of
// the lines).
void BM_Type(benchmark::State& state, bool plain, bool middle, bool lines = false) {
  Side& side = Of(plain);
  Prepare(side, state.range(0), lines);
  const qsizetype size = Size16(side);
  side.MoveCaret(middle ? size / 2 : size);
  // The keys after the first one (BM_FirstKey).
  QTest::keyClick(side.Editor(), Qt::Key_X);
  side.Paint();
  while (state.KeepRunning()) {
    QTest::keyClick(side.Editor(), Qt::Key_X);
    side.Paint();
  }
  // Back to the text of the other runs (the timing has ended with the loop).
  side.SetText("");
}

// The first typed character after a write, at the end of the one line: the
// write leaves the text as a command or a paste does.
void BM_FirstKey(benchmark::State& state, bool plain) {
  Side& side = Of(plain);
  Prepare(side, state.range(0));
  const std::string text = side.Text();
  const qsizetype size = Size16(side);
  while (state.KeepRunning()) {
    state.PauseTiming();
    side.SetText("");
    side.SetText(text);
    side.MoveCaret(size);
    side.Paint();
    state.ResumeTiming();
    QTest::keyClick(side.Editor(), Qt::Key_X);
    side.Paint();
  }
}

enum class Move { CtrlEnd, PageDown, Thumb };

void BM_Move(benchmark::State& state, bool plain, Move move) {
  Side& side = Of(plain);
  Prepare(side, state.range(0));
  while (state.KeepRunning()) {
    state.PauseTiming();
    side.MoveCaret(0);
    side.Bar()->setValue(0);
    side.Paint();
    state.ResumeTiming();
    switch (move) {
      case Move::CtrlEnd:
        QTest::keyClick(side.Editor(), Qt::Key_End, Qt::ControlModifier);
        break;
      case Move::PageDown:
        QTest::sendKeyEvent(QTest::Click, side.Editor(), Qt::Key_PageDown, QString(),
                            Qt::NoModifier);
        break;
      case Move::Thumb:
        side.Bar()->setSliderPosition(side.Bar()->maximum() / 2);
        break;
    }
    side.Paint();
  }
}

void BM_SelectAllCopy(benchmark::State& state, bool plain) {
  Side& side = Of(plain);
  Prepare(side, state.range(0));
  while (state.KeepRunning()) {
    state.PauseTiming();
    side.MoveCaret(0);
    side.Paint();
    state.ResumeTiming();
    QTest::keyClick(side.Editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(side.Editor(), Qt::Key_C, Qt::ControlModifier);
    side.Paint();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_TextToKeltoText(benchmark::State& s, bool plain) { BM_Command(s, plain, 1); }
void BM_KeltoTextToText(benchmark::State& s, bool plain) { BM_Command(s, plain, 2); }
void BM_FirstKeyAfterAWrite(benchmark::State& s, bool plain) { BM_FirstKey(s, plain); }
void BM_TypeAtEnd(benchmark::State& s, bool plain) { BM_Type(s, plain, false); }
void BM_TypeInMiddle(benchmark::State& s, bool plain) { BM_Type(s, plain, true); }
void BM_TypeInTheLines(benchmark::State& s, bool plain) { BM_Type(s, plain, true, true); }
void BM_CtrlEnd(benchmark::State& s, bool plain) { BM_Move(s, plain, Move::CtrlEnd); }
void BM_PageDown(benchmark::State& s, bool plain) { BM_Move(s, plain, Move::PageDown); }
void BM_ThumbToMiddle(benchmark::State& s, bool plain) { BM_Move(s, plain, Move::Thumb); }
void BM_SelectAllAndCopy(benchmark::State& s, bool plain) { BM_SelectAllCopy(s, plain); }

// QPlainTextEdit takes seconds to tens of seconds per step at 16 MiB: one
// iteration each, and none beyond.
constexpr std::int64_t kLargestPlain = std::int64_t{16} << 20;

// One side of one measurement, as the registry takes it.
template <void (*Measure)(benchmark::State&, bool), bool Plain>
void On(benchmark::State& state) {
  Measure(state, Plain);
}

void RegisterAll(const std::vector<std::int64_t>& sizes) {
  struct Measurement {
    const char* name;
    benchmark::internal::Function* view;
    benchmark::internal::Function* plain;
  };
#define KELTO_MEASUREMENT(name) \
  { #name, &On < name, false>, &On < name, true> }
  const Measurement all[] = {
      KELTO_MEASUREMENT(BM_TextToKeltoText),
      KELTO_MEASUREMENT(BM_KeltoTextToText),
      KELTO_MEASUREMENT(BM_FirstKeyAfterAWrite),
      KELTO_MEASUREMENT(BM_TypeAtEnd),
      KELTO_MEASUREMENT(BM_TypeInMiddle),
      KELTO_MEASUREMENT(BM_TypeInTheLines),
      KELTO_MEASUREMENT(BM_CtrlEnd),
      KELTO_MEASUREMENT(BM_PageDown),
      KELTO_MEASUREMENT(BM_ThumbToMiddle),
      KELTO_MEASUREMENT(BM_SelectAllAndCopy),
  };
#undef KELTO_MEASUREMENT
  const bool with_plain = std::any_of(sizes.cbegin(), sizes.cend(),
                                      [](std::int64_t size) { return size <= kLargestPlain; });
  for (const Measurement& m : all) {
    benchmark::internal::Benchmark* view =
        benchmark::RegisterBenchmark((std::string(m.name) + "/View").c_str(), m.view);
    view->Unit(benchmark::kMillisecond);
    for (const std::int64_t size : sizes) view->Arg(size);
    if (!with_plain) continue;
    benchmark::internal::Benchmark* plain =
        benchmark::RegisterBenchmark((std::string(m.name) + "/Plain").c_str(), m.plain);
    plain->Unit(benchmark::kMillisecond)->Iterations(1);
    for (const std::int64_t size : sizes) {
      if (size <= kLargestPlain) plain->Arg(size);
    }
  }
}

// The sizes of --size MIB (each taken out of the arguments), or the four.
std::vector<std::int64_t> Sizes(int& argc, char** argv) {
  std::vector<std::int64_t> sizes;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      sizes.push_back(std::stoll(argv[++i]) << 20);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (sizes.empty())
    sizes = {std::int64_t{1} << 20, kLargestPlain, std::int64_t{64} << 20, std::int64_t{256} << 20};
  return sizes;
}

long KibOf(const char* field) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> lines = status.readAll().split('\n');
  const auto line = std::find_if(lines.cbegin(), lines.cend(),
                                 [field](const QByteArray& l) { return l.startsWith(field); });
  if (line == lines.cend()) return 0;
  return line->mid(static_cast<qsizetype>(std::strlen(field)))
      .trimmed()
      .split(' ')
      .front()
      .toLong();
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The peak resident memory of the process for one text, beyond what the
// window takes empty: set, paint, both commands, typing, select all and copy.
int Peak(Side& side, std::int64_t size) {
  side.Paint();
  const long before = KibOf("VmHWM:");
  Prepare(side, size);
  side.Command(2);
  side.Paint();
  side.Command(1);
  side.Paint();
  QTest::keyClick(side.Editor(), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(side.Editor(), Qt::Key_X);
  QTest::keyClick(side.Editor(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(side.Editor(), Qt::Key_C, Qt::ControlModifier);
  side.Paint();
  const long after = KibOf("VmHWM:");
  std::printf("peak beyond the empty window: %.1f MiB for %.1f MiB of Kelto-Text\n",
              static_cast<double>(after - before) / 1024, static_cast<double>(size) / (1 << 20));
  return 0;
}

// CPU time over ten idle seconds with the focus in the text, the caret blinking.
int Idle(Side& side, std::int64_t size) {
  Prepare(side, size);
  side.Editor()->activateWindow();
  side.Editor()->setFocus();
  QTest::keyClick(side.Editor(), Qt::Key_End, Qt::ControlModifier);
  side.Paint();
  QTest::qWait(500);
  const double start = CpuSeconds();
  QTest::qWait(10000);
  std::printf("CPU over 10 idle seconds: %.3f s for %.1f MiB of Kelto-Text\n", CpuSeconds() - start,
              static_cast<double>(size) / (1 << 20));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The tests' fonts, so that the machine's other fonts change nothing.
  setenv("FONTCONFIG_FILE", KELTO_FONTCONFIG_FILE, 0);
  Application->Initialize();
  Application->Title = "Kelto Textkonverter";
  int result = 0;
  if (argc == 4 && (std::strcmp(argv[1], "--peak") == 0 || std::strcmp(argv[1], "--idle") == 0)) {
    const bool plain = std::strcmp(argv[2], "plain") == 0;
    const std::int64_t size = std::stoll(argv[3]) << 20;
    std::unique_ptr<Side> side;
    if (plain) {
      side = std::make_unique<PlainSide>();
    } else {
      side = std::make_unique<ViewSide>();
    }
    result = std::strcmp(argv[1], "--peak") == 0 ? Peak(*side, size) : Idle(*side, size);
  } else {
    RegisterAll(Sizes(argc, argv));
    benchmark::Initialize(&argc, argv);
    the_view = std::make_unique<ViewSide>();
    the_plain = std::make_unique<PlainSide>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    the_view.reset();
    the_plain.reset();
  }
  Application->Finalize();
  return result;
}
