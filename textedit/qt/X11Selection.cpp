#include "X11Selection.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QLibrary>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace textedit::qt {
namespace {

// The functions taken from libxcb.
#define KELTO_XCB_FUNCTIONS(X) \
  X(xcb_connect)               \
  X(xcb_disconnect)            \
  X(xcb_connection_has_error)  \
  X(xcb_get_setup)             \
  X(xcb_setup_roots_iterator)  \
  X(xcb_screen_next)           \
  X(xcb_intern_atom)           \
  X(xcb_intern_atom_reply)     \
  X(xcb_poll_for_event)        \
  X(xcb_get_file_descriptor)   \
  X(xcb_generate_id)           \
  X(xcb_create_window)         \
  X(xcb_convert_selection)     \
  X(xcb_flush)                 \
  X(xcb_get_property)          \
  X(xcb_get_property_reply)    \
  X(xcb_get_property_value)    \
  X(xcb_get_property_value_length)

// libxcb, which Qt's X11 platform loads anyway, taken from there at run
// time: the program itself needs no X11 library where it runs without one.
struct Xcb {
#define KELTO_XCB(name) \
  decltype(&::name) name = nullptr;  // NOLINT(bugprone-macro-parentheses): a name
  KELTO_XCB_FUNCTIONS(KELTO_XCB)
#undef KELTO_XCB
  bool Loaded = false;
};

const Xcb& Library() {
  static const Xcb xcb = [] {
    Xcb x;
    QLibrary library(QStringLiteral("xcb"), 1);
    if (!library.load()) return x;
    bool all = true;
    const auto get = [&library, &all](auto& function, const char* name) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
      all = all && function != nullptr;
    };
#define KELTO_XCB(name) get(x.name, #name);
    KELTO_XCB_FUNCTIONS(KELTO_XCB)
#undef KELTO_XCB
    x.Loaded = all;
    return x;
  }();
  return xcb;
}
#undef KELTO_XCB_FUNCTIONS

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Own(T* reply) {
  return {reply, &std::free};
}

class Connection {
 public:
  Connection() : connection_(Library().xcb_connect(nullptr, &screen_)) {}
  ~Connection() { Library().xcb_disconnect(connection_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Ok() const { return Library().xcb_connection_has_error(connection_) == 0; }
  xcb_connection_t* Get() const { return connection_; }
  xcb_window_t Root() const {
    xcb_screen_iterator_t it =
        Library().xcb_setup_roots_iterator(Library().xcb_get_setup(connection_));
    for (int i = 0; i < screen_ && it.rem > 0; ++i) Library().xcb_screen_next(&it);
    return it.rem > 0 ? it.data->root : XCB_NONE;
  }
  xcb_atom_t Atom(const QByteArray& name) const {
    const auto reply = Own(Library().xcb_intern_atom_reply(
        connection_,
        Library().xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()),
                                  name.constData()),
        nullptr));
    return reply != nullptr ? reply->atom : XCB_NONE;
  }
  // The next event that Wanted accepts, or null when none came for Idle_ms.
  template <typename Wanted>
  Reply<xcb_generic_event_t> Wait(Wanted wanted, int idle_ms) const {
    for (;;) {
      while (xcb_generic_event_t* event = Library().xcb_poll_for_event(connection_)) {
        auto owned = Own(event);
        if (wanted(*owned)) return owned;
      }
      if (!Ok()) return Own<xcb_generic_event_t>(nullptr);
      pollfd fd{Library().xcb_get_file_descriptor(connection_), POLLIN, 0};
      if (poll(&fd, 1, idle_ms) <= 0) return Own<xcb_generic_event_t>(nullptr);
    }
  }

 private:
  int screen_ = 0;
  xcb_connection_t* connection_;
};

}  // namespace

X11Read ReadX11Selection(const QByteArray& selection, const QByteArray& target, int idle_ms) {
  if (QGuiApplication::platformName() != u"xcb" || !Library().Loaded) return {};
  const Connection x;
  if (!x.Ok()) return {};
  const auto stalled = [] { return X11Read{std::nullopt, true}; };
  xcb_connection_t* const c = x.Get();
  const xcb_atom_t selection_atom = x.Atom(selection);
  const xcb_atom_t target_atom = x.Atom(target);
  const xcb_atom_t incr = x.Atom("INCR");
  const xcb_atom_t property = x.Atom("KELTO_PASTE");
  const xcb_window_t window = Library().xcb_generate_id(c);
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  Library().xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x.Root(), 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                              &events);
  Library().xcb_convert_selection(c, window, selection_atom, target_atom, property,
                                  XCB_CURRENT_TIME);
  Library().xcb_flush(c);
  const auto notified = x.Wait(
      [](const xcb_generic_event_t& e) { return (e.response_type & 0x7F) == XCB_SELECTION_NOTIFY; },
      idle_ms);
  if (notified == nullptr) return stalled();
  if (reinterpret_cast<const xcb_selection_notify_event_t*>(notified.get())->property == XCB_NONE) {
    return {};
  }
  // The property, read and deleted: the text, or the start of one in pieces.
  const auto take = [c, window, property] {
    return Own(Library().xcb_get_property_reply(
        c,
        Library().xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                   UINT32_MAX / 4),
        nullptr));
  };
  const auto first = take();
  if (first == nullptr) return {};
  const auto bytes = [](const xcb_get_property_reply_t& reply) {
    return QByteArray(static_cast<const char*>(Library().xcb_get_property_value(&reply)),
                      Library().xcb_get_property_value_length(&reply));
  };
  // Bytes of another type than asked for (some programs send their one
  // type whatever is asked) are left to Qt, which knows them.
  if (first->type != incr) {
    if (first->type != target_atom) return {};
    return {bytes(*first), false};
  }
  Library().xcb_flush(c);
  QByteArray text;
  for (;;) {
    const auto piece_came = x.Wait(
        [window, property](const xcb_generic_event_t& e) {
          if ((e.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
          const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
          return p.window == window && p.atom == property && p.state == XCB_PROPERTY_NEW_VALUE;
        },
        idle_ms);
    if (piece_came == nullptr) return stalled();
    const auto piece = take();
    Library().xcb_flush(c);
    if (piece == nullptr) return stalled();
    if (Library().xcb_get_property_value_length(piece.get()) == 0) return {text, false};
    text += bytes(*piece);
  }
}

}  // namespace textedit::qt
