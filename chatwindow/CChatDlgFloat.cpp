// The floating copy of the chat window: opening and closing it (F10, button
// 212 in either window), the state it starts with, and dragging it by hand.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QWindow>

#include "CChatDlg.h"
#include "CEditEx.h"
#include "CListBoxEx.h"
#include "FloatPosition.h"

namespace dodori {

namespace {

// Every screen's rectangle on the desktop, the primary's first.
QList<QRect> ScreenRects() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  QList<QRect> rects;
  if (primary) rects.push_back(primary->geometry());
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen != primary) rects.push_back(screen->geometry());
  return rects;
}

}  // namespace

void CChatDlg::ToggleFloat() {
  if (!m_isMain) return;
  if (m_floatCopy) {
    CloseFloatingCopy(true);
    return;
  }
  // A top-level window of its own (caption and sizing border), not a child of the control.
  m_floatCopy.reset(new CChatDlg(*this, FloatingTag{}));
  CChatDlg& copy = *m_floatCopy;
  // It belongs to the control: left open, it must not keep the application running
  // once the host's own windows are closed.
  copy.setAttribute(Qt::WA_QuitOnClose, false);
  // Saved and restored as the window's own rectangle: the window manager's frame
  // is only known once shown, and counting it would grow the window at every reopening.
  copy.setGeometry(RestorePosition(m_settingsPath, ScreenRects()));
  copy.show();
  // Limits for the user's resizing, kept by the window system: a widget's own
  // limits would bend the rectangle restored from setting.ini, which is taken as restored.
  copy.UpdateResizeLimits();
  copy.setWindowTitle(QStringLiteral("直播聊天室"));
  m_float->setText(QStringLiteral("关闭浮窗"));
  copy.m_float->setText(QStringLiteral("F10关闭"));
  m_other = &copy;
  CopyStateToFloat();
}

void CChatDlg::UpdateResizeLimits() {
  QWindow* window = windowHandle();
  if (m_isMain || !window) return;
  const ResizeLimits limits = NarrowResizeLimits({window->minimumSize(), window->maximumSize()}, size());
  if (window->minimumSize() != limits.min) window->setMinimumSize(limits.min);
  if (window->maximumSize() != limits.max) window->setMaximumSize(limits.max);
}

void CChatDlg::CopyStateToFloat() {
  CChatDlg& copy = *m_other;
  // The copy's lists show the shared rows, each measured for the copy's own width.
  copy.m_listAll->ShareRows(m_state->AllRows());
  copy.m_listFeatured->ShareRows(m_state->FeaturedRows());

  for (int id : {ChatId::kSend, ChatId::kTabAll, ChatId::kTabFeatured, ChatId::kTabRollCall, ChatId::kQuestion,
                 ChatId::kFloat, ChatId::kMuteAll, ChatId::kForbidPicture, ChatId::kForbidAudio,
                 ChatId::kInvisibleLabel, ChatId::kInvisiblePicture, ChatId::kInvisibleAudio,
                 ChatId::kInvisibleText}) {
    copy.m_controls[id]->setVisible(m_controls[id]->isVisibleTo(this));
    copy.m_controls[id]->setEnabled(m_controls[id]->isEnabled());
  }

  // What is the copy's own starts as the main window's.
  copy.m_rollCallText = m_rollCallText;
  copy.m_tab = m_tab;
  copy.m_countdown->setText(m_countdown->text());
  // The pictures so far; later ones reach only the main window's list.
  copy.m_pictureItems = m_state->Pictures();

  copy.ShowValues();
  copy.m_edit->SetText(m_edit->Text());
  if (!m_rollCallText.isEmpty()) copy.m_rollCall->setPlainText(m_rollCallText);
  copy.LayoutTabs();
  copy.ShowTab();
  copy.m_listAll->SetOwnId(m_state->UserId());
  copy.m_listFeatured->SetOwnId(m_state->UserId());
}

void CChatDlg::CloseFloatingCopy(bool savePosition) {
  if (!m_floatCopy) return;
  m_float->setText(QStringLiteral("聊天浮窗"));
  if (savePosition) SavePosition(m_settingsPath, m_floatCopy->geometry());
  if (m_floatCopy->m_modalDepth > 0) {
    // F10 or Close from inside the copy's own message box or menu: destroying the
    // copy now would destroy the box under its running loop. It goes out of sight
    // now and is destroyed once the box has returned.
    m_floatCopy->hide();
    m_closedCopies.push_back(std::move(m_floatCopy));
  }
  m_floatCopy.reset();
  m_other = nullptr;
}

CChatDlg::ModalScope::ModalScope(CChatDlg* window) : window_(window) {
  if (window_) ++window_->m_modalDepth;
}

CChatDlg::ModalScope::~ModalScope() {
  if (!window_ || --window_->m_modalDepth > 0 || window_->m_isMain || !window_->m_other) return;
  CChatDlg* main = window_->m_other;
  CChatDlg* copy = window_;
  // Queued, so that the copy's own handler has returned before it is destroyed.
  QMetaObject::invokeMethod(
      main,
      [main, copy] {
        auto& closed = main->m_closedCopies;
        for (auto it = closed.begin(); it != closed.end(); ++it) {
          if (it->get() == copy && copy->m_modalDepth == 0) {
            closed.erase(it);
            return;
          }
        }
      },
      Qt::QueuedConnection);
}

void CChatDlg::CloseFloatingCopyLater(CChatDlg* copy) {
  if (!m_isMain) return;
  // The copy must not be destroyed inside its own click or close event. By the
  // time this runs F10 may have closed it already: then there is nothing to toggle.
  QPointer<CChatDlg> asked(copy);
  QMetaObject::invokeMethod(
      this,
      [this, asked] {
        if (asked && m_floatCopy.get() == asked.data()) ToggleFloat();
      },
      Qt::QueuedConnection);
}

void CChatDlg::closeEvent(QCloseEvent* event) {
  // Closing the floating copy from its title bar is the same as F10. The close is
  // agreed to, because the application's quit asks every window and a refusal stops it.
  if (!m_isMain && m_other) {
    event->accept();
    m_other->CloseFloatingCopyLater(this);
    return;
  }
  QWidget::closeEvent(event);
}

// Enter that no control of the copy took. The main window's Enter is the
// control's, which sees it before any control of the window does.
void CChatDlg::keyPressEvent(QKeyEvent* event) {
  if (!m_isMain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    OnEnter(focusWidget());
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The floating copy moves when dragged by any point that no control covers
// (the controls take their own presses).
void CChatDlg::mousePressEvent(QMouseEvent* event) {
  m_dragOffset.reset();
  if (!m_isMain && event->button() == Qt::LeftButton) {
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    return;
  }
  QWidget::mousePressEvent(event);
}

void CChatDlg::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragOffset && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - *m_dragOffset);
    return;
  }
  QWidget::mouseMoveEvent(event);
}

}  // namespace dodori
