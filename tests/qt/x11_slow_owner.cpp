// Another program that owns the clipboard and sends its text slowly, as a
// program on a slow link or a busy machine does: in pieces (INCR) of Piece
// bytes, one every Delay milliseconds.
//
//   x11_slow_owner BYTES PIECE DELAY_MS
//
// The text is BYTES bytes of "0123456789" over and over. It prints "ready"
// once it owns the clipboard, and "sent" after the last piece.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::size_t size = std::stoul(argv[1]);
  const std::size_t piece = std::stoul(argv[2]);
  const int delay = std::stoi(argv[3]);
  std::string text(size, '0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('0' + i % 10);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Atom incr = XInternAtom(display, "INCR", False);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  if (XGetSelectionOwner(display, clipboard) != window) return 1;
  std::puts("ready");
  std::fflush(stdout);
  // One transfer at a time: the requestor's window and property, and how far.
  Window to = None;
  Atom property = None;
  std::size_t sent = 0;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) return 0;
    if (event.type == SelectionRequest) {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XSelectionEvent notify{};
      notify.type = SelectionNotify;
      notify.requestor = request.requestor;
      notify.selection = request.selection;
      notify.target = request.target;
      notify.time = request.time;
      notify.property = request.property;
      if (request.target == targets) {
        const Atom offered[] = {targets, utf8};
        XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
      } else if (request.target == utf8 && to == None) {
        // Pieces from here on: the requestor deletes the property for each.
        to = request.requestor;
        property = request.property;
        sent = 0;
        XSelectInput(display, to, PropertyChangeMask);
        const long length = static_cast<long>(size);
        XChangeProperty(display, to, property, incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&length), 1);
      } else {
        notify.property = None;
      }
      XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&notify));
      XFlush(display);
    } else if (event.type == PropertyNotify && event.xproperty.window == to &&
               event.xproperty.atom == property && event.xproperty.state == PropertyDelete) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      const std::size_t count = std::min(piece, size - sent);
      XChangeProperty(display, to, property, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data() + sent),
                      static_cast<int>(count));
      XFlush(display);
      sent += count;
      if (count == 0) {
        XSelectInput(display, to, NoEventMask);
        to = None;
        std::puts("sent");
        std::fflush(stdout);
      }
    }
  }
}
