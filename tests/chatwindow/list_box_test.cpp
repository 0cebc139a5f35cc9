// The message list: heights by the row rules, offsets, re-measuring on a width
// change, what each row looks like, selection and the horizontal extent.
#include <QContextMenuEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "ListFixture.h"

using namespace dodori;

namespace {

// Long enough to wrap at a client width of 400 and to need still more height at 200, which the
// tests of both widths depend on.
const QString kLong =
    QStringLiteral("[小明]:老师好，今天的作业是第三章第五题吗？我刚才没有听清楚，可以再讲一遍吗 thanks");

TEST_F(ListTest, TextRowsAreMeasuredWithWordWrapAtTheClientWidth) {
  // The expected heights below are worked out for 400, so another client width would make them
  // meaningless.
  ASSERT_EQ(list->ClientWidth(), 400);
  const int one = list->AddRow(QStringLiteral("[小明]:你好"), Item(ItemText, 5));
  const int two = list->AddRow(kLong, Item(ItemText, 5));
  // Compared with QtTextRowHeight and not with a fixed number, since the height of a text depends
  // on the font in use.
  EXPECT_EQ(list->RowHeight(one), QtTextRowHeight(QStringLiteral("[小明]:你好"), 400));
  EXPECT_EQ(list->RowHeight(two), QtTextRowHeight(kLong, 400));
  // Makes sure the long text really wraps; otherwise the comparisons above would hold for single
  // lines only.
  EXPECT_GT(list->RowHeight(two), list->RowHeight(one));
  // A row without a record is measured as a text.
  EXPECT_EQ(list->RowHeight(list->AddRow(kLong, nullptr)), list->RowHeight(two));
  // No row is taller than the list allows.
  EXPECT_EQ(list->RowHeight(list->AddRow(QString(2000, QChar(0x6587)), nullptr)), 255);
}

TEST_F(ListTest, AppendingKeepsEarlierOffsets) {
  // Mixes short rows with cuts of 6 to 44 characters, so that the heights are not all meant to be
  // the same.
  for (int i = 0; i < 40; ++i) list->AddRow(i % 3 ? kLong.left(5 + i) : QStringLiteral("短"), Item(ItemText));
  std::vector<int64_t> before;
  // RowTop(Count()) is the bottom edge of the last row, so 40 rows have 41 offsets to compare.
  for (int i = 0; i <= 40; ++i) before.push_back(list->RowTop(i));
  for (int i = 0; i < 40; ++i) list->AddRow(kLong, Item(ItemText));
  for (int i = 0; i <= 40; ++i) EXPECT_EQ(list->RowTop(i), before[size_t(i)]) << i;
  // Each row has to begin exactly where the one before it ends, across the seam between the two
  // batches as well.
  for (int i = 0; i < list->Count(); ++i) EXPECT_EQ(list->RowTop(i + 1), list->RowTop(i) + list->RowHeight(i)) << i;
}

TEST_F(ListTest, MediaRowsTakeTheirRulesAfterSetItemHeight) {
  const int pic = list->AddRow(QStringLiteral("ext"), Item(ItemPicture, 0, 1000, 500));
  // The height of one short line of text, which the voice and gift rows below are measured
  // against.
  const int textHeight = list->RowHeight(pic);  // measured as "ext" until corrected
  list->SetItemHeight(pic);
  EXPECT_EQ(list->RowHeight(pic), 68);

  const int voice = list->AddRow(QStringLiteral("ext"), Item(ItemVoice, 0, 45));
  list->SetItemHeight(voice);
  // Multiplied before dividing, in integers: a text height of 17 would give 221 / 10 = 22.
  EXPECT_EQ(list->RowHeight(voice), textHeight * 13 / 10);
  // The correction has to start from the text height and not from the row's present one, or 22
  // would become 28.
  list->SetItemHeight(voice);  // a second correction does not grow it again
  EXPECT_EQ(list->RowHeight(voice), textHeight * 13 / 10);

  const int gift = list->AddRow(QStringLiteral("ext"), Item(ItemGift, 0, 0, 0, QStringLiteral("鲜花")));
  list->SetItemHeight(gift);
  EXPECT_EQ(list->RowHeight(gift), textHeight);
  // With three rows this is the total height, so it also shows that correcting a row moves the
  // offsets after it.
  EXPECT_EQ(list->RowTop(3), int64_t(68 + textHeight * 13 / 10 + textHeight));
}

TEST_F(ListTest, WidthChangeRewrapsTextsAndRescalesPicturesOnly) {
  const int text = list->AddRow(kLong, Item(ItemText, 5));
  const int big = list->AddRow(QStringLiteral("ext"), Item(ItemPicture, 0, 1000, 500));
  const int small = list->AddRow(QStringLiteral("ext"), Item(ItemPicture, 0, 50, 40));
  const int voice = list->AddRow(QStringLiteral("ext"), Item(ItemVoice, 0, 45));
  const int gift = list->AddRow(QStringLiteral("ext"), Item(ItemGift));
  // AddRow has measured these as the text "ext"; without this step there would be no media heights
  // to compare.
  for (int r : {big, small, voice, gift}) list->SetItemHeight(r);
  const int voiceHeight = list->RowHeight(voice), giftHeight = list->RowHeight(gift);
  const int wide = list->RowHeight(text);

  SetWidth(200);
  ASSERT_EQ(list->ClientWidth(), 200);
  EXPECT_EQ(list->RowHeight(text), QtTextRowHeight(kLong, 200));
  EXPECT_GT(list->RowHeight(text), wide);
  // The numbers fit a width limit of three tenths of the client width, plus 8 in height: 1000 ×
  // 500 becomes 120 × 60 at 400, giving 68, and 60 × 30 at 200, giving 38. The small picture stays
  // 40 + 8 = 48.
  EXPECT_EQ(list->RowHeight(big), 38);    // wider than 60: scaled again
  EXPECT_EQ(list->RowHeight(small), 48);  // 50 <= 60: unchanged
  EXPECT_EQ(list->RowHeight(voice), voiceHeight);
  EXPECT_EQ(list->RowHeight(gift), giftHeight);
  for (int i = 0; i < list->Count(); ++i) EXPECT_EQ(list->RowTop(i + 1), list->RowTop(i) + list->RowHeight(i));

  // Going back must give the first heights again, so the picture is scaled from its recorded size
  // and not from the shrunken one.
  SetWidth(400);
  EXPECT_EQ(list->RowHeight(text), wide);
  EXPECT_EQ(list->RowHeight(big), 68);
}

struct ColourCase {
  const char* what;
  uint32_t sender;
  // Wider than the id itself, so that -1 stays apart from 0xFFFFFFFF, which is a possible sender.
  int64_t ownId;  // -1: never set
  bool selected;
  // 0 and 1 are free as marks because qRgb sets the alpha bits, which makes a real colour here
  // larger than 1.
  QRgb text;  // 0: the palette's window text, 1: its highlight text
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.what; }

class RowColourTest : public ListTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(RowColourTest, TextColourFollowsOwnerAndSelection) {
  const ColourCase& c = GetParam();
  if (c.ownId >= 0) list->SetOwnId(uint32_t(c.ownId));
  const int row = list->AddRow(QStringLiteral("[某人]:中文测试文字"), Item(ItemText, c.sender));
  if (c.selected) list->SetSelectedRow(row);
  const QImage img = Render(row);
  const QColor expected = c.text > 1    ? QColor::fromRgb(c.text)
                          : c.text == 1 ? list->palette().color(QPalette::HighlightedText)
                                        : list->palette().color(QPalette::Text);
  EXPECT_TRUE(HasColour(img, expected)) << c.what;
  // Red belongs to own rows that are not selected, so it must be absent wherever another colour is
  // expected.
  if (expected != QColor(255, 0, 0)) {
    EXPECT_FALSE(HasColour(img, QColor(255, 0, 0))) << c.what;
  }
  const QColor background = c.selected ? QColor(51, 153, 255) : list->palette().color(QPalette::Base);
  // The pixel near the corner is taken as background, clear of the text.
  EXPECT_EQ(img.pixelColor(1, 1), background) << c.what;
}

// An id that matches is not enough to make a row one's own. Sender 0 stays a notice even when the
// local id is 0, and sender 0xFFFFFFFF equals the value OwnId has before it is set, so a bare
// comparison would paint both red.
INSTANTIATE_TEST_SUITE_P(
    Rows, RowColourTest,
    ::testing::Values(ColourCase{"notice before the user is known", 0, -1, false, 0},
                      ColourCase{"notice with a local user id 0", 0, 0, false, 0},
                      ColourCase{"sender with all bits set before the user is known", 0xFFFFFFFF, -1, false, 0},
                      ColourCase{"own row", 7, 7, false, qRgb(255, 0, 0)},
                      ColourCase{"own row selected", 7, 7, true, qRgb(0, 255, 255)},
                      ColourCase{"other sender", 8, 7, false, 0}, ColourCase{"other sender selected", 8, 7, true, 1}));

TEST_F(ListTest, OwnIdStartsAsNoUser) { EXPECT_EQ(list->OwnId(), 0xFFFFFFFFu); }

TEST_F(ListTest, DisabledListDrawsOwnRowsGrey) {
  list->SetOwnId(7);
  const int row = list->AddRow(QStringLiteral("[我]:中文测试文字"), Item(ItemText, 7));
  list->setEnabled(false);
  const QImage img = Render(row);
  // The disabled palette wins over the red that the same row would have in an enabled list.
  EXPECT_TRUE(HasColour(img, list->palette().color(QPalette::Disabled, QPalette::Text)));
  EXPECT_FALSE(HasColour(img, QColor(255, 0, 0)));
}

TEST_F(ListTest, PaintingDrawsTheRowsAtTheirOffsets) {
  for (int i = 0; i < 200; ++i) list->AddRow(i % 2 ? kLong : QStringLiteral("短"), Item(ItemText));
  // Row 197 is close enough to the end to be in view after scrolling, and still has rows above and
  // below it for the probes past its edges.
  list->SetSelectedRow(197);
  list->ScrollToEnd();
  const QImage shot = list->viewport()->grab().toImage();
  const int64_t scroll = list->verticalScrollBar()->value();
  // At a scroll position of 0 a painter that ignored scrolling would pass as well.
  ASSERT_GT(scroll, 0);
  // RowTop counts from the top of the whole content; subtracting the scroll position gives the
  // line in the viewport.
  const int y197 = int(list->RowTop(197) - scroll);
  EXPECT_EQ(shot.pixelColor(1, y197 + 1), QColor(51, 153, 255));
  EXPECT_EQ(shot.pixelColor(1, y197 + list->RowHeight(197) - 1), QColor(51, 153, 255));
  EXPECT_NE(shot.pixelColor(1, y197 - 1), QColor(51, 153, 255));
  EXPECT_NE(shot.pixelColor(1, y197 + list->RowHeight(197) + 1), QColor(51, 153, 255));
}

TEST_F(ListTest, ScrollToEndShowsTheLastRowAtTheBottom) {
  for (int i = 0; i < 300; ++i) list->AddRow(kLong, Item(ItemText));
  list->ScrollToEnd();
  const int bottom = list->viewport()->height() - 1;
  EXPECT_EQ(list->RowAt(QPoint(5, bottom)), list->Count() - 1);
  // The content has to end flush with the viewport; RowAt alone would also accept a last row that
  // is cut off at the bottom.
  EXPECT_EQ(list->RowTop(list->Count()) - list->verticalScrollBar()->value(), list->viewport()->height());
  // Stays at the end when a width change makes every row taller.
  SetWidth(200);
  EXPECT_EQ(list->RowAt(QPoint(5, list->viewport()->height() - 1)), list->Count() - 1);
}

TEST_F(ListTest, LeftClickSelectsAndReportsEvenTheSelectedRow) {
  for (int i = 0; i < 3; ++i) list->AddRow(QStringLiteral("第%1行").arg(i), Item(ItemText));
  QSignalSpy spy(list.get(), &CListBoxEx::SelectionChanged);
  // Three pixels below the row's top edge, so the click falls inside row 1 and not on a border.
  const QPoint inRow1(20, int(list->RowTop(1)) + 3);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, inRow1);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
  EXPECT_EQ(list->SelectedRow(), 1);
  // Clicking the playing clip again must reach the chat window to stop it.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, inRow1);
  EXPECT_EQ(spy.count(), 2);
  // Below the last row nothing is selected and nothing is reported.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, int(list->RowTop(3)) + 10));
  // RowTop(3) is the bottom of the last of the three rows, so this click hit empty space; the
  // count and the selection both stay.
  EXPECT_EQ(spy.count(), 2);
  EXPECT_EQ(list->SelectedRow(), 1);
}

TEST_F(ListTest, FocusedListFramesTheCaretRowDotted) {
  for (int i = 0; i < 3; ++i) list->AddRow(QStringLiteral("第%1行").arg(i), Item(ItemText));
  // Pixels of the top edge of `row` that are not that row's background.
  const auto marked = [&](int row, const QColor& background) {
    const QImage shot = list->viewport()->grab().toImage();
    const int y = int(list->RowTop(row) - list->verticalScrollBar()->value());
    int n = 0;
    for (int x = 0; x < list->ClientWidth(); ++x) n += shot.pixelColor(x, y) != background;
    return n;
  };
  const QColor selected(51, 153, 255);
  const QColor base = list->palette().color(QPalette::Base);
  EXPECT_EQ(marked(0, base), 0);
  list->activateWindow();
  // A widget has the keyboard focus only while its window is active, so this wait must come before
  // the focus is checked.
  ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
  list->setFocus();
  ASSERT_TRUE(list->hasFocus());
  // A dotted line colours only part of the pixels, so a quarter of the width is asked for and not
  // all of it.
  EXPECT_GT(marked(0, base), list->ClientWidth() / 4);  // no selection: the first row has the caret
  list->SetSelectedRow(1);
  EXPECT_EQ(marked(0, base), 0);
  EXPECT_GT(marked(1, selected), list->ClientWidth() / 4);
  list->clearFocus();
  EXPECT_EQ(marked(1, selected), 0);
}

TEST_F(ListTest, ArrowKeysMoveTheSelectionIntoViewAndReportIt) {
  for (int i = 0; i < 100; ++i) list->AddRow(QStringLiteral("第%1行").arg(i), Item(ItemText));
  QSignalSpy spy(list.get(), &CListBoxEx::SelectionChanged);
  QTest::keyClick(list.get(), Qt::Key_Down);  // no selection yet: the first row
  EXPECT_EQ(list->SelectedRow(), 0);
  QTest::keyClick(list.get(), Qt::Key_Down);
  EXPECT_EQ(list->SelectedRow(), 1);
  QTest::keyClick(list.get(), Qt::Key_Up);
  // The first Up goes from row 1 to row 0; this second one has nowhere to go.
  QTest::keyClick(list.get(), Qt::Key_Up);  // already the first: no change, no report
  EXPECT_EQ(list->SelectedRow(), 0);
  QTest::keyClick(list.get(), Qt::Key_End);
  EXPECT_EQ(list->SelectedRow(), 99);
  // Moving the selection must scroll too: End puts row 99 at the bottom edge, and Home puts row 0
  // at the top.
  EXPECT_EQ(list->RowAt(QPoint(5, list->viewport()->height() - 1)), 99);
  QTest::keyClick(list.get(), Qt::Key_Home);
  EXPECT_EQ(list->RowAt(QPoint(5, 0)), 0);
  // Two Downs, one Up, End and Home make five reports; the Up at the first row adds none.
  ASSERT_EQ(spy.count(), 5);
  EXPECT_EQ(spy.last().at(0).toInt(), 0);
}

TEST_F(ListTest, RightClickSelectsTheRowUnderThePointerAndAsksForTheMenuThere) {
  for (int i = 0; i < 3; ++i) list->AddRow(QStringLiteral("第%1行").arg(i), Item(ItemText));
  list->SetSelectedRow(0);  // an earlier left click
  QSignalSpy menu(list.get(), &CListBoxEx::ContextMenuRequested);
  QSignalSpy clicks(list.get(), &CListBoxEx::SelectionChanged);
  // Through the window, as the pointer does: the press, then the menu request Qt makes of it.
  const auto rightClick = [&](QPoint inViewport) {
    // The event goes to the list's own window, so the point is mapped from viewport to list
    // coordinates first.
    QTest::mouseClick(list->windowHandle(), Qt::RightButton, {}, list->viewport()->mapTo(list.get(), inViewport));
  };
  const QPoint inRow2(20, int(list->RowTop(2)) + 3);
  rightClick(inRow2);
  EXPECT_EQ(list->SelectedRow(), 2);
  ASSERT_EQ(menu.count(), 1);
  // The signal carries a global position, which is what a popup menu needs.
  EXPECT_EQ(menu.at(0).at(0).toPoint(), list->viewport()->mapToGlobal(inRow2));
  // Below the last row the menu has no row to act on.
  rightClick(QPoint(20, int(list->RowTop(3)) + 10));
  // The selection made by the previous right click is dropped, yet the menu is still asked for.
  EXPECT_EQ(list->SelectedRow(), -1);
  EXPECT_EQ(menu.count(), 2);
  // Not a click for the media rows: a right click opens no picture and plays no clip.
  EXPECT_EQ(clicks.count(), 0);
  // The keyboard's menu request keeps the selection it finds.
  list->SetSelectedRow(1);
  // The point lies at the top of the list, in row 0, while row 1 is selected: a keyboard request
  // must not select by position as the mouse does.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(10, 5), list->viewport()->mapToGlobal(QPoint(10, 5)));
  QApplication::sendEvent(list->viewport(), &key);
  EXPECT_EQ(menu.count(), 3);
  EXPECT_EQ(list->SelectedRow(), 1);
}

TEST_F(ListTest, RemovingARowMovesTheSelectionWithItsRow) {
  for (int i = 0; i < 4; ++i) list->AddRow(QStringLiteral("第%1行").arg(i), Item(ItemText));
  list->SetSelectedRow(2);
  list->RemoveRow(0);
  // The row that was at 2 is now at 1. The text check after this proves that the selection
  // followed the row and not the number.
  EXPECT_EQ(list->SelectedRow(), 1);
  EXPECT_EQ(list->RowText(1), QStringLiteral("第2行"));
  list->RemoveRow(1);
  // Once the selected row itself is gone, the selection is cleared and does not pass to a
  // neighbour.
  EXPECT_EQ(list->SelectedRow(), -1);
  EXPECT_EQ(list->RowTop(list->Count()), list->RowTop(0) + list->RowHeight(0) + list->RowHeight(1));
}

TEST_F(ListTest, HorizontalExtentIsTheWidestStringPlusThree) {
  auto featured = MakeList(200, true);
  // Measures a string in a list of its own, where it is the widest by necessity, so the expected
  // extents do not depend on fixed font widths.
  auto widthOf = [](const QString& s) {
    auto alone = MakeList(200);
    alone->AddRow(s, nullptr);
    return alone->HorizontalExtent();
  };
  const QString shortText = QStringLiteral("短"), longText = kLong, middle = kLong.left(12);
  featured->AddRow(shortText, nullptr);
  featured->AddRow(longText, nullptr);
  featured->AddRow(middle, nullptr);
  EXPECT_EQ(featured->HorizontalExtent(), widthOf(longText));
  EXPECT_GT(widthOf(longText), widthOf(middle));
  // Scrollable by as much as the extent passes the client width.
  EXPECT_EQ(featured->horizontalScrollBar()->maximum(), widthOf(longText) - featured->viewport()->width());
  // Taking out the widest row must shrink the extent to the next widest, so a stored maximum that
  // only grows would fail here.
  featured->RemoveRow(1);
  EXPECT_EQ(featured->HorizontalExtent(), widthOf(middle));
  featured->RemoveRow(0);
  // The same index again, because the last remaining row has moved up to 0.
  featured->RemoveRow(0);
  // An empty list has no extent at all, not even the added three.
  EXPECT_EQ(featured->HorizontalExtent(), 0);
  EXPECT_EQ(featured->horizontalScrollBar()->maximum(), 0);
  // The all-messages list has no horizontal scroll bar.
  EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(ListTest, SharedRowsHaveTheSameRecordsAndTheirOwnHeights) {
  list->AddRow(QStringLiteral("旧的一行"), nullptr);
  auto source = MakeList(400);
  source->AddRow(kLong, Item(ItemText, 3));
  source->SetItemHeight(source->AddRow(QStringLiteral("ext"), Item(ItemPicture, 3, 1000, 500)));
  auto target = MakeList(200);
  target->AddRow(QStringLiteral("旧的一行"), nullptr);
  // An old row and a selection are there beforehand, to show that sharing replaces the rows and
  // clears the selection.
  target->SetSelectedRow(0);
  target->ShareRows(source->Rows());
  ASSERT_EQ(target->Count(), 2);
  EXPECT_EQ(target->SelectedRow(), -1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(target->RowItem(i), source->RowItem(i));
    EXPECT_EQ(target->RowText(i), source->RowText(i));
  }
  EXPECT_EQ(target->RowHeight(0), QtTextRowHeight(kLong, 200));
  // SetItemHeight was never called on this list, so sharing itself has to measure the picture by
  // its rule and for a width of 200.
  EXPECT_EQ(target->RowHeight(1), 38);
  EXPECT_EQ(source->RowHeight(1), 68);
}

TEST_F(ListTest, ARowAddedOrRemovedInASharedStoreReachesEveryListOfIt) {
  auto target = MakeList(200);
  target->ShareRows(list->Rows());
  list->AddRow(QStringLiteral("短"), nullptr);
  const MsgItemPtr picture = Item(ItemPicture, 3, 1000, 500);
  // Appended through the store and not through a list, and with true: both lists then show the
  // picture's height without a call to SetItemHeight.
  list->Rows()->Append(QStringLiteral("ext"), picture, true);
  // Added through the other list this time, so rows have to travel in both directions.
  target->AddRow(kLong, Item(ItemText, 3));
  for (CListBoxEx* l : {list.get(), target.get()}) ASSERT_EQ(l->Count(), 3);
  EXPECT_EQ(target->RowItem(1), picture);
  // Each list measures for its own width: the picture and the long text by theirs.
  EXPECT_EQ(list->RowHeight(1), 68);
  EXPECT_EQ(target->RowHeight(1), 38);
  EXPECT_EQ(list->RowHeight(2), QtTextRowHeight(kLong, 400));
  EXPECT_EQ(target->RowHeight(2), QtTextRowHeight(kLong, 200));
  EXPECT_EQ(target->RowTop(3), target->RowHeight(0) + 38 + target->RowHeight(2));

  // Selections are each list's own; a removal moves both.
  list->SetSelectedRow(2);
  target->SetSelectedRow(1);
  target->RemoveRow(0);
  for (CListBoxEx* l : {list.get(), target.get()}) ASSERT_EQ(l->Count(), 2);
  // The removed row lay above both selections, so each moves up by one: 2 to 1 here and 1 to 0 in
  // the other list.
  EXPECT_EQ(list->SelectedRow(), 1);
  EXPECT_EQ(target->SelectedRow(), 0);
  // The offsets are closed up in the list that did not ask for the removal too: picture first,
  // then the long text.
  EXPECT_EQ(list->RowTop(2), 68 + QtTextRowHeight(kLong, 400));

  // A list that goes keeps nothing of the store's changes from happening.
  target.reset();
  // The store must have let go of the destroyed list by now, or this row would be reported to an
  // object that no longer exists.
  list->AddRow(QStringLiteral("后来"), nullptr);
  EXPECT_EQ(list->Count(), 3);
}

}  // namespace
