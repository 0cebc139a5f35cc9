/*
 * Delivers F10 and F11 as Pressed(id) by one of two routes, chosen once in the constructor. With
 * an X11 connection the keys are grabbed on the root window and read by a native event filter;
 * otherwise they become QShortcut objects on the given window. X11Grab grabs in its constructor
 * and ungrabs in its destructor, so its lifetime is that of the registration.
 */
#include "HotKeys.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QShortcut>
#include <QWidget>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "CChatDlgIds.h"

namespace dodori {

namespace {
constexpr xcb_keysym_t kKeysymF10 = 0xffc7;
constexpr xcb_keysym_t kKeysymF11 = 0xffc8;
// The keys must work whatever the state of NumLock (Mod2) and CapsLock (Lock).
constexpr uint16_t kLockMasks[] = {0, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};
}  // namespace

class HotKeys::X11Grab final : public QAbstractNativeEventFilter {
public:
  X11Grab(HotKeys& owner, xcb_connection_t* connection) : owner_(owner), connection_(connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Either early return leaves keys_ empty and no filter installed, so the destructor has no key
    // to ungrab.
    if (!screens.rem) return;
    root_ = screens.data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
    if (!symbols) return;
    Grab(symbols, kKeysymF10, HotKeyId::kToggleFloat);
    Grab(symbols, kKeysymF11, HotKeyId::kMuteAll);
    xcb_key_symbols_free(symbols);
    xcb_flush(connection_);
    qApp->installNativeEventFilter(this);
  }

  ~X11Grab() override {
    qApp->removeNativeEventFilter(this);
    for (const Key& key : keys_)
      if (key.grabbed) xcb_ungrab_key(connection_, key.code, root_, key.modifiers);
    xcb_flush(connection_);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client; masking it off leaves the event
    // type.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    // The lock bits are dropped before the comparison: F10 with NumLock on gives 0 and matches,
    // while Shift+F10 keeps its Shift bit and passes on to Qt.
    const uint16_t modifiers = press->state & ~(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK);
    for (const Key& key : keys_) {
      if (key.grabbed && key.code == press->detail && modifiers == 0) {
        emit owner_.Pressed(key.id);
        return true;
      }
    }
    return false;
  }

private:
  struct Key {
    xcb_keycode_t code;
    uint16_t modifiers;
    int id;
    bool grabbed;
  };

  // A keysym may sit on several keycodes, and X matches a grab's modifiers exactly, so each
  // keycode is grabbed once per lock mask: one keycode gives four entries in keys_. The checked
  // request waits for the server's answer, so each entry knows whether its own grab was won.
  void Grab(xcb_key_symbols_t* symbols, xcb_keysym_t keysym, int id) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (!codes) return;
    for (xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code) {
      for (uint16_t mask : kLockMasks) {
        xcb_void_cookie_t cookie =
            xcb_grab_key_checked(connection_, 1, root_, mask, *code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // BadAccess: another client holds the key; it then stays theirs.
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        keys_.push_back({*code, mask, id, error == nullptr});
        free(error);
      }
    }
    free(codes);
  }

  HotKeys& owner_;
  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_NONE;
  std::vector<Key> keys_;
};

HotKeys::HotKeys(QWidget* window) {
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    if (xcb_connection_t* connection = x11->connection()) {
      x11_ = std::make_unique<X11Grab>(*this, connection);
      return;
    }
  }
  const std::pair<Qt::Key, int> keys[] = {{Qt::Key_F10, HotKeyId::kToggleFloat}, {Qt::Key_F11, HotKeyId::kMuteAll}};
  for (const auto& [key, id] : keys) {
    auto* shortcut = new QShortcut(QKeySequence(key), window);
    shortcut->setContext(Qt::ApplicationShortcut);
    // The init-capture copies id, since C++17 lambdas cannot capture a structured binding
    // directly.
    connect(shortcut, &QShortcut::activated, this, [this, id = id] { emit Pressed(id); });
    shortcuts_.push_back(shortcut);
  }
}

HotKeys::~HotKeys() {
  // The window is the shortcuts' parent; for one already deleted the QPointer is null and delete
  // does nothing.
  for (const QPointer<QShortcut>& shortcut : shortcuts_) delete shortcut.data();
}

bool HotKeys::UsesX11() const { return x11_ != nullptr; }

}  // namespace dodori
