/*
 * Takes back the newest change to the shape list; a commit is undone by finding its shape by
 * address and erasing it.
 */
#include "ShapeUndo.h"

#include <algorithm>

namespace dodori {

void CommitShapeChange::Undo(ShapeList& shapes) {
  const auto it = std::find_if(shapes.rbegin(), shapes.rend(),
                               [this](const std::unique_ptr<Shape>& s) { return s.get() == appended_; });
  // A reverse iterator's base lies one past its element, hence the step.
  if (it != shapes.rend()) shapes.erase(std::next(it).base());
}

bool ShapeUndoStack::UndoNewest(ShapeList& shapes) {
  if (changes_.empty()) return false;
  std::unique_ptr<ShapeChange> change = std::move(changes_.back());
  changes_.pop_back();
  change->Undo(shapes);
  return true;
}

}  // namespace dodori
