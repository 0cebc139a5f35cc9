// The embedded default: servers in this process, simulated viewers who greet
// and chat, and a control joining the demo room as its anchor.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <set>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "DodoriControl.h"
#include "DodoriModule.h"
#include "HostCalls.h"
#include "LocalClass.h"
#include "SimulatedViewer.h"
#include "Wire.h"

using namespace dodori;

namespace {

TEST(ViewerNicknameTest, EveryViewerHasItsOwnName) {
  std::set<std::string> names;
  for (int i = 0; i < kMaxViewers; ++i) names.insert(ViewerNickname(i));
  EXPECT_EQ(names.size(), static_cast<size_t>(kMaxViewers));
}

// A home of its own for every test, so that the settings, the data folder and
// the module's start-up come from nowhere else.
class LocalClassTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    qputenv("DODORI_DATA_DIR", dir.filePath("data").toUtf8());
    qunsetenv("DODORI_CENTRE_PASSWORD");
    DodoriModule::Shutdown();
  }
  QTemporaryDir dir;
};

TEST_F(LocalClassTest, ViewersGreetAndChatWithTheAnchorsControl) {

  LocalClass local;
  std::string error;
  ASSERT_TRUE(local.Start(&error)) << error;
  ASSERT_NE(local.CentrePort(), 0);
  // The control is made after the servers, so it reads the password they use.
  DodoriControl control;
  control.set_svr_info("127.0.0.1", local.CentrePort(), static_cast<qint32>(LocalClass::RoomId()), 500);
  control.set_userinfo(LocalClass::AnchorId(), 0, 1, QStringLiteral("王老师"));
  ASSERT_EQ(control.connect(), 0);

  local.StartViewers(2);
  ASSERT_EQ(local.Viewers().size(), 2u);
  for (SimulatedViewer* v : local.Viewers()) v->SetChatInterval(200, 400);

  // Each viewer's rows, by the "[nickname]:" they start with.
  auto rowsOf = [&control](const std::string& nickname) {
    int n = 0;
    const QString prefix = "[" + QString::fromStdString(nickname) + "]:";
    for (const QString& text : control.LastRowTexts(1000)) n += text.startsWith(prefix);
    return n;
  };
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 15000 && (rowsOf(ViewerNickname(0)) < 2 || rowsOf(ViewerNickname(1)) < 2))
    QTest::qWait(100);
  EXPECT_GE(rowsOf(ViewerNickname(0)), 2) << control.LastRowTexts(30).join('\n').toStdString();
  EXPECT_GE(rowsOf(ViewerNickname(1)), 2) << control.LastRowTexts(30).join('\n').toStdString();
  // The rows carry the viewers' own userids, not the anchor's.
  const CListBoxEx* list = control.ChatWindow()->ListAll();
  for (int row = 0; row < list->Count(); ++row) {
    if (list->RowText(row).startsWith("[" + QString::fromStdString(ViewerNickname(0)) + "]:")) {
      EXPECT_EQ(list->RowItem(row)->sender_id, local.Viewers()[0]->Who().userid);
    }
  }
  control.close();
  DodoriModule::Shutdown();
}


// Waits up to `ms` for `done`, keeping the event loop running.
bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QTest::qWait(50);
  return done();
}

TEST_F(LocalClassTest, AViewerPostsAPictureOnceTheAnchorAllowsPictures) {

  LocalClass local;
  std::string error;
  ASSERT_TRUE(local.Start(&error)) << error;
  ASSERT_EQ(local.Pictures().size(), 2u);
  DodoriControl control;
  control.set_svr_info("127.0.0.1", local.CentrePort(), static_cast<qint32>(LocalClass::RoomId()), 500);
  control.set_userinfo(LocalClass::AnchorId(), 0, 1, QStringLiteral("王老师"));
  ASSERT_EQ(control.connect(), 0);
  local.StartViewers(1);
  SimulatedViewer& viewer = *local.Viewers()[0];
  viewer.SetChatInterval(60000, 60000);  // no remarks in the way

  CChatDlg& window = *control.ChatWindow();
  auto* forbid = static_cast<QCheckBox*>(window.Control(ChatId::kForbidPicture));
  // The room starts with pictures forbidden: nothing is posted.
  ASSERT_TRUE(WaitFor([&] { return viewer.InRoom() && forbid->isChecked(); }, 15000));
  QTest::qWait(3000);
  EXPECT_EQ(viewer.PicturesSent(), 0);

  forbid->click();
  const auto pictureRow = [&] {
    const CListBoxEx* list = window.ListAll();
    for (int row = 0; row < list->Count(); ++row)
      if (list->RowItem(row)->kind == ItemPicture) return row;
    return -1;
  };
  ASSERT_TRUE(WaitFor([&] { return pictureRow() >= 0; }, 10000)) << control.LastRowTexts(20).join('\n').toStdString();
  const MsgItemPtr item = window.ListAll()->RowItem(pictureRow());
  EXPECT_EQ(item->sender_name, ViewerNickname(0));
  EXPECT_EQ(item->width, local.Pictures()[0].width);
  EXPECT_EQ(item->height, local.Pictures()[0].height);
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(item->path); }, 10000)) << item->path.toStdString();
  EXPECT_EQ(QImageReader(item->path).size(), QSize(item->width, item->height));
  control.close();
  DodoriModule::Shutdown();
}

}  // namespace
