/*
 * Turns key bindings into X11 key grabs and reports presses of those keys as activations. Binding
 * first drops the old grabs, then maps each Qt key to a keysym, to a keycode and to a modifier
 * mask, and grabs it on the root window once per lock-key state. The stored grabs serve both to
 * match incoming events in the native event filter and to undo the grabs later. An application
 * object must exist before construction, because the filter is installed on it.
 */
#include "platform/desktop/X11Shortcuts.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

#include <xcb/xcb.h>

namespace platform {

namespace {

// Caps Lock and Num Lock (Mod2 on every common layout) change nothing about a shortcut.
constexpr uint16_t kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The modifiers a shortcut can ask for. Masking an event's state with these removes lock keys and
// mouse buttons before the comparison.
constexpr uint16_t kUsedMasks = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

struct Free {
  void operator()(void* p) const { std::free(p); }
};

// Null before the application object exists and on platforms other than X11, such as Wayland.
xcb_connection_t* Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_window_t Root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// The X keysym of a Qt key: Latin-1 keys by their (lower-case) code, the rest from a table.
uint32_t Keysym(Qt::Key key) {
  // Qt codes letters as upper case, while the unshifted keysym is lower case: Key_A is 0x41, plus
  // 0x20 gives 0x61, the keysym of "a".
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint32_t(key) + 0x20;
  if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) return uint32_t(key);
  // Function keysyms are consecutive: F5 is 0xffbe + 4 = 0xffc2.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return 0xffbe + uint32_t(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Enter: return 0xff8d;
    case Qt::Key_Insert: return 0xff63;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Pause: return 0xff13;
    case Qt::Key_Print: return 0xff61;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    default: return 0;
  }
}

// The first keycode whose map holds the keysym; 0 when the keyboard has none.
uint8_t Keycode(xcb_connection_t* c, uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const uint8_t first = setup->min_keycode;
  const uint8_t count = uint8_t(setup->max_keycode - first + 1);
  std::unique_ptr<xcb_get_keyboard_mapping_reply_t, Free> map(
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr));
  if (!map) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  const int per = map->keysyms_per_keycode;
  // The reply is a flat array with one row of `per` keysyms for each keycode. With first = 8 and
  // per = 7, a match at index 212 is row 30, column 2, so the keycode is 38.
  for (int code = 0; code < count; ++code)
    for (int i = 0; i < per; ++i)
      if (syms[code * per + i] == keysym) return uint8_t(first + code);
  return 0;
}

uint16_t Modifiers(Qt::KeyboardModifiers mods) {
  uint16_t m = 0;
  if (mods & Qt::ShiftModifier) m |= XCB_MOD_MASK_SHIFT;
  if (mods & Qt::ControlModifier) m |= XCB_MOD_MASK_CONTROL;
  if (mods & Qt::AltModifier) m |= XCB_MOD_MASK_1;
  if (mods & Qt::MetaModifier) m |= XCB_MOD_MASK_4;
  return m;
}

}  // namespace

X11Shortcuts::X11Shortcuts(QObject* parent) : GlobalShortcuts(parent) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Shortcuts::~X11Shortcuts() {
  // The grabs go first, while the connection can still be looked up; the application may already
  // be gone, hence the check below.
  Release();
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11Shortcuts::Offered() { return Connection() != nullptr; }

QString X11Shortcuts::Name() const { return QStringLiteral("X11"); }

void X11Shortcuts::Release() {
  xcb_connection_t* c = Connection();
  if (!c) return;
  // Repeats the four lock combinations used when grabbing, because the server treats each modifier
  // mask as a separate grab.
  for (const Grab& g : grabs_)
    for (const uint16_t lock : kLockMasks) xcb_ungrab_key(c, g.keycode, Root(c), uint16_t(g.modifiers | lock));
  xcb_flush(c);
  grabs_.clear();
}

void X11Shortcuts::Bind(const std::vector<ShortcutBinding>& bindings) {
  // The new bindings replace the old set entirely, so an empty list just removes all grabs when a
  // display is there.
  Release();
  xcb_connection_t* c = Connection();
  if (!c) {
    emit failed(QStringLiteral("no X11 display"));
    return;
  }
  QMap<QString, QString> bound;
  QStringList refused;
  for (const ShortcutBinding& b : bindings) {
    if (b.keys.isEmpty()) continue;
    // Only the first combination of a key sequence is grabbed.
    const QKeyCombination combination = b.keys[0];
    const uint8_t keycode = Keycode(c, Keysym(combination.key()));
    const QString text = b.keys.toString(QKeySequence::NativeText);
    if (keycode == 0) {
      refused << text + QStringLiteral(" (no such key)");
      continue;
    }
    const Grab grab{b.id, keycode, Modifiers(combination.keyboardModifiers())};
    // A key another program holds cannot be grabbed: the server says so.
    bool taken = false;
    for (const uint16_t lock : kLockMasks) {
      const xcb_void_cookie_t cookie = xcb_grab_key_checked(c, 1, Root(c), uint16_t(grab.modifiers | lock), keycode,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      // Waits for the server's answer to this one request. The loop continues after a refusal, so
      // some lock combinations may be grabbed although the key counts as taken.
      if (std::unique_ptr<xcb_generic_error_t, Free> error(xcb_request_check(c, cookie)); error) taken = true;
    }
    // Stored even when refused, so that Release also undoes the combinations that did succeed.
    grabs_.push_back(grab);
    if (taken) refused << text + QStringLiteral(" (used by another program)");
    else bound.insert(b.id, text);
  }
  xcb_flush(c);
  // The local map hides the signal of the same name, so `this->` is needed to reach the signal.
  emit this->bound(bound);
  if (!refused.isEmpty()) emit failed(refused.join(QStringLiteral(", ")));
}

bool X11Shortcuts::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  // The top bit only marks events sent by another client; masking it off leaves the event type.
  if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
  auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
  for (const Grab& g : grabs_)
    if (key->detail == g.keycode && (key->state & kUsedMasks) == g.modifiers) {
      emit activated(g.id);
      // True stops Qt from handling the key press any further.
      return true;
    }
  return false;
}

}  // namespace platform
