#include "FloatingCopyKeeper.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "FloatPosition.h"
#include "FloatingChatDlg.h"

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

FloatingCopyKeeper::FloatingCopyKeeper(CChatDlg& embedded) : embedded_(embedded) {}

FloatingCopyKeeper::~FloatingCopyKeeper() = default;

FloatingChatDlg& FloatingCopyKeeper::Open() {
  // A top-level window of its own (caption and sizing border), not a child of the control.
  copy_ = std::make_unique<FloatingChatDlg>(embedded_);
  FloatingChatDlg& copy = *copy_;
  // It belongs to the control: left open, it must not keep the application running
  // once the host's own windows are closed.
  copy.setAttribute(Qt::WA_QuitOnClose, false);
  // Saved and restored as the window's own rectangle: the window manager's frame
  // is only known once shown, and counting it would grow the window at every reopening.
  copy.setGeometry(RestorePosition(embedded_.Session().SettingsPath(), ScreenRects()));
  copy.show();
  copy.UpdateResizeLimits();
  copy.setWindowTitle(QStringLiteral("直播聊天室"));
  return copy;
}

void FloatingCopyKeeper::Close(bool save_position) {
  if (!copy_) return;
  if (save_position) SavePosition(embedded_.Session().SettingsPath(), copy_->geometry());
  if (copy_->modal_depth_ > 0) {
    // F10 or Close from inside the copy's own message box or menu: destroying the
    // copy now would destroy the box under its running loop. It goes out of sight
    // now and is destroyed once the box has returned.
    copy_->hide();
    closed_.push_back(std::move(copy_));
  }
  copy_.reset();
}

void FloatingCopyKeeper::LoopEnded(CChatDlg* copy) {
  // Queued, so that the copy's own handler has returned before it is destroyed.
  QMetaObject::invokeMethod(
      &embedded_,
      [this, copy] {
        for (auto it = closed_.begin(); it != closed_.end(); ++it) {
          if (it->get() == copy && copy->modal_depth_ == 0) {
            closed_.erase(it);
            return;
          }
        }
      },
      Qt::QueuedConnection);
}

void FloatingCopyKeeper::CloseLater(CChatDlg* copy) {
  // The copy must not be destroyed inside its own click or close event. By the
  // time this runs F10 may have closed it already: then there is nothing to toggle.
  QPointer<CChatDlg> asked(copy);
  QMetaObject::invokeMethod(
      &embedded_,
      [this, asked] {
        if (asked && copy_.get() == asked.data()) embedded_.ToggleFloat();
      },
      Qt::QueuedConnection);
}

}  // namespace dodori
