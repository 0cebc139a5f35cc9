// The embedded default: servers in this process, simulated viewers who greet
// and chat, and a control joining the demo room as its anchor.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QImageReader>
#include <QTest>
#include <set>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "DodoriControl.h"
#include "DodoriModule.h"
#include "HostCalls.h"
#include "LocalClass.h"
#include "SimulatedViewer.h"
#include "Wire.h"
#include "support/LocalClassTest.h"

using namespace dodori;

namespace {

// Runs a whole class inside the test process and judges it by the rows in the control's chat
// window. The LocalClassTest fixture supplies local_ and control_, which are used after
// StartClass; viewers are started after that. Results arrive through Qt's event loop, so the tests
// poll with a time limit instead of checking at once. Rows are matched to viewers by nickname,
// which is why the names must differ.
TEST(ViewerNicknameTest, EveryViewerHasItsOwnName) {
  std::set<std::string> names;
  for (int i = 0; i < kMaxViewers; ++i) names.insert(ViewerNickname(i));
  EXPECT_EQ(names.size(), static_cast<size_t>(kMaxViewers));
}

using test::LocalClassTest;
using test::WaitFor;

TEST_F(LocalClassTest, ViewersGreetAndChatWithTheAnchorsControl) {
  // A fatal failure inside StartClass only leaves that function. This wrapper ends the test too,
  // before the pointers below are used.
  ASSERT_NO_FATAL_FAILURE(StartClass());
  LocalClass& local = *local_;
  DodoriControl& control = *control_;
  local.StartViewers(2);
  ASSERT_EQ(local.Viewers().size(), 2u);
  for (SimulatedViewer* v : local.Viewers()) v->SetChatInterval(200, 400);

  // Each viewer's rows, by the "[nickname]:" they start with.
  auto rowsOf = [&control](const std::string& nickname) {
    int n = 0;
    // The closing "]:" is part of the prefix, so a nickname that merely begins another one isn't
    // counted for it.
    const QString prefix = "[" + QString::fromStdString(nickname) + "]:";
    for (const QString& text : control.LastRowTexts(1000)) n += text.startsWith(prefix);
    return n;
  };
  QElapsedTimer timer;
  // Waits until both viewers have two rows, since a single row could be just the greeting, or
  // until 15 seconds have passed. qWait keeps events running, which a plain sleep would not.
  timer.start();
  while (timer.elapsed() < 15000 && (rowsOf(ViewerNickname(0)) < 2 || rowsOf(ViewerNickname(1)) < 2)) QTest::qWait(100);
  EXPECT_GE(rowsOf(ViewerNickname(0)), 2) << control.LastRowTexts(30).join('\n').toStdString();
  EXPECT_GE(rowsOf(ViewerNickname(1)), 2) << control.LastRowTexts(30).join('\n').toStdString();
  // The rows carry the viewers' own userids, not the anchor's.
  const CListBoxEx* list = control.ChatWindow()->ListAll();
  for (int row = 0; row < list->Count(); ++row) {
    if (list->RowText(row).startsWith("[" + QString::fromStdString(ViewerNickname(0)) + "]:")) {
      EXPECT_EQ(list->RowItem(row)->sender_id, local.Viewers()[0]->Who().userid);
    }
  }
}

TEST_F(LocalClassTest, AViewerPostsAPictureOnceTheAnchorAllowsPictures) {
  ASSERT_NO_FATAL_FAILURE(StartClass());
  LocalClass& local = *local_;
  DodoriControl& control = *control_;
  ASSERT_EQ(local.Pictures().size(), 2u);
  local.StartViewers(1);
  SimulatedViewer& viewer = *local.Viewers()[0];
  viewer.SetChatInterval(60000, 60000);  // no remarks in the way

  CChatDlg& window = *control.ChatWindow();
  auto* forbid = static_cast<QCheckBox*>(window.Control(ChatId::kForbidPicture));
  // The room starts with pictures forbidden: nothing is posted.
  ASSERT_TRUE(WaitFor([&] { return viewer.InRoom() && forbid->isChecked(); }, 15000));
  // Absence can't be waited for, so the viewer gets three seconds in which it could have posted.
  QTest::qWait(3000);
  EXPECT_EQ(viewer.PicturesSent(), 0);

  // The box was checked, so one click clears it and allows pictures.
  forbid->click();
  ASSERT_TRUE(WaitFor([&] { return FirstRowOf(ItemPicture) >= 0; }, 10000))
      << control.LastRowTexts(20).join('\n').toStdString();
  const MsgItemPtr item = window.ListAll()->RowItem(FirstRowOf(ItemPicture));
  EXPECT_EQ(item->sender_name, ViewerNickname(0));
  EXPECT_EQ(item->width, local.Pictures()[0].width);
  EXPECT_EQ(item->height, local.Pictures()[0].height);
  // The row can appear before its file is on disk, hence a second wait before the size is read.
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(item->path); }, 10000)) << item->path.toStdString();
  EXPECT_EQ(QImageReader(item->path).size(), QSize(item->width, item->height));
}

}  // namespace
