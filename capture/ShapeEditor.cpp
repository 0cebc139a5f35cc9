/*
 * Carries a shape from the button press to the committed list. Start creates it in in_progress_,
 * Drag and Release set its points, and Commit moves it to committed_ and pushes the matching entry
 * on undo_, so those two must change together. A text box stays in in_progress_ after Release and
 * takes text through Append until it is committed or discarded.
 */
#include "ShapeEditor.h"

#include <algorithm>
#include <string_view>

#include "TextCut.h"

namespace dodori {

namespace {

constexpr QPoint kDefaultTextBox{100, 30};
constexpr int kDefaultTextBoxInset = 5;

}  // namespace

void ShapeEditor::Start(int kind, QPoint p, QColor colour, int width) {
  in_progress_ = std::make_unique<Shape>();
  in_progress_->kind = kind;
  in_progress_->colour = colour;
  in_progress_->width = width;
  // Two points from the start, so that Drag can write points[1] unchecked.
  in_progress_->points = {p, p};
}

bool ShapeEditor::Drag(QPoint p) {
  if (!in_progress_) return false;
  if (in_progress_->kind == kShapeFreehand) {
    in_progress_->points.push_back(p);
  } else {
    in_progress_->points[1] = p;
  }
  return true;
}

ShapeEditor::Released ShapeEditor::Release(QPoint p, const Edges& client) {
  if (!in_progress_) return Released::kNothing;
  Shape& shape = *in_progress_;
  if (shape.IsDegenerate() && shape.IsTextBox()) {
    const QPoint first = shape.points[0];
    // In an 800 x 600 client a click at (50, 40) puts point 1 at (150, 70). A click at (790, 590)
    // gives (795, 595), about 7 px away, which at font height 12 is still degenerate and is
    // discarded below.
    shape.points[1] = QPoint(std::min(first.x() + kDefaultTextBox.x(), client.right - kDefaultTextBoxInset),
                             std::min(first.y() + kDefaultTextBox.y(), client.bottom - kDefaultTextBoxInset));
    shape.autoSize = true;
    // Drag(p) below would otherwise put the release point over the new corner.
    p = shape.points[1];
  }
  if (shape.IsDegenerate()) {
    in_progress_.reset();
    return Released::kDiscarded;
  }
  Drag(p);
  if (shape.IsTextBox()) return Released::kTextOpen;
  return Commit() ? Released::kCommitted : Released::kDiscarded;
}

const Shape* ShapeEditor::Commit() {
  if (!in_progress_) return nullptr;
  // Moved out first, so in_progress_ is empty on every path, also when the shape is dropped.
  std::unique_ptr<Shape> shape = std::move(in_progress_);
  if (shape->IsDegenerate() || (shape->IsTextBox() && shape->text.isEmpty())) return nullptr;
  const Shape* appended = shape.get();
  committed_.push_back(std::move(shape));
  // The raw pointer stays good while the list grows: the vector moves its unique_ptrs, not the
  // shapes.
  undo_.Push(std::make_unique<CommitShapeChange>(appended));
  return appended;
}

ShapeEditor::Undone ShapeEditor::Undo() {
  if (Discard()) return Undone::kInProgress;
  return undo_.UndoNewest(committed_) ? Undone::kCommitted : Undone::kNothing;
}

bool ShapeEditor::Discard() {
  if (!in_progress_) return false;
  in_progress_.reset();
  return true;
}

bool ShapeEditor::Restyle(int currentTool, QColor colour, int width) {
  if (!in_progress_ || in_progress_->kind != currentTool) return false;
  in_progress_->colour = colour;
  in_progress_->width = width;
  return true;
}

bool ShapeEditor::Type(char16_t c) {
  if (!HasOpenTextBox()) return false;
  QString& text = in_progress_->text;
  if (c > 31) {
    Append(QString(QChar(c)));
  } else if (c == 8) {
    if (!text.isEmpty()) {
      // A character outside the BMP goes as a whole, never half of it.
      const bool pair = text.size() >= 2 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate();
      text.chop(pair ? 2 : 1);
    }
  } else if (c == 13) {
    Append(QStringLiteral("\n"));
  }
  return true;
}

bool ShapeEditor::Paste(const QString& text) {
  if (!in_progress_) return false;
  Append(text);
  return true;
}

void ShapeEditor::Append(const QString& text) {
  QString& into = in_progress_->text;
  // Counted in UTF-16 units; the caller has checked that in_progress_ is set.
  const qsizetype room = kMaxText - into.size();
  if (room <= 0) return;
  // What fits, never ending between the halves of a surrogate pair.
  const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
  into += text.left(static_cast<qsizetype>(Utf16PrefixLength(units, static_cast<size_t>(room))));
}

}  // namespace dodori
