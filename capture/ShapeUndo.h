#pragma once
// Undo of the drawing panel: every change to the committed shapes is a small
// command object that knows how to take that change back. Undo takes back the
// newest change only.

#include "Shapes.h"

#include <memory>
#include <vector>

namespace dodori {

using ShapeList = std::vector<std::unique_ptr<Shape>>;

class ShapeChange {
public:
  virtual ~ShapeChange() = default;
  // Takes the change back from the list it was made to.
  virtual void Undo(ShapeList& shapes) = 0;
};

// A shape appended by a commit; undoing it removes and deletes that shape.
class CommitShapeChange : public ShapeChange {
public:
  explicit CommitShapeChange(const Shape* appended) : appended_(appended) {}
  void Undo(ShapeList& shapes) override;

private:
  const Shape* appended_;  // identifies the shape; owned by the list
};

// The changes made, newest last.
class ShapeUndoStack {
public:
  void Push(std::unique_ptr<ShapeChange> change) { changes_.push_back(std::move(change)); }
  // Takes back the newest change; false when there is none.
  bool UndoNewest(ShapeList& shapes);
  bool IsEmpty() const { return changes_.empty(); }
  void Clear() { changes_.clear(); }

private:
  std::vector<std::unique_ptr<ShapeChange>> changes_;
};

}  // namespace dodori
