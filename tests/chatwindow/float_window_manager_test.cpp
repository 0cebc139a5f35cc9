// The floating copy under a real window manager, which applies the size limits
// it is given and may move or resize a window once it manages it. Registered
// only for a run with a window manager on a virtual display (see CMakeLists.txt).
#include <QFile>
#include <QTest>
#include <QWindow>

#include "FloatPosition.h"
#include "chat_dlg_fixture.h"

using namespace dodori;

namespace {

using namespace chat_dlg_test;

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A hand-made rectangle below the limits opens as read, and closing saves nothing,
// even after the window manager has taken the window over.
TEST_F(ChatDlgTest, UnderWindowManagerATooSmallSavedRectangleStillSavesNothing) {
  auto w = Window();
  const QByteArray ini("[Pos]\nx=30\ny=40\nw=200\nh=300\n");
  WriteFile(w->Session().SettingsPath(), ini);
  w->ToggleFloat();
  CChatDlg* copy = w->Other();
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(copy));
  QTest::qWait(300);  // the manager's own configure requests arrive after the map
  EXPECT_EQ(copy->geometry(), QRect(30, 40, 200, 300));
  w->ToggleFloat();
  ASSERT_EQ(w->Other(), nullptr);
  EXPECT_EQ(ReadFile(w->Session().SettingsPath()), ini);
}

// Once the window has the accepted size, the manager keeps it there.
TEST_F(ChatDlgTest, UnderWindowManagerTheAcceptedSizesHoldOnceReached) {
  auto w = Window();
  WriteFile(w->Session().SettingsPath(), "[Pos]\nx=30\ny=40\nw=200\nh=300\n");
  w->ToggleFloat();
  CChatDlg* copy = w->Other();
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(copy));
  copy->resize(500, 600);
  ASSERT_TRUE(QTest::qWaitFor([&] { return copy->size() == QSize(500, 600); }, 2000));
  ASSERT_NE(copy->windowHandle(), nullptr);
  EXPECT_EQ(copy->windowHandle()->minimumSize(), kChatWindowMinSize);
  copy->resize(100, 100);  // as a user's drag would ask
  QTest::qWait(300);
  EXPECT_EQ(copy->size().expandedTo(kChatWindowMinSize), copy->size());
}

}  // namespace
