// The tool bar: button states under the pointer, hit testing, the commands
// to its listeners in order, and a bar closed or deleted by its own command.
#include <gtest/gtest.h>

#include <memory>

#include <QImage>

#include "ToolBarWindow.h"
#include "ToolTestSupport.h"

using namespace dodori;

namespace {

// Plain grey will do, as these tests check states and positions and never the pictures drawn.
QImage Strip(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::gray);
  return image;
}

// A bar of three 28 x 26 buttons (ids 1, 2, 3), a 5 px separator, one more button (4).
class ToolBarTest : public ::testing::Test {
protected:
  void SetUp() override {
    host = std::make_unique<RecordingWindow>("host", &log);
    host->resize(400, 100);
    bar = std::make_unique<CToolBarWindow>();
    ASSERT_TRUE(bar->Create(200, host.get()));
    // This call and the next both return 0, so the result means success and is not the strip's
    // index; a failed load gives -1.
    ASSERT_EQ(bar->AddStrip(Strip(84, 78), 3, 84, 78, 3), 0);
    for (int i = 0; i < 3; ++i) bar->AddNextButton(1 + i, i);
    ASSERT_EQ(bar->AddStrip(Strip(5, 26), 1, 5, 26, 1), 0);
    // A label or button is cut from the strip added last, so each AddStrip must come before the
    // items that use it. The button strip is added again below because the separator's has become
    // the current one.
    bar->AddLabel();
    bar->AddStrip(Strip(84, 78), 3, 84, 78, 3);
    bar->AddNextButton(4, 0);
    window = bar->Window();
  }
  // The result of FindButton is used unchecked, so the id must be one of the four added in SetUp.
  int State(int id) const { return bar->FindButton(id)->state; }

  // Members are destroyed in reverse order: the bar goes before the host that listens to it, and
  // the log last, since the host holds a pointer to it.
  std::vector<Received> log;
  std::unique_ptr<RecordingWindow> host;
  std::unique_ptr<CToolBarWindow> bar;
  // Not owned, and not cleared when the bar closes. It stays usable after a close only until the
  // posted deletion has run.
  QWidget* window = nullptr;
};

// Builds the log entry expected from the RecordingWindow that was given the name `who`.
const Received Command(const char* who, int id) { return {who, TWM_COMMAND, id}; }

TEST_F(ToolBarTest, HoverMarksOneButtonAndLeavingClearsIt) {
  Hover(window, {5, 5});
  EXPECT_EQ(State(1), CToolBarWindow::kHovered);
  Hover(window, {30, 5});
  EXPECT_EQ(State(1), CToolBarWindow::kNormal);
  EXPECT_EQ(State(2), CToolBarWindow::kHovered);
  Hover(window, {86, 5});  // over the separator: the mark stays where it was
  EXPECT_EQ(State(2), CToolBarWindow::kHovered);
  Leave(window);
  EXPECT_EQ(State(2), CToolBarWindow::kNormal);
  EXPECT_TRUE(log.empty());
}

TEST_F(ToolBarTest, PressAndReleaseOnAButtonGivesItsCommandAndLeavesItHovered) {
  Press(window, {40, 10});
  EXPECT_EQ(State(2), CToolBarWindow::kPressed);
  EXPECT_TRUE(log.empty());  // nothing before the release
  Release(window, {40, 10});
  EXPECT_EQ(log, (std::vector<Received>{Command("host", 2)}));
  EXPECT_EQ(State(2), CToolBarWindow::kHovered);
}

// The press decides which button commands, wherever the pointer is at the release. Moving off
// changes only the look, and moving back on shows it pressed again.
TEST_F(ToolBarTest, ReleasedAfterMovingOffTheButtonStillGivesTheCommandAndShowsNormal) {
  Press(window, {40, 10});
  Drag(window, {150, 10});
  EXPECT_EQ(State(2), CToolBarWindow::kNormal);
  Drag(window, {41, 10});
  EXPECT_EQ(State(2), CToolBarWindow::kPressed);
  Drag(window, {10, 40});  // below the bar
  Release(window, {10, 40});
  EXPECT_EQ(log, (std::vector<Received>{Command("host", 2)}));
  EXPECT_EQ(State(2), CToolBarWindow::kNormal);
  EXPECT_EQ(State(1), CToolBarWindow::kNormal);
}

TEST_F(ToolBarTest, AChosenButtonKeepsItsLookThroughHoverPressAndReleaseButStillCommands) {
  bar->SetButtonState(3, CToolBarWindow::kChosen);
  Hover(window, {60, 5});
  Press(window, {60, 5});
  EXPECT_EQ(State(3), CToolBarWindow::kChosen);
  // The release happens over button 1, yet the command is 3, that of the button pressed.
  Drag(window, {5, 5});
  Release(window, {5, 5});
  EXPECT_EQ(State(3), CToolBarWindow::kChosen);
  EXPECT_EQ(log, (std::vector<Received>{Command("host", 3)}));
  Hover(window, {5, 5});
  Leave(window);
  // With false the chosen mark is kept; only true takes it back to normal.
  bar->ResetStates(false);
  EXPECT_EQ(State(3), CToolBarWindow::kChosen);
  bar->ResetStates(true);
  EXPECT_EQ(State(3), CToolBarWindow::kNormal);
}

TEST_F(ToolBarTest, PressingBesideTheButtonsDoesNothing) {
  // The separator's first column and its last pixel, a point right of the last button, and the
  // first row below the 26 px high bar.
  for (QPoint at : {QPoint(84, 5), QPoint(88, 25), QPoint(150, 5), QPoint(5, 26)}) {
    Press(window, at);
    Release(window, at);
  }
  EXPECT_TRUE(log.empty());
  for (int id : {1, 2, 3, 4}) EXPECT_EQ(State(id), CToolBarWindow::kNormal) << id;
}

TEST_F(ToolBarTest, HitTestFindsTheFirstItemHoldingThePoint) {
  struct Case {
    QPoint at;
    int id;  // 0: no item
  };
  // Items start at x = 0, 28, 56, 84 and 89, and their right and bottom edges are exclusive: x =
  // 27 is still button 1, and 89 + 28 = 117 is past the end. The separator is found like a button
  // but has the id -1, which keeps it apart from 0 for nothing found.
  const Case cases[] = {{{0, 0}, 1},   {{27, 25}, 1},  {{28, 0}, 2},  {{83, 13}, 3}, {{84, 13}, -1}, {{88, 13}, -1},
                        {{89, 13}, 4}, {{116, 25}, 4}, {{117, 0}, 0}, {{0, 26}, 0},  {{-1, 0}, 0}};
  for (const Case& c : cases) {
    const CToolBarWindow::ItemBase* item = bar->HitTest(c.at.x(), c.at.y());
    EXPECT_EQ(item ? item->id : 0, c.id) << c.at.x() << "," << c.at.y();
  }
}

TEST_F(ToolBarTest, ButtonRowsFollowTheStateAndTheStripsRows) {
  struct Case {
    int rows, state, row;
  };
  // With three rows a state takes the row of its own number, and state 3 shares row 2. With two
  // rows only state 1 uses the second row, while 2 and 3 fall back to row 0. A single row serves
  // each state.
  const Case cases[] = {{3, 0, 0}, {3, 1, 1}, {3, 2, 2}, {3, 3, 2}, {2, 1, 1},
                        {2, 2, 0}, {2, 3, 0}, {1, 1, 0}, {1, 3, 0}};
  for (const Case& c : cases) {
    ImageStrip strip;
    ASSERT_TRUE(strip.Load(Strip(28, 26 * c.rows), 1, 28, 26 * c.rows, c.rows));
    // The button keeps working from this strip through a pointer, so the strip is declared first
    // and outlives it.
    CToolBarWindow::ItemButton button(0, 0, 28, 26, 1, 0, &strip);
    button.state = c.state;
    EXPECT_EQ(button.Row(), c.row) << c.rows << " rows, state " << c.state;
  }
}

TEST_F(ToolBarTest, CommandsReachEveryListenerInOrderEachBeforeTheNext) {
  RecordingWindow second("second", &log), third("third", &log);
  bar->AddListener(&second);
  bar->AddListener(&third);
  // While the first listener handles the command, the later ones have not had it.
  std::vector<Received> seenByFirst;
  // The host is the first listener because Create was given it. The copy of the log already holds
  // the host's own entry, but must not hold those of the two listeners added later.
  host->onCommand = [&](int) { seenByFirst = log; };
  Click(window, {5, 5});
  EXPECT_EQ(seenByFirst, (std::vector<Received>{Command("host", 1)}));
  EXPECT_EQ(log, (std::vector<Received>{Command("host", 1), Command("second", 1), Command("third", 1)}));
}

TEST_F(ToolBarTest, ABarDeletedByItsOwnCommandTouchesNothingMore) {
  RecordingWindow later("later", &log);
  bar->AddListener(&later);
  QPointer<QWidget> barWindow = window;
  // The bar is destroyed while it is still sending this command, so after each delivery it must
  // find out whether it still exists before it touches its list of listeners.
  host->onCommand = [&](int) { bar.reset(); };
  Click(window, {5, 5});
  EXPECT_EQ(log, (std::vector<Received>{Command("host", 1)}));  // the sender is gone: no more deliveries
  DeliverPosted();
  EXPECT_TRUE(barWindow.isNull());
}

TEST_F(ToolBarTest, ABarWhoseWindowIsClosedByItsCommandStopsButTheOtherListenersHearIt) {
  RecordingWindow later("later", &log);
  bar->AddListener(&later);
  // Here only the window goes and the bar object stays, so its listeners are still there and the
  // rest of them are served, unlike in the test above.
  host->onCommand = [&](int) { bar->CloseWindow(); };
  Click(window, {5, 5});
  EXPECT_EQ(log, (std::vector<Received>{Command("host", 1), Command("later", 1)}));
  EXPECT_EQ(bar->Window(), nullptr);
  Click(window, {5, 5});  // the closing window no longer reaches the bar
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(ToolBarTest, LabelsSitAfterTheItemsBeforeThem) {
  const auto& items = bar->Items();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[3]->kind, CToolBarWindow::kLabel);
  // Three buttons of 28 px end at 84; the 5 px label then puts the last button at 89.
  EXPECT_EQ(items[3]->x, 84);
  EXPECT_EQ(items[3]->width, 5);
  EXPECT_EQ(items[4]->x, 89);
}

TEST(ToolBarStrips, AStripThatCannotBeLoadedIsNotAdded) {
  std::vector<Received> log;
  RecordingWindow host("host", &log);
  CToolBarWindow bar;
  ASSERT_TRUE(bar.Create(100, &host));
  EXPECT_EQ(bar.AddStrip(QStringLiteral("screen/no-such-skin.png"), 3, 84, 78, 3), -1);
  EXPECT_EQ(bar.StripCount(), 0);
  bar.AddNextButton(1, 0);  // no strip to draw it from
  EXPECT_TRUE(bar.Items().empty());
  // A bar without an owner is refused.
  EXPECT_FALSE(CToolBarWindow().Create(100, nullptr));
}

}  // namespace
