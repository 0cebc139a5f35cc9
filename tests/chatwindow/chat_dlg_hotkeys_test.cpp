// F10 and F11 as hot keys 8888 and 9999: shortcuts on the offscreen platform,
// root-window grabs on X11 (run under Xvfb with xdotool pressing the keys).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "CChatDlgIds.h"
#include "HotKeys.h"

using namespace dodori;

namespace {

bool OnX11() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

// Presses a key the way another program's input would arrive.
void PressKey(const char* key) {
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)}), 0);
}

// Waits until the spy saw `count` signals (X events arrive through the event loop).
bool WaitFor(QSignalSpy& spy, int count) {
  for (int i = 0; i < 100 && spy.count() < count; ++i) QTest::qWait(20);
  return spy.count() >= count;
}

TEST(HotKeysShortcut, DeliversBothIdsWithoutX11) {
  if (OnX11()) GTEST_SKIP() << "the X11 grabs are tested by HotKeysX11";
  QWidget window;
  HotKeys keys(&window);
  EXPECT_FALSE(keys.UsesX11());
  QSignalSpy spy(&keys, &HotKeys::Pressed);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_F10);
  QTest::keyClick(&window, Qt::Key_F11);
  QTest::keyClick(&window, Qt::Key_F10, Qt::ControlModifier);  // not ours
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy[0][0].toInt(), HotKeyId::kToggleFloat);
  EXPECT_EQ(spy[1][0].toInt(), HotKeyId::kMuteAll);
}

// A second X client, as another program holding keys.
class OtherClient {
public:
  OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~OtherClient() { xcb_disconnect(connection_); }

  // True when the grab of the key without modifiers succeeded.
  bool Grab(xcb_keysym_t keysym) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    bool ok = codes && *codes != XCB_NO_SYMBOL;
    if (ok) {
      xcb_generic_error_t* error = xcb_request_check(
          connection_,
          xcb_grab_key_checked(connection_, 1, root_, 0, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      ok = error == nullptr;
      free(error);
    }
    free(codes);
    xcb_key_symbols_free(symbols);
    return ok;
  }

private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_NONE;
};

constexpr xcb_keysym_t kF10 = 0xffc7;
constexpr xcb_keysym_t kF11 = 0xffc8;

TEST(HotKeysX11, GrabsOnTheRootWindowAlsoWithNumLock) {
  if (!OnX11()) GTEST_SKIP() << "needs an X server";
  QWidget window;  // never shown: the keys come from anywhere on the desktop
  HotKeys keys(&window);
  ASSERT_TRUE(keys.UsesX11());
  QSignalSpy spy(&keys, &HotKeys::Pressed);

  PressKey("F10");
  ASSERT_TRUE(WaitFor(spy, 1));
  EXPECT_EQ(spy[0][0].toInt(), HotKeyId::kToggleFloat);

  PressKey("Num_Lock");
  PressKey("F11");
  PressKey("Num_Lock");
  ASSERT_TRUE(WaitFor(spy, 2));
  EXPECT_EQ(spy[1][0].toInt(), HotKeyId::kMuteAll);

  PressKey("ctrl+F10");  // with another modifier the key is not ours
  QTest::qWait(200);
  EXPECT_EQ(spy.count(), 2);
}

TEST(HotKeysX11, KeyHeldByAnotherProgramIsNotDeliveredAndKeysAreReleasedAtTheEnd) {
  if (!OnX11()) GTEST_SKIP() << "needs an X server";
  OtherClient other;
  ASSERT_TRUE(other.Grab(kF11));
  {
    QWidget window;
    HotKeys keys(&window);
    QSignalSpy spy(&keys, &HotKeys::Pressed);
    PressKey("F11");
    PressKey("F10");
    ASSERT_TRUE(WaitFor(spy, 1));
    QTest::qWait(100);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), HotKeyId::kToggleFloat);
    EXPECT_FALSE(other.Grab(kF10));  // ours while the keys exist
  }
  // A round trip on our connection: the server has handled the ungrab before the other asks.
  xcb_connection_t* ours = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  free(xcb_get_input_focus_reply(ours, xcb_get_input_focus(ours), nullptr));
  EXPECT_TRUE(other.Grab(kF10));  // given back when they go
}

}  // namespace
