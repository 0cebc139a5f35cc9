// The all-messages list of either window under the user's mouse: the context
// menu acts on the row that was right-clicked, and a reader who scrolled up in
// one window keeps the place there while the other window follows new rows.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "chat_dlg_fixture.h"

using namespace dodori;

namespace {

using namespace chat_dlg_test;

// The centre of a row, in its window's coordinates.
QPoint RowCentre(const CChatDlg& w, int row) {
  const CListBoxEx& list = *w.ListAll();
  const QPoint inViewport(list.viewport()->width() / 2,
                          int(list.RowTop(row) - list.verticalScrollBar()->value()) + list.RowHeight(row) / 2);
  return list.viewport()->mapTo(w.window(), inViewport);
}

// Right-clicks at `at` (window coordinates) with real mouse events and picks `caption` from the menu.
void RightClickAndChoose(CChatDlg& w, QPoint at, const QString& caption) {
  bool chosen = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions()) {
      if (action->text() != caption) continue;
      menu->setActiveAction(action);
      QTest::keyClick(menu, Qt::Key_Return);
      chosen = true;
      return;
    }
    menu->close();
  });
  QTest::mouseClick(w.window()->windowHandle(), Qt::RightButton, {}, at);
  EXPECT_TRUE(chosen) << caption.toStdString();
}

class RightClickTest : public ChatDlgTest {
protected:
  void SetUp() override {
    ChatDlgTest::SetUp();
    main = Window();
    main->SetUserInfo(kAnchorId, 0, 1, QStringLiteral("老师"));
    main->show();
    main->AppendMessage(kWelcome, 0, nullptr);
    main->AppendMessage(QStringLiteral("[小明]:第一条"), kViewerId, "小明");
    main->AppendMessage(QStringLiteral("[老师]:我说的"), kAnchorId, nullptr);
    main->AppendMessage(QStringLiteral("[小红]:第三条"), kViewerId + 1, "小红");
    main->ToggleFloat();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  }

  // Both windows, each with the first viewer's row left-clicked before, as a user may have done.
  std::vector<CChatDlg*> Windows() {
    std::vector<CChatDlg*> windows{main.get(), main->Other()};
    for (CChatDlg* w : windows) QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, RowCentre(*w, 1));
    return windows;
  }

  std::unique_ptr<CChatDlg> main;
};

TEST_F(RightClickTest, CopyTakesTheRowUnderThePointer) {
  for (CChatDlg* w : Windows()) {
    ASSERT_EQ(w->ListAll()->SelectedRow(), 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("之前的"));
    RightClickAndChoose(*w, RowCentre(*w, 3), QStringLiteral("拷贝"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[小红]:第三条")) << w->IsMain();
    EXPECT_EQ(w->ListAll()->SelectedRow(), 3);
  }
}

TEST_F(RightClickTest, FeaturedTakesTheRowUnderThePointerIntoBothWindows) {
  for (CChatDlg* w : Windows()) {
    RightClickAndChoose(*w, RowCentre(*w, 3), QStringLiteral("精选"));
    for (CChatDlg* shown : {main.get(), main->Other()}) {
      ASSERT_GE(shown->ListFeatured()->Count(), 1);
      EXPECT_EQ(shown->ListFeatured()->RowText(shown->ListFeatured()->Count() - 1), QStringLiteral("[小红]:第三条"));
    }
  }
  EXPECT_EQ(main->ListFeatured()->Count(), 2);
}

TEST_F(RightClickTest, MuteTakesTheRowUnderThePointer) {
  // The own row: refused with a warning, which shows only if the menu acted on it.
  for (CChatDlg* w : Windows()) RightClickAndChoose(*w, RowCentre(*w, 2), QStringLiteral("禁言"));
  ASSERT_EQ(prompt_.shown.size(), 2u);
  for (const auto& shown : prompt_.shown) EXPECT_EQ(shown.text, QStringLiteral("不能禁言自己！"));
}

TEST_F(RightClickTest, BelowTheLastRowTheMenuHasNoRowToActOn) {
  for (CChatDlg* w : Windows()) {
    QGuiApplication::clipboard()->setText(QStringLiteral("之前的"));
    const CListBoxEx& list = *w->ListAll();
    const QPoint below = list.viewport()->mapTo(w->window(), QPoint(20, int(list.RowTop(list.Count())) + 20));
    RightClickAndChoose(*w, below, QStringLiteral("拷贝"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("之前的"));
    RightClickAndChoose(*w, below, QStringLiteral("精选"));
    EXPECT_EQ(w->ListFeatured()->Count(), 0);
  }
}

TEST_F(OfflineChatDlgTest, AReaderScrolledUpInOneWindowKeepsThePlaceWhileTheOtherFollows) {
  auto w = Window();
  w->show();
  for (int i = 0; i < 80; ++i) w->AppendMessage(QStringLiteral("[小明]:第%1条").arg(i), kViewerId, "小明");
  w->ToggleFloat();
  CChatDlg& copy = *w->Other();
  CListBoxEx& reading = *copy.ListAll();  // the reader scrolls up in the floating copy
  QTest::keyClick(&reading, Qt::Key_PageUp);
  const int value = reading.verticalScrollBar()->value();

  for (int i = 0; i < 5; ++i) w->AppendMessage(QStringLiteral("[小明]:新的%1条").arg(i), kViewerId, "小明");
  EXPECT_EQ(reading.verticalScrollBar()->value(), value);
  EXPECT_TRUE(reading.NewRowsMarker()->isVisible());
  const CListBoxEx& following = *w->ListAll();
  EXPECT_EQ(following.RowAt(QPoint(5, following.viewport()->height() - 1)), following.Count() - 1);
  EXPECT_FALSE(following.NewRowsMarker()->isVisible());

  QTest::mouseClick(reading.NewRowsMarker(), Qt::LeftButton);
  EXPECT_EQ(reading.RowAt(QPoint(5, reading.viewport()->height() - 1)), reading.Count() - 1);
  EXPECT_FALSE(reading.NewRowsMarker()->isVisible());
}

}  // namespace
