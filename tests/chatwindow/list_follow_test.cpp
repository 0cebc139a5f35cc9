// The message list in a busy class: at the bottom the view follows new rows; a
// reader who scrolled up keeps the place, and the "有新消息" marker brings the
// view back to the newest row.
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "ListFixture.h"

using namespace dodori;

namespace {

const QString kRow = QStringLiteral("[小明]:老师好，这道题我算出来是十二，对吗？");

class FollowTest : public ListTest {
protected:
  // Adds a row as the chat window does: the row, then the request to show the last row.
  void Append(const QString& text, MsgItemPtr item = Item(ItemText, 5)) {
    const int row = list->AddRow(text, std::move(item));
    list->SetItemHeight(row);
    list->ScrollToEnd();
  }
  void AppendMany(int n) {
    for (int i = 0; i < n; ++i) Append(kRow + QString::number(i));
  }
  int TopRow() const { return list->RowAt(QPoint(5, 0)); }
  int BottomRow() const { return list->RowAt(QPoint(5, list->viewport()->height() - 1)); }
  bool LastRowAtTheBottom() const {
    return BottomRow() == list->Count() - 1 &&
           list->RowTop(list->Count()) - list->verticalScrollBar()->value() == list->viewport()->height();
  }
  QWidget* Marker() const { return list->NewRowsMarker(); }
};

TEST_F(FollowTest, AtTheBottomEveryNewRowScrollsIntoView) {
  AppendMany(100);
  EXPECT_TRUE(LastRowAtTheBottom());
  for (int i = 0; i < 5; ++i) {
    Append(kRow);
    EXPECT_TRUE(LastRowAtTheBottom()) << i;
  }
  // A picture row, taller once its height is set, shows whole too.
  Append(QStringLiteral("ext"), Item(ItemPicture, 5, 1000, 500));
  EXPECT_TRUE(LastRowAtTheBottom());
  EXPECT_FALSE(Marker()->isVisible());
}

TEST_F(FollowTest, ScrolledUpTheViewStaysAndTheMarkerBringsTheNewRows) {
  AppendMany(100);
  QTest::keyClick(list.get(), Qt::Key_PageUp);
  QTest::keyClick(list.get(), Qt::Key_PageUp);
  const int value = list->verticalScrollBar()->value();
  const int top = TopRow();
  ASSERT_LT(BottomRow(), list->Count() - 1);
  EXPECT_FALSE(Marker()->isVisible());  // nothing new yet

  AppendMany(30);
  Append(QStringLiteral("ext"), Item(ItemPicture, 5, 1000, 500));
  EXPECT_EQ(list->verticalScrollBar()->value(), value);
  EXPECT_EQ(TopRow(), top);
  ASSERT_TRUE(Marker()->isVisible());
  // Small, at the bottom of the list, inside it.
  const QRect marker = Marker()->geometry();
  EXPECT_TRUE(list->viewport()->rect().contains(marker)) << marker.x() << "," << marker.y();
  EXPECT_GT(marker.top(), list->viewport()->height() - 50);
  EXPECT_LT(marker.width(), list->viewport()->width() / 2);
  EXPECT_EQ(static_cast<QPushButton*>(Marker())->text(), QStringLiteral("有新消息"));

  QTest::mouseClick(Marker(), Qt::LeftButton);
  EXPECT_TRUE(LastRowAtTheBottom());
  EXPECT_FALSE(Marker()->isVisible());
  Append(kRow);
  EXPECT_TRUE(LastRowAtTheBottom());
}

TEST_F(FollowTest, ReachingTheBottomByHandFollowsAgainAndHidesTheMarker) {
  AppendMany(60);
  QTest::keyClick(list.get(), Qt::Key_PageUp);
  AppendMany(3);
  ASSERT_TRUE(Marker()->isVisible());
  for (int i = 0; i < 10 && !LastRowAtTheBottom(); ++i) QTest::keyClick(list.get(), Qt::Key_PageDown);
  ASSERT_TRUE(LastRowAtTheBottom());
  EXPECT_FALSE(Marker()->isVisible());
  Append(kRow);
  EXPECT_TRUE(LastRowAtTheBottom());
}

TEST_F(FollowTest, AWidthChangeKeepsTheReadersRowOnTopAndTheMarkerAtTheCorner) {
  AppendMany(100);
  QTest::keyClick(list.get(), Qt::Key_PageUp);
  AppendMany(2);
  const int top = TopRow();
  SetWidth(250);
  EXPECT_EQ(TopRow(), top);
  EXPECT_TRUE(Marker()->isVisible());
  const QRect marker = Marker()->geometry();
  EXPECT_TRUE(list->viewport()->rect().contains(marker));
  EXPECT_GT(marker.left(), list->viewport()->width() / 2);
}

}  // namespace

namespace {

// The scroll bar's need is checked once per turn of the event loop, whatever
// number of rows a burst added, and always against the last range.
TEST_F(FollowTest, TheScrollBarShowsAfterABurstAndGoesWhenTheRowsDo) {
  ASSERT_FALSE(list->verticalScrollBar()->isVisible());
  AppendMany(200);
  QApplication::processEvents();
  EXPECT_TRUE(list->verticalScrollBar()->isVisible());
  EXPECT_TRUE(LastRowAtTheBottom());
  // Scrolled up, a shrinking range still moves the value and tells the list.
  list->verticalScrollBar()->setValue(0);
  list->Clear();
  AppendMany(3);
  QApplication::processEvents();
  EXPECT_FALSE(list->verticalScrollBar()->isVisible());
  EXPECT_EQ(list->verticalScrollBar()->value(), 0);
  AppendMany(200);
  list->Clear();
  QApplication::processEvents();
  EXPECT_FALSE(list->verticalScrollBar()->isVisible());
  EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
}

}  // namespace
