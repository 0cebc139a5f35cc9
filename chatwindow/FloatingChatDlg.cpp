#include "FloatingChatDlg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTextEdit>
#include <QWindow>

#include "CEditEx.h"
#include "CListBoxEx.h"
#include "FloatPosition.h"

namespace dodori {

FloatingChatDlg::FloatingChatDlg(CChatDlg& embedded) : CChatDlg(embedded, FloatingTag{}) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(190, 210, 240));
  setPalette(palette);
}

void FloatingChatDlg::UpdateResizeLimits() {
  QWindow* window = windowHandle();
  if (!window) return;
  const ResizeLimits limits = NarrowResizeLimits({window->minimumSize(), window->maximumSize()}, size());
  if (window->minimumSize() != limits.min) window->setMinimumSize(limits.min);
  if (window->maximumSize() != limits.max) window->setMaximumSize(limits.max);
}

void FloatingChatDlg::resizeEvent(QResizeEvent* event) {
  CChatDlg::resizeEvent(event);
  UpdateResizeLimits();
}

void FloatingChatDlg::closeEvent(QCloseEvent* event) {
  // Closing from the title bar is the same as F10. The close is agreed to,
  // because the application's quit asks every window and a refusal stops it.
  if (CChatDlg* embedded = Other()) {
    event->accept();
    embedded->CloseFloatingCopyLater(this);
    return;
  }
  CChatDlg::closeEvent(event);
}

// Enter that no control of the copy took. The embedded window's Enter is the
// control's, which sees it before any control of the window does.
void FloatingChatDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OnEnter(focusWidget());
    event->accept();
    return;
  }
  CChatDlg::keyPressEvent(event);
}

// The copy moves when dragged by any point that no control covers (the controls
// take their own presses).
void FloatingChatDlg::mousePressEvent(QMouseEvent* event) {
  drag_offset_.reset();
  if (event->button() == Qt::LeftButton) {
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    return;
  }
  CChatDlg::mousePressEvent(event);
}

void FloatingChatDlg::mouseMoveEvent(QMouseEvent* event) {
  if (drag_offset_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - *drag_offset_);
    return;
  }
  CChatDlg::mouseMoveEvent(event);
}

void FloatingChatDlg::StartAs(const CChatDlg& embedded) {
  // The copy's lists show the shared rows, each measured for the copy's own width.
  ui_.list_all->ShareRows(session_.State().AllRows());
  ui_.list_featured->ShareRows(session_.State().FeaturedRows());

  for (int id : {ChatId::kSend, ChatId::kTabAll, ChatId::kTabFeatured, ChatId::kTabRollCall, ChatId::kQuestion,
                 ChatId::kFloat, ChatId::kMuteAll, ChatId::kForbidPicture, ChatId::kForbidAudio,
                 ChatId::kInvisibleLabel, ChatId::kInvisiblePicture, ChatId::kInvisibleAudio, ChatId::kInvisibleText}) {
    ui_.Control(id)->setVisible(embedded.ui_.Control(id)->isVisibleTo(&embedded));
    ui_.Control(id)->setEnabled(embedded.ui_.Control(id)->isEnabled());
  }

  // What is the copy's own starts as the embedded window's.
  roll_call_text_ = embedded.roll_call_text_;
  tab_ = embedded.tab_;
  ui_.countdown->setText(embedded.ui_.countdown->text());
  // The pictures so far; later ones reach only the embedded window's navigation.
  picture_items_ = session_.State().Pictures();

  ui_.ShowSwitches(State().Switches());
  ui_.edit->SetText(embedded.ui_.edit->Text());
  if (!embedded.roll_call_text_.isEmpty()) ui_.roll_call->setPlainText(embedded.roll_call_text_);
  LayoutTabs();
  ShowTab();
  ui_.list_all->SetOwnId(session_.State().UserId());
  ui_.list_featured->SetOwnId(session_.State().UserId());
}

}  // namespace dodori
