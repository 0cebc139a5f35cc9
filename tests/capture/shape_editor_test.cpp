/*
 * Drives a ShapeEditor through mouse and key events and checks which shapes it keeps. A press,
 * moves and a release take a shape from Start through Drag to Release, which drops it, commits it
 * or leaves a text box open for typing. An open box then waits in InProgress until Commit or Undo
 * takes it away, so the typing and commit tests first drag one out. Growth of a text box is
 * checked apart from the editor, by calling GrowTextBox on hand-built shapes with a fixed-width
 * measure.
 */
#include "ShapeEditor.h"

#include <gtest/gtest.h>

using namespace dodori;

namespace {

// The expected corners below depend on this size: a default text box is cut at 395 and 295, while
// growth may go on to 397 and 297.
const Edges kClient{0, 0, 400, 300};
const QColor kRed(0xFE, 0x65, 0x53);
const QColor kBlue(0x48, 0xA3, 0xD7);

// A shape dragged from `from` through `to` and released there.
ShapeEditor::Released DragOut(ShapeEditor& editor, int kind, QPoint from, QPoint to, int width = 2) {
  // Drag and Release get the same point, so the shape has its final size before the release. A
  // text box is still in progress on return, ready for Type or Commit.
  editor.Start(kind, from, kRed, width);
  editor.Drag(to);
  return editor.Release(to, kClient);
}

struct ReleaseCase {
  const char* what;
  int kind;
  int width;
  // Release point; the press is at (100, 100).
  QPoint to;
  ShapeEditor::Released expected;
};

TEST(ShapeEditorRelease, SmallShapesAreDroppedTheRestCommitted) {
  // The limit is twice the pen width: 4 px for pen 2, so 3 is dropped and 4 kept, and 20 px for
  // pen 10, so 19 is dropped and 20 kept. The drags are level, which shows that reaching the limit
  // in one direction is enough.
  const ReleaseCase cases[] = {
      {"rectangle under 2 x pen", kShapeRectangle, 2, {103, 100}, ShapeEditor::Released::kDiscarded},
      {"rectangle at 2 x pen", kShapeRectangle, 2, {104, 100}, ShapeEditor::Released::kCommitted},
      {"ellipse under 20 with pen 10", kShapeEllipse, 10, {119, 100}, ShapeEditor::Released::kDiscarded},
      {"arrow at 20 with pen 10", kShapeArrow, 10, {120, 100}, ShapeEditor::Released::kCommitted},
      {"dragged text box", kShapeText, 14, {200, 160}, ShapeEditor::Released::kTextOpen},
  };
  for (const ReleaseCase& c : cases) {
    ShapeEditor editor;
    EXPECT_EQ(DragOut(editor, c.kind, {100, 100}, c.to, c.width), c.expected) << c.what;
    // An open text box counts as not committed yet, so the list stays empty for it too.
    const bool kept = c.expected == ShapeEditor::Released::kCommitted;
    EXPECT_EQ(editor.Committed().size(), kept ? 1u : 0u) << c.what;
  }
}

TEST(ShapeEditorRelease, AFreehandLineOfMoreThanTenPointsIsKeptWhereItBegan) {
  // Press (two points) and `moves` moves, the last back at the start; the test
  // is made before the release point is appended.
  for (const int moves : {8, 9}) {
    ShapeEditor editor;
    editor.Start(kShapeFreehand, {50, 50}, kRed, 2);
    // Ending on the press point leaves no distance to keep the line by, so the point count alone
    // decides. Eight moves give 2 + 8 = 10 points, which is not enough; nine give 11.
    for (int i = 1; i < moves; ++i) editor.Drag({50 + i * 10, 50});
    editor.Drag({50, 50});
    ASSERT_EQ(editor.InProgress()->points.size(), size_t(2 + moves));
    const auto released = editor.Release({50, 50}, kClient);
    EXPECT_EQ(released, moves == 9 ? ShapeEditor::Released::kCommitted : ShapeEditor::Released::kDiscarded) << moves;
  }
}

TEST(ShapeEditorRelease, AFreehandLineKeepsEveryPointAndTheRelease) {
  ShapeEditor editor;
  editor.Start(kShapeFreehand, {10, 10}, kRed, 2);
  editor.Drag({20, 10});
  editor.Drag({30, 20});
  ASSERT_EQ(editor.Release({40, 40}, kClient), ShapeEditor::Released::kCommitted);
  // The press point stands twice because Start puts in two points. With four points before the
  // release, this line is not kept for its count.
  EXPECT_EQ(editor.Committed().back()->points, (std::vector<QPoint>{{10, 10}, {10, 10}, {20, 10}, {30, 20}, {40, 40}}));
}

struct ClickCase {
  QPoint click;
  QPoint corner;
};

// The default box is 100 x 30 from the click. From (350, 100) the right edge would be 450 and is
// cut to 395; from (100, 280) the bottom would be 310 and is cut to 295.
TEST(ShapeEditorRelease, AClickWithTheTextToolMakesADefaultBoxCutBeforeTheEdges) {
  const ClickCase cases[] = {
      {{100, 100}, {200, 130}},
      {{350, 100}, {395, 130}},  // cut 5 px before the right edge
      {{100, 280}, {200, 295}},  // and the bottom one
  };
  for (const ClickCase& c : cases) {
    ShapeEditor editor;
    editor.Start(kShapeText, c.click, kRed, 14);
    ASSERT_EQ(editor.Release(c.click, kClient), ShapeEditor::Released::kTextOpen);
    const Shape& box = *editor.InProgress();
    // This flag makes the box widen with its text later, where a dragged box keeps its width.
    EXPECT_TRUE(box.autoSize);
    EXPECT_EQ(box.points, (std::vector<QPoint>{c.click, c.corner}));
  }
}

// The cut edges, 395 and 295, lie before the click at (398, 298), so no box is left to open.
TEST(ShapeEditorRelease, AClickInTheCornerGivesNoTextBox) {
  ShapeEditor editor;
  editor.Start(kShapeText, {398, 298}, kRed, 14);
  EXPECT_EQ(editor.Release({398, 298}, kClient), ShapeEditor::Released::kDiscarded);
  EXPECT_EQ(editor.InProgress(), nullptr);
}

TEST(ShapeEditorCommit, OnlyATextBoxWithTextIsCommitted) {
  ShapeEditor editor;
  DragOut(editor, kShapeText, {10, 10}, {200, 100}, 14);
  // Committing an empty box also closes it, as the checks below show.
  EXPECT_EQ(editor.Commit(), nullptr);  // empty
  EXPECT_TRUE(editor.Committed().empty());
  EXPECT_EQ(editor.InProgress(), nullptr);

  DragOut(editor, kShapeText, {10, 10}, {200, 100}, 14);
  editor.Type(u'x');
  const Shape* committed = editor.Commit();
  ASSERT_NE(committed, nullptr);
  EXPECT_EQ(committed->text, "x");
  EXPECT_EQ(editor.Committed().size(), 1u);
  EXPECT_EQ(editor.Commit(), nullptr);  // nothing in progress any more
}

TEST(ShapeEditorUndo, AnOpenTextBoxGoesFirstThenTheNewestCommitted) {
  ShapeEditor editor;
  DragOut(editor, kShapeRectangle, {10, 10}, {100, 100});
  DragOut(editor, kShapeEllipse, {20, 20}, {120, 120});
  DragOut(editor, kShapeText, {30, 30}, {200, 100}, 14);
  editor.Type(u'a');
  ASSERT_EQ(editor.Committed().size(), 2u);

  EXPECT_EQ(editor.Undo(), ShapeEditor::Undone::kInProgress);
  EXPECT_EQ(editor.InProgress(), nullptr);
  EXPECT_EQ(editor.Committed().size(), 2u);

  EXPECT_EQ(editor.Undo(), ShapeEditor::Undone::kCommitted);
  ASSERT_EQ(editor.Committed().size(), 1u);
  EXPECT_EQ(editor.Committed().front()->kind, kShapeRectangle);

  EXPECT_EQ(editor.Undo(), ShapeEditor::Undone::kCommitted);
  EXPECT_FALSE(editor.HasShapes());
  // Undo on an empty editor is harmless and says so in its result.
  EXPECT_EQ(editor.Undo(), ShapeEditor::Undone::kNothing);
}

struct TypingCase {
  const char* what;
  std::u16string keys;
  QString text;
};

TEST(ShapeEditorTyping, PrintablesAppendBackspaceRemovesEnterBreaks) {
  const TypingCase cases[] = {
      {"printable", u"ab c", "ab c"},
      {"chinese", u"你好", "你好"},
      {"backspace", u"ab\bc", "ac"},
      {"backspace on nothing", u"\b\ba", "a"},
      {"enter", u"a\rb", "a\nb"},
      {"other control codes", u"a\t\x01\nb", "ab"},
      {"a pair goes as a whole", u"a\U0001F600\b", "a"},
  };
  for (const TypingCase& c : cases) {
    ShapeEditor editor;
    DragOut(editor, kShapeText, {10, 10}, {200, 100}, 14);
    // Type takes one UTF-16 unit at a time, so the emoji arrives in two calls, yet one backspace
    // removes both halves. The result is true even for keys that change nothing, such as a tab.
    for (const char16_t k : c.keys) EXPECT_TRUE(editor.Type(k));
    EXPECT_EQ(editor.InProgress()->text, c.text) << c.what;
  }
}

TEST(ShapeEditorTyping, KeysReachOnlyATextBox) {
  ShapeEditor editor;
  EXPECT_FALSE(editor.Type(u'a'));
  editor.Start(kShapeRectangle, {10, 10}, kRed, 2);
  EXPECT_FALSE(editor.Type(u'a'));
  EXPECT_TRUE(editor.InProgress()->text.isEmpty());
}

TEST(ShapeEditorPaste, GoesToAnyShapeInProgressUpToTheTextLimit) {
  ShapeEditor editor;
  EXPECT_FALSE(editor.Paste("lost"));
  editor.Start(kShapeRectangle, {10, 10}, kRed, 2);
  EXPECT_TRUE(editor.Paste("hidden"));
  EXPECT_EQ(editor.InProgress()->text, "hidden");

  // Starting a new shape replaces the rectangle still in progress, and its pasted text does not
  // carry over.
  DragOut(editor, kShapeText, {10, 10}, {200, 100}, 14);
  editor.Paste(QString(ShapeEditor::kMaxText - 1, u'x') + QString::fromUtf16(u"\U0001F600"));
  // The pair does not fit whole, so none of it goes in.
  EXPECT_EQ(editor.InProgress()->text.size(), ShapeEditor::kMaxText - 1);
  // One place is left: y takes it and z is ignored.
  editor.Type(u'y');
  editor.Type(u'z');
  EXPECT_EQ(editor.InProgress()->text.size(), ShapeEditor::kMaxText);
  EXPECT_TRUE(editor.InProgress()->text.endsWith('y'));
}

TEST(ShapeEditorStyle, OnlyAShapeOfTheCurrentToolTakesTheNewStyle) {
  ShapeEditor editor;
  editor.Start(kShapeEllipse, {10, 10}, kRed, 2);
  // A refused restyle leaves the shape as it was.
  EXPECT_FALSE(editor.Restyle(kShapeRectangle, kBlue, 10));
  EXPECT_EQ(editor.InProgress()->colour, kRed);
  EXPECT_TRUE(editor.Restyle(kShapeEllipse, kBlue, 10));
  EXPECT_EQ(editor.InProgress()->colour, kBlue);
  EXPECT_EQ(editor.InProgress()->width, 10);
}

// Every character 10 px wide, rows 16 px tall.
class FixedWidth : public TextRowMeasure {
public:
  // Round numbers let the expected corners be worked out by hand.
  int RowWidth(QStringView text) const override { return 10 * static_cast<int>(text.size()); }
  int RowHeight() const override { return 16; }
};

// The corners are stored in the order given, so a box can be built inside out.
Shape TextBox(QPoint a, QPoint b, bool autoSize, const QString& text) {
  Shape s;
  s.kind = kShapeText;
  s.width = 14;
  s.autoSize = autoSize;
  s.points = {a, b};
  s.text = text;
  return s;
}

struct GrowCase {
  const char* what;
  Shape box;
  std::vector<QPoint> points;
};

// Eleven letters and the caret are 120 px, so the clicked box at 100 ends at 100 + 120 + 5 = 225.
// Starting at 300 they don't fit before 397, so the width stays 95 and two rows of 16 px put the
// bottom at 132. The dragged box, 50 px wide, holds five characters a row: three rows, 48 px,
// bottom at 148.
TEST(TextBoxGrowth, AClickedBoxWidensToTheEdgeADraggedOneGrowsDown) {
  // Measured with the caret: "abcdefghi|" is 100 px.
  const GrowCase cases[] = {
      {"short text keeps the default box", TextBox({100, 100}, {200, 130}, true, "ab"), {{100, 100}, {200, 130}}},
      {"clicked box widens past its text by 5",
       TextBox({100, 100}, {200, 130}, true, "abcdefghijk"),
       {{100, 100}, {225, 130}}},
      {"clicked box stops 3 px from the right",
       TextBox({305, 100}, {395, 130}, true, "abcdefgh"),
       {{305, 100}, {397, 130}}},
      {"clicked box at the right wraps and grows down",
       TextBox({300, 100}, {395, 130}, true, "abcdefghijk"),
       {{300, 100}, {395, 132}}},
      {"dragged box keeps its width and grows down",
       TextBox({100, 100}, {150, 120}, false, "abcdefghijk"),
       {{100, 100}, {150, 148}}},
      {"growth stops 3 px from the bottom",
       TextBox({100, 250}, {150, 270}, false, "abcdefghijklmnopqrst"),
       {{100, 250}, {150, 297}}},
      {"a box dragged up and left keeps its top-left corner",
       TextBox({150, 120}, {100, 100}, false, "abcdefg"),
       {{100, 100}, {150, 132}}},
      {"an empty box stays as it is", TextBox({150, 120}, {100, 100}, false, ""), {{150, 120}, {100, 100}}},
  };
  const FixedWidth measure;
  // Each case is copied because GrowTextBox changes the box in place.
  for (GrowCase c : cases) {
    GrowTextBox(c.box, measure, kClient);
    EXPECT_EQ(c.box.points, c.points) << c.what;
  }
}

}  // namespace
