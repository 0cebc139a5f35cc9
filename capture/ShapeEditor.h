#pragma once
// The drawing panel's shapes without the panel: the committed shapes in order,
// the shape in progress (being dragged, or the open text box), and what the
// pointer, the keys, commit, undo and a style change do to them.

#include "ShapeUndo.h"
#include "Shapes.h"

#include <QColor>
#include <QPoint>
#include <QString>
#include <memory>

namespace dodori {

class ShapeEditor {
public:
  // Longest text a text box takes; typing and pasting stop there, so that a
  // huge clipboard cannot make every paint lay out megabytes of text.
  static constexpr qsizetype kMaxText = 4096;

  enum class Released {
    kNothing,    // no shape in progress
    kCommitted,  // the shape is now the newest committed one
    kTextOpen,   // a text box stays open for typing
    kDiscarded,  // too small to keep
  };
  enum class Undone {
    kNothing,     // neither a shape in progress nor a committed one
    kInProgress,  // the shape in progress was discarded
    kCommitted,   // the newest committed shape was removed
  };

  // Committed shapes, oldest first.
  const ShapeList& Committed() const { return committed_; }
  bool HasShapes() const { return !committed_.empty() || in_progress_ != nullptr; }
  // The shape in progress, or nullptr.
  Shape* InProgress() const { return in_progress_.get(); }
  bool HasOpenTextBox() const { return in_progress_ && in_progress_->IsTextBox(); }

  // Starts a shape of `kind` at p (points [p, p]), discarding one in progress.
  void Start(int kind, QPoint p, QColor colour, int width);
  // The pointer moved with the button down: a freehand line gets the point,
  // any other shape moves its point 1 there. False with no shape in progress.
  bool Drag(QPoint p);
  // The button went up at p. A text box too small to be one becomes a default
  // 100 x 30 box at its first point (5 px inside the client's right and bottom
  // edges) that grows with its text. Other shapes are committed or discarded.
  Released Release(QPoint p, const Edges& client);
  // Finishes the shape in progress: committed, unless it is degenerate or an
  // empty text box (then discarded). The committed shape, or nullptr.
  const Shape* Commit();
  // Discards the shape in progress, or else removes the newest committed one.
  Undone Undo();
  // Discards the shape in progress; false when there was none.
  bool Discard();
  // A setting changed: the shape in progress, when it is of the current tool,
  // takes the current colour and width. True when it changed.
  bool Restyle(int currentTool, QColor colour, int width);
  // A typed character for the open text box: printable ones are appended, 8
  // removes the last character, 13 starts a new line, other control codes
  // are ignored. False when no text box is open.
  bool Type(char16_t c);
  // Pasted text goes to the shape in progress of any kind. False with none.
  bool Paste(const QString& text);

private:
  void Append(const QString& text);

  ShapeList committed_;
  ShapeUndoStack undo_;
  std::unique_ptr<Shape> in_progress_;
};

}  // namespace dodori
