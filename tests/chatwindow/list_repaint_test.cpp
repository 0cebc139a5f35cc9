// A flood of rows repaints the list at most once per display frame, and no row
// waits longer than that frame to be painted; what the list reports (its rows,
// its scroll position) is current at once, only the pixels wait.
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include "ListFixture.h"
#include "RepaintThrottle.h"

using namespace dodori;

namespace {

const QString kRow = QStringLiteral("[小明]:老师好，这道题我算出来是十二，对吗？");

class PaintCounter : public QObject {
public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class RepaintTest : public ListTest {
protected:
  void SetUp() override {
    ListTest::SetUp();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    rows = std::make_unique<PaintCounter>(list->viewport());
  }
  // As the chat window adds a row.
  void Add(int i) {
    list->AddRow(kRow + QString::number(i), Item(ItemText, 5));
    list->ScrollToEnd();
  }
  bool LastRowAtTheBottom() const {
    return list->RowAt(QPoint(5, list->viewport()->height() - 1)) == list->Count() - 1 &&
           list->RowTop(list->Count()) - list->verticalScrollBar()->value() == list->viewport()->height();
  }
  // Runs the event loop until no repaint is held, then once more for the paint it asked for.
  bool Settle() {
    const bool settled = QTest::qWaitFor([this] { return !list->RepaintHeld(); }, 1000);
    QApplication::processEvents();
    return settled;
  }
  std::unique_ptr<PaintCounter> rows;
};

TEST_F(RepaintTest, RowsRightAfterAPaintArePaintedWhenTheFrameEnds) {
  Add(0);
  QApplication::processEvents();  // paints: this frame has its paint
  const int before = rows->paints;
  for (int i = 1; i <= 40; ++i) Add(i);
  EXPECT_EQ(list->Count(), 41);
  EXPECT_TRUE(LastRowAtTheBottom());

  ASSERT_TRUE(Settle());
  EXPECT_GT(rows->paints, before);
  // The scroll bar, held with the rows, shows again.
  EXPECT_TRUE(list->verticalScrollBar()->updatesEnabled());
  EXPECT_TRUE(LastRowAtTheBottom());
}

TEST_F(RepaintTest, AFloodPaintsAtMostOncePerFrame) {
  // Enough rows for the scroll bar, whose appearance repaints the list once more.
  int i = 0;
  while (i < 60) Add(i++);
  ASSERT_TRUE(Settle());
  const int before = rows->paints;
  QElapsedTimer clock;
  clock.start();
  int turns = 0, lastRowAt = 0;
  while (clock.elapsed() < 200) {
    for (int k = 0; k < 10; ++k) Add(i++);
    lastRowAt = rows->paints;
    QApplication::processEvents();  // as between two drains of the connection
    ++turns;
  }
  const qint64 ms = clock.elapsed();
  ASSERT_GT(turns, 20);  // more turns than frames, or the flood shows nothing
  // The frames that a span of `ms` meets.
  EXPECT_LE(rows->paints - before, ms / RepaintThrottle::kFrameMs + 2) << turns << " turns in " << ms << " ms";
  EXPECT_GT(rows->paints, before);

  ASSERT_TRUE(Settle());
  EXPECT_GT(rows->paints, lastRowAt) << "the last rows were never painted";
  EXPECT_TRUE(list->verticalScrollBar()->updatesEnabled());
}

TEST_F(RepaintTest, ARowInAQuietFrameIsPaintedAtOnce) {
  Add(0);
  ASSERT_TRUE(Settle());                        // row 0 painted, also when its paint waited for the frame's end
  QTest::qWait(2 * RepaintThrottle::kFrameMs);  // nothing to paint meanwhile: the frame now has not painted
  const int before = rows->paints;
  Add(1);
  EXPECT_FALSE(list->RepaintHeld());
  QApplication::processEvents();
  EXPECT_GT(rows->paints, before);
}

}  // namespace
