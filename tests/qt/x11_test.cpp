// The text view on a real X server (a private Xvfb, Qt's xcb platform) against
// other X clients: xclip reads and offers the clipboard and the primary
// selection as any program sees them, xdotool moves the real pointer and
// presses real keys through XTest, and x11_peer takes drops and drags text in.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QProcess>
#include <QTest>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ReportError.h"
#include "TextView.h"
#include "code_units.h"

namespace {

using namespace std::literals;
using TextSelection = textedit::Selection;
using textedit::qt::TextView;

QByteArray Bytes(std::string_view s) { return {s.data(), static_cast<qsizetype>(s.size())}; }

std::string Hex(const QByteArray& bytes) { return bytes.toHex(' ').toStdString(); }

// Runs a program while this one goes on answering the X server: xclip asks
// this process for the selection that it owns.
struct Result {
  int code = -1;
  QByteArray out;
};
Result Run(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  const bool ended =
      QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000);
  if (!ended) {
    process.kill();
    process.waitForFinished();
  }
  Result result;
  result.out = process.readAllStandardOutput();
  if (ended && process.exitStatus() == QProcess::NormalExit) result.code = process.exitCode();
  return result;
}

// Sends input through XTest and returns once this process has taken in all
// of it (a round trip to the X server, then its events): a busy machine is
// slow to deliver.
void Xdo(const QStringList& args) {
  const Result done = Run("xdotool", args);
  ASSERT_EQ(done.code, 0) << args.join(' ').toStdString();
  QGuiApplication::sync();
}

QStringList At(QPoint global) {
  return {"mousemove", QString::number(global.x()), QString::number(global.y())};
}

// Presses the left button at From, moves it by Via and over To, where it lets
// go: in one run of xdotool, as a drag that this process starts runs its own
// event loop until the button is up.
void Drag(QPoint from, QPoint via, QPoint to, const QString& key = {}) {
  QStringList steps = At(from);
  if (!key.isEmpty()) steps += QStringList{"keydown", key};
  steps += QStringList{"mousedown", "1", "sleep", "0.1"} + At(via);
  steps += QStringList{"sleep", "0.3"} + At(to - QPoint(0, 1));
  steps += QStringList{"sleep", "0.3"} + At(to);
  steps += QStringList{"sleep", "0.5", "mouseup", "1"};
  if (!key.isEmpty()) steps += QStringList{"keyup", key};
  Xdo(steps);
}

// What another program reads from the clipboard or the primary selection.
QByteArray Read(const char* selection, const QString& target) {
  const Result read = Run("xclip", {"-o", "-selection", selection, "-target", target});
  EXPECT_EQ(read.code, 0) << selection << ' ' << target.toStdString();
  return read.out;
}

// Another program that owns a selection with one target, until it ends.
class Offer {
 public:
  Offer(const char* selection, const QString& target, const QByteArray& bytes) {
    xclip_.start("xclip", {"-i", "-quiet", "-selection", selection, "-target", target});
    xclip_.write(bytes);
    xclip_.closeWriteChannel();
    // Owned once this process has let it go and another client reads the
    // target (which this process may have offered too, until then).
    const QClipboard* clipboard = QGuiApplication::clipboard();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const bool ours =
              selection == "primary"sv ? clipboard->ownsSelection() : clipboard->ownsClipboard();
          return !ours && Run("xclip", {"-o", "-selection", selection, "-target", "TARGETS"})
                              .out.contains(target.toUtf8());
        },
        30000));
  }
  ~Offer() {
    xclip_.kill();
    xclip_.waitForFinished();
  }
  Offer(const Offer&) = delete;
  Offer& operator=(const Offer&) = delete;

 private:
  QProcess xclip_;
};

// Another X client's window: x11_peer, started and shown.
class Peer {
 public:
  Peer(const char* mode, QPoint at, const QByteArray& last) {
    peer_.start(X11_PEER, {mode, QString::number(at.x()), QString::number(at.y()), last});
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer_.canReadLine(); }, 10000));
    EXPECT_EQ(peer_.readLine(), "ready\n");
  }
  ~Peer() {
    peer_.kill();
    peer_.waitForFinished();
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  // Its report, up to "done".
  QList<QByteArray> Report() {
    QByteArray out;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          out += peer_.readAllStandardOutput();
          return out.endsWith("done\n");
        },
        10000));
    return out.split('\n');
  }

 private:
  QProcess peer_;
};

constexpr QPoint kPeer(600, 100);  // the middle of the peer's window at 500, 0

// The view in its own top-level window at the screen's top-left corner, with
// the keyboard focus, so that the X server sends it the keys of xdotool.
class View {
 public:
  View() {
    view.setWindowFlag(Qt::FramelessWindowHint);
    view.setGeometry(0, 0, 400, 200);
    view.show();
    Activate();
  }
  void Activate() {
    view.activateWindow();
    view.setFocus();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
  }
  // The screen's point between the characters before and at Pos.
  QPoint Before(qsizetype pos) {
    const QRect rect = view.CharacterRect(pos);
    return view.viewport()->mapToGlobal(QPoint(rect.left(), rect.center().y()));
  }
  // The screen's point in the middle of the character at Pos.
  QPoint On(qsizetype pos) {
    return view.viewport()->mapToGlobal(view.CharacterRect(pos).center());
  }
  TextView view;
};

// Exactly what the view holds goes out, as UTF-8 with each CR LF as LF, under
// every text target, from the clipboard (Ctrl+C) and the primary selection
// (any selection, here Ctrl+A). UTF-8 has no form for a lone surrogate: it
// goes out as U+FFFD, never as a character that could have been in the text.
TEST(X11, CopyHandsOverExactlyTheSelection) {
  struct Case {
    std::u16string_view held;
    std::string_view utf8;
  };
  const std::vector<Case> cases = {
      {u"a\r\nb\r\n"sv, "a\nb\n"sv},
      {u"a\rb\nc\n\rd"sv, "a\rb\nc\n\rd"sv},
      {u"\u00A0\u202F\u2028\u2029\uFDD0\uFFFF"sv,
       "\xC2\xA0\xE2\x80\xAF\xE2\x80\xA8\xE2\x80\xA9\xEF\xB7\x90\xEF\xBF\xBF"sv},
      {u"\uFEFFvorn"sv, "\xEF\xBB\xBFvorn"sv},
      {u"x\xD800y\xDC00"sv, "x\xEF\xBF\xBDy\xEF\xBF\xBD"sv},
      {u"\U0001F600 e\u0301 \u05E9\u0627"sv, "\xF0\x9F\x98\x80 e\xCC\x81 \xD7\xA9\xD8\xA7"sv},
      {u"\t\x01\x7F a\0b"sv, "\t\x01\x7F a\0b"sv},
  };
  // What a plain-text selection offers, and nothing else (no rich text).
  const std::set<QByteArray> plain = {
      "TIMESTAMP", "TARGETS", "MULTIPLE",      "SAVE_TARGETS", "UTF8_STRING",
      "STRING",    "TEXT",    "COMPOUND_TEXT", "text/plain",   "text/plain;charset=utf-8"};
  View v;
  for (const char* selection : {"clipboard", "primary"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(selection) + " " + Units(U16(c.held)));
      v.view.SetText(U16(c.held));
      Xdo({"key", "ctrl+a"});
      if (selection == "clipboard"sv) Xdo({"key", "ctrl+c"});
      for (const QString target : {"UTF8_STRING", "text/plain", "text/plain;charset=utf-8"}) {
        EXPECT_EQ(Hex(Read(selection, target)), Hex(Bytes(c.utf8))) << target.toStdString();
      }
      const QList<QByteArray> targets = Read(selection, "TARGETS").trimmed().split('\n');
      EXPECT_TRUE(targets.contains("UTF8_STRING"));
      for (const QByteArray& target : targets) {
        EXPECT_TRUE(plain.count(target) == 1) << target.toStdString();
      }
    }
  }
}

// A paste of another program's text, with Ctrl+V from the clipboard and with
// the middle button from the primary selection at the point clicked: each LF
// and CR LF becomes CR LF, everything else comes in exactly, whichever text
// target the other program offers; the paste is one undo step.
TEST(X11, PasteTakesInExactlyWhatAnotherProgramOffers) {
  struct Case {
    const char* target;
    std::string_view offered;
    std::u16string_view inserted;
  };
  const std::vector<Case> cases = {
      {"UTF8_STRING", "a\nb"sv, u"a\r\nb"sv},
      {"UTF8_STRING", "a\r\nb\n"sv, u"a\r\nb\r\n"sv},
      {"UTF8_STRING", "a\rb"sv, u"a\rb"sv},
      {"UTF8_STRING", "\n\r"sv, u"\r\n\r"sv},
      {"UTF8_STRING", "\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9\xEF\xB7\x90 \xF0\x9F\x98\x80"sv,
       u"\u00A0\u2028\u2029\uFDD0 \U0001F600"sv},
      {"UTF8_STRING", "a\0b"sv, u"a\0b"sv},
      {"text/plain;charset=utf-8", "\xEF\xBB\xBFvorn\n"sv, u"\uFEFFvorn\r\n"sv},
      {"text/plain", "\xC3\xA4\n"sv, u"\u00E4\r\n"sv},
      {"STRING", "\xE4\xA0"sv, u"\u00E4\u00A0"sv},
      // Only in another charset that Qt knows.
      {"text/plain;charset=utf-16", "\xFF\xFE\xE4\0\n\0\x3D\xD8\0\xDE"sv,
       u"\u00E4\r\n\U0001F600"sv},
      {"text/plain;charset=UTF-16BE", "\0a\0\r\0\n"sv, u"a\r\n"sv},
      {"text/plain;charset=iso-8859-1", "\xE4\xDF"sv, u"\u00E4\u00DF"sv},
  };
  View v;
  for (const char* selection : {"clipboard", "primary"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(selection) + " " + c.target + " " + Hex(Bytes(c.offered)));
      v.view.SetText("[]");
      v.view.SetSelection(1, 1);
      const Offer offer(selection, c.target, Bytes(c.offered));
      if (selection == "clipboard"sv) {
        Xdo({"key", "ctrl+v"});
      } else {
        v.view.SetSelection(0, 0);  // a middle click pastes where it points, not at the caret
        Xdo(At(v.Before(1)) + QStringList{"click", "2"});
      }
      const QString inserted = U16(c.inserted);
      EXPECT_EQ(Units(v.view.Text()), Units("[" + inserted + "]"));
      EXPECT_EQ(v.view.Selection(), (TextSelection{1 + inserted.size(), 1 + inserted.size()}));
      Xdo({"key", "ctrl+z"});
      EXPECT_EQ(Units(v.view.Text()), "[]");
    }
  }
  // Two middle clicks in quick succession paste twice.
  const Offer offer("primary", "UTF8_STRING", "ab");
  Xdo(At(v.Before(1)) + QStringList{"click", "--repeat", "2", "--delay", "50", "2"});
  EXPECT_EQ(Units(v.view.Text()), "[abab]");
}

// A paste of a text that its program offers but does not send in time says
// so (the view's handler shows the error), and changes nothing.
TEST(X11, APasteThatDoesNotComeSaysSo) {
  View v;
  v.view.SetText("[]");
  v.view.SetSelection(1, 1);
  Peer peer("hold", kPeer, "20");
  QClipboard* clipboard = QGuiApplication::clipboard();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !clipboard->ownsClipboard() && clipboard->mimeData()->hasText(); }, 10000));
  EXPECT_THROW(v.view.Paste(), textedit::qt::UserError);
  EXPECT_EQ(v.view.Text(), "[]");
  EXPECT_FALSE(v.view.CanUndo() && v.view.Text() != "[]");
}

// A program that sends its text slowly but steadily, in pieces (INCR), is
// waited for as long as it goes on sending.
TEST(X11, ASlowPasteIsWaitedFor) {
  View v;
  v.view.SetText("[]");
  v.view.SetSelection(1, 1);
  constexpr int kBytes = 400 * 1024;
  QProcess owner;
  owner.start(X11_SLOW_OWNER, {QString::number(kBytes), "4096", "50"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return owner.canReadLine(); }, 10000));
  ASSERT_EQ(owner.readLine(), "ready\n");
  v.Activate();
  v.view.Paste();
  const QString text = v.view.Text();
  ASSERT_EQ(text.size(), kBytes + 2);
  EXPECT_EQ(text.mid(1, 12), "012345678901");
  EXPECT_EQ(text.back(), u']');
  owner.kill();
  owner.waitForFinished();
}

// A text larger than one X request goes in pieces (INCR), both ways; no
// piece boundary may lose, double or split a character.
TEST(X11, ALargeTextGoesOutAndComesInWhole) {
  const std::vector<std::pair<std::u16string_view, std::string_view>> pieces = {
      {u"Zeile"sv, "Zeile"sv},
      {u" "sv, " "sv},
      {u"\r\n"sv, "\n"sv},
      {u"Gr\u00FC\u00DFe"sv,
       "Gr\xC3\xBC\xC3\x9F"
       "e"sv},
      {u"\U0001F600"sv, "\xF0\x9F\x98\x80"sv},
      {u"\u20AC#"sv, "\xE2\x82\xAC#"sv},
  };
  QString held;
  QByteArray utf8;
  std::uint32_t seed = 7;
  while (utf8.size() < (qsizetype{17} << 20)) {
    seed = seed * 1103515245U + 12345U;
    const auto& [units, bytes] = pieces[(seed >> 16) % pieces.size()];
    held += U16(units);
    utf8 += Bytes(bytes);
  }
  View v;
  v.view.SetText(held);
  Xdo({"key", "ctrl+a"});
  Xdo({"key", "ctrl+c"});
  const QByteArray copied = Read("clipboard", "UTF8_STRING");
  EXPECT_EQ(copied.size(), utf8.size());
  EXPECT_TRUE(copied == utf8);
  v.view.SetText("");
  const Offer offer("clipboard", "UTF8_STRING", utf8);
  Xdo({"key", "ctrl+v"});
  EXPECT_EQ(v.view.Text().size(), held.size());
  EXPECT_TRUE(v.view.Text() == held);
}

// Any selection is offered as the primary selection; it stays offered when
// the view's selection goes or its text changes, until the next selection.
// Pasted back with the middle button in the same program, it is exact.
TEST(X11, SelectingOffersThePrimarySelection) {
  View v;
  v.view.SetText(U16(u"eins zwei\r\ndrei x\xD800y []"sv));
  const auto primary = [] { return QString::fromUtf8(Read("primary", "UTF8_STRING")); };
  // A drag of the mouse.
  Drag(v.Before(5), v.Before(9), v.Before(15));
  EXPECT_EQ(v.view.Selection(), (TextSelection{5, 15}));
  EXPECT_EQ(primary(), "zwei\ndrei");
  // A double click.
  Xdo(At(v.On(1)) + QStringList{"sleep", "0.6", "click", "--repeat", "2", "--delay", "50", "1"});
  EXPECT_EQ(v.view.Selection(), (TextSelection{0, 4}));
  EXPECT_EQ(primary(), "eins");
  // A click that leaves no selection keeps the offer.
  Xdo(At(v.Before(7)) + QStringList{"sleep", "0.6", "click", "1"});
  EXPECT_FALSE(v.view.HasSelection());
  EXPECT_EQ(primary(), "eins");
  // Shift and the arrows, then typing over the selection.
  Xdo({"key", "shift+Right", "shift+Right"});
  EXPECT_EQ(primary(), "ei");
  Xdo({"key", "X"});
  EXPECT_EQ(Units(v.view.Text()), Units(U16(u"eins zwX\r\ndrei x\xD800y []"sv)));
  EXPECT_EQ(primary(), "ei");
  // The middle button pastes a selection of this view exactly.
  v.view.SetSelection(0, 0);
  Drag(v.Before(15), v.Before(17), v.Before(18));
  EXPECT_EQ(v.view.Selection(), (TextSelection{15, 18}));
  Xdo(At(v.Before(20)) + QStringList{"click", "2"});
  EXPECT_EQ(Units(v.view.Text()), Units(U16(u"eins zwX\r\ndrei x\xD800y [x\xD800y]"sv)));
}

// Dragging the selection out to another program hands over exactly the
// selection as plain text, CR LF as LF; a move takes it out of the view,
// unless the view is read-only.
TEST(X11, DraggingOutHandsOverExactlyTheSelection) {
  struct Case {
    const char* action;
    bool read_only;
    std::u16string_view after;
  };
  const std::u16string_view held = u"[eins\r\nzwei\u00A0\u2028drei\nvier]"sv;
  const std::string_view dragged =
      "eins\nzwei\xC2\xA0\xE2\x80\xA8"
      "drei\nvier"sv;
  const std::vector<Case> cases = {
      {"copy", false, held},
      {"move", false, u"[]"sv},
      {"move", true, held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.read_only ? " read-only" : ""));
    View v;
    v.view.SetText(U16(held));
    v.view.SetReadOnly(c.read_only);
    v.view.SetSelection(1, static_cast<qsizetype>(held.size()) - 1);
    Peer peer("drop", kPeer, c.action);
    Drag(v.On(2), v.On(2) + QPoint(30, 0), kPeer);
    const QList<QByteArray> report = peer.Report();
    ASSERT_GE(report.size(), 2);
    EXPECT_EQ(report[report.size() - 2], "done");
    for (qsizetype i = 0; i + 2 < report.size(); ++i) {
      const QList<QByteArray> format = report[i].split(' ');
      ASSERT_EQ(format.size(), 2);
      EXPECT_TRUE(format[0] == "text/plain" || format[0] == "text/plain;charset=utf-8")
          << format[0].toStdString();
      EXPECT_EQ(Hex(QByteArray::fromHex(format[1])), Hex(Bytes(dragged)))
          << format[0].toStdString();
    }
    EXPECT_EQ(Units(v.view.Text()), Units(U16(c.after)));
  }
}

// Text dragged in from another program goes in at the drop point like a
// paste, as one undo step, and ends selected.
TEST(X11, DroppingInInsertsAtTheDropPoint) {
  struct Case {
    std::string_view dragged;
    std::u16string_view inserted;
  };
  const std::vector<Case> cases = {
      {"a\nb"sv, u"a\r\nb"sv},
      {"\xC2\xA0\xE2\x80\xA8x\r\n\r"sv, u"\u00A0\u2028x\r\n\r"sv},
  };
  View v;
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(Bytes(c.dragged)));
    v.view.SetText("vorn[]hinten");
    Peer peer("drag", kPeer, Bytes(c.dragged).toHex());
    Drag(kPeer, kPeer + QPoint(30, 0), v.Before(5));
    EXPECT_EQ(peer.Report().value(0), "copy");
    // The drop reaches this process from the other one, after its drag.
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.view.Text() != "vorn[]hinten"; }, 5000));
    const QString inserted = U16(c.inserted);
    EXPECT_EQ(Units(v.view.Text()), Units("vorn[" + inserted + "]hinten"));
    EXPECT_EQ(v.view.Selection(), (TextSelection{5, 5 + inserted.size()}));
    v.Activate();
    Xdo({"key", "ctrl+z"});
    EXPECT_EQ(Units(v.view.Text()), "vorn[]hinten");
  }
}

// A drag inside the view moves the selection exactly as it is (a lone LF
// stays one) as one undo step, with Ctrl copies it as it is; a drop into the
// selection itself changes nothing.
TEST(X11, DraggingInsideMovesTheTextAsOneStep) {
  struct Case {
    qsizetype from, to, drop;
    const char* key;
    std::u16string_view after;
  };
  const std::u16string_view held = u"eins\nzwei drei"sv;
  const std::vector<Case> cases = {
      {4, 9, 14, "", u"eins drei\nzwei"sv},
      {10, 14, 0, "", u"dreieins\nzwei "sv},
      {4, 9, 14, "ctrl", u"eins\nzwei drei\nzwei"sv},
      {0, 9, 6, "", held},
  };
  View v;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.to) + " " +
                 std::to_string(c.drop) + " " + c.key);
    v.view.SetText(U16(held));
    v.view.SetSelection(c.from, c.to);
    const QPoint drop = v.Before(c.drop);
    Drag(v.On(c.from + 1), v.On(c.from + 1) + QPoint(0, 20), drop, c.key);
    EXPECT_EQ(Units(v.view.Text()), Units(U16(c.after)));
    if (c.after != held) {
      Xdo({"key", "ctrl+z"});
      EXPECT_EQ(Units(v.view.Text()), Units(U16(held)));
    }
  }
}

// A private X server on a display number that the server itself picks, so
// that tests run side by side do not meet; it ends with this process.
pid_t StartXvfb() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    // It tries display numbers in use on the way and says so; nothing to show.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (pid < 0 || number.empty()) return -1;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  const pid_t xvfb = StartXvfb();
  if (xvfb < 0) {
    std::fputs("Xvfb did not start\n", stderr);
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  qunsetenv("WAYLAND_DISPLAY");
  int status = 0;
  {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  return status;
}
