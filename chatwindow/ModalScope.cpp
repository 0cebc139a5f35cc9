#include "ModalScope.h"

#include "CChatDlg.h"
#include "FloatingCopyKeeper.h"

namespace dodori {

ModalScope::ModalScope(CChatDlg* window) : window_(window) {
  if (window_) ++window_->m_modalDepth;
}

ModalScope::~ModalScope() {
  if (!window_ || --window_->m_modalDepth > 0 || window_->m_embedded || !window_->m_other) return;
  if (FloatingCopyKeeper* copies = window_->m_other->m_copies.get()) copies->LoopEnded(window_);
}

}  // namespace dodori
