/*
 * Counts nested loops in modal_depth_; when a non-embedded window's count returns to zero, its
 * counterpart's keeper, if any, is told.
 */
#include "ModalScope.h"

#include "CChatDlg.h"
#include "FloatingCopyKeeper.h"

namespace dodori {

ModalScope::ModalScope(CChatDlg* window) : window_(window) {
  if (window_) ++window_->modal_depth_;
}

ModalScope::~ModalScope() {
  if (!window_ || --window_->modal_depth_ > 0 || window_->embedded_ || !window_->other_) return;
  if (FloatingCopyKeeper* copies = window_->other_->copies_.get()) copies->LoopEnded(window_);
}

}  // namespace dodori
