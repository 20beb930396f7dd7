// How long each command takes through the window, from the click to the
// painted result, beside Qt's own cost of setting and laying out the same
// text. Run by hand, in the release build:
//   QT_QPA_PLATFORM=offscreen build/<dir>/bench/kelto_window_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>

#include "Backend.h"
#include "FormReader.h"
#include "Unit1.h"
#include "kelto_text.h"

namespace {

// Ordinary text of about `size` bytes: lines of some 60 characters, a "#"
// now and then, a few umlauts.
std::string Lines(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "Zeile " + std::to_string(i) +
            ": Gr\xC3\xBC\xC3\x9F"
            "e aus dem Textbereich";
    if (i % 7 == 0) text += " mit # Zeichen";
    text += ", und noch ein paar W\xC3\xB6rter.\r\n";
  }
  return text;
}

class Window {
 public:
  Window() : form_(std::make_unique<TForm1>(Application)) {
    forms::ReadForm(*form_, Application->Platform().FormResource("TFORM1"));
    form_->CreateHandle();
    form_->Show();
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "Form1") window_ = top;
    }
    if (window_ == nullptr) throw std::runtime_error("no window");
    memo_ = window_->findChild<QPlainTextEdit*>("Memo1");
    QApplication::processEvents();
  }

  TForm1& form() { return *form_; }
  QPlainTextEdit* memo() { return memo_; }
  QPushButton* button(const char* name) { return window_->findChild<QPushButton*>(name); }

  // Everything that is pending, then a synchronous paint of the window.
  void Paint() {
    QApplication::processEvents();
    window_->repaint();
  }

 private:
  std::unique_ptr<TForm1> form_;
  QWidget* window_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
};

// One window for all runs; main frees it before the toolkit.
std::unique_ptr<Window> the_window;
Window& TheWindow() { return *the_window; }

void Command(benchmark::State& state, const char* button, bool kelto_input) {
  Window& w = TheWindow();
  const std::string text = Lines(static_cast<std::size_t>(state.range(0)));
  const std::string input = kelto_input ? kelto::TextToKeltoText(text) : text;
  while (state.KeepRunning()) {
    state.PauseTiming();
    w.form().Memo1->SetText(input);
    w.Paint();
    state.ResumeTiming();
    QTest::mouseClick(w.button(button), Qt::LeftButton);
    w.Paint();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

void BM_TextToKeltoText(benchmark::State& state) { Command(state, "Button1", false); }
void BM_KeltoTextToText(benchmark::State& state) { Command(state, "Button2", true); }

// Qt alone: set the text and paint it, lines or one long line.
void SetAndPaint(benchmark::State& state, bool one_line) {
  Window& w = TheWindow();
  const std::string text = Lines(static_cast<std::size_t>(state.range(0)));
  const QString q = QString::fromStdString(one_line ? kelto::TextToKeltoText(text) : text);
  while (state.KeepRunning()) {
    state.PauseTiming();
    w.memo()->clear();
    w.Paint();
    state.ResumeTiming();
    w.memo()->setPlainText(q);
    w.Paint();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_QtSetLines(benchmark::State& state) { SetAndPaint(state, false); }

// The layer's write of one long word (no space at all): wrapped anywhere.
void BM_WriteOneWord(benchmark::State& state) {
  Window& w = TheWindow();
  const std::string word(static_cast<std::size_t>(state.range(0)), 'x');
  while (state.KeepRunning()) {
    state.PauseTiming();
    w.form().Memo1->SetText("");
    w.Paint();
    state.ResumeTiming();
    w.form().Memo1->SetText(word);
    w.Paint();
  }
}
void BM_QtSetOneLine(benchmark::State& state) { SetAndPaint(state, true); }

// The layer's read of the whole content, without a write.
void BM_ReadOneLine(benchmark::State& state) {
  Window& w = TheWindow();
  w.form().Memo1->SetText(kelto::TextToKeltoText(Lines(static_cast<std::size_t>(state.range(0)))));
  while (state.KeepRunning()) benchmark::DoNotOptimize(w.form().Memo1->Text());
}

// One typed character in a text of one long line, against many lines: Qt
// lays out the whole paragraph that holds the caret again.
void Typing(benchmark::State& state, bool one_line) {
  Window& w = TheWindow();
  const std::string text = Lines(static_cast<std::size_t>(state.range(0)));
  w.form().Memo1->SetText(one_line ? kelto::TextToKeltoText(text) : text);
  w.memo()->setFocus();
  w.memo()->moveCursor(QTextCursor::End);
  w.Paint();
  while (state.KeepRunning()) {
    QTest::keyClick(w.memo(), Qt::Key_X);
    w.Paint();
  }
}

void BM_TypeIntoOneLine(benchmark::State& state) { Typing(state, true); }
void BM_TypeIntoLines(benchmark::State& state) { Typing(state, false); }

constexpr int kSmall = 64 << 10;
constexpr int kLarge = 1 << 20;

BENCHMARK(BM_TextToKeltoText)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeltoTextToText)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtSetLines)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOneWord)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtSetOneLine)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeIntoOneLine)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeIntoLines)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOneLine)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Application->Initialize();
  Application->Title = "Kelto Textkonverter";
  benchmark::Initialize(&argc, argv);
  the_window = std::make_unique<Window>();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  the_window.reset();
  Application->Finalize();
  return 0;
}
