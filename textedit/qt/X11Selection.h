#pragma once

// A selection of X11 (the clipboard, the primary selection) read from the
// program that owns it over a connection of its own. Qt gives a text that
// comes in pieces (INCR) five seconds in all, however steadily it comes: a
// large text from a slow program was cut off and lost. This waits as long
// as the pieces keep coming, and gives up only when nothing came for a
// while.

#include <QByteArray>
#include <optional>

namespace textedit::qt {

// What a read gave: the bytes; nothing, as the display is not X11 or the
// owner refused the target; or nothing, as nothing came for a while.
struct X11Read {
  std::optional<QByteArray> Bytes;
  bool Stalled = false;
};

// Target (an atom's name, such as "UTF8_STRING") of Selection ("CLIPBOARD",
// "PRIMARY"), waiting up to Idle_ms for each answer or piece.
X11Read ReadX11Selection(const QByteArray& Selection, const QByteArray& Target, int Idle_ms);

}  // namespace textedit::qt
