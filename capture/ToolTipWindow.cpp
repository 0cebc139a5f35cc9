/*
 * Shows a short text in a bordered box that sizes itself. Changes of text or font only mark the
 * layout as outdated; the next paint measures, resizes and tells the owner, whose move then leads
 * to no new measurement.
 */
#include "ToolTipWindow.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace dodori {

QPoint FollowCursorPosition(QPoint pointer, QSize tip, QSize screen) {
  int x = pointer.x() + 40;
  // On a screen 1920 wide, a 200 px tip at pointer x 1700 would end at 1940, so x becomes 1700 -
  // 200 - 40 = 1460.
  if (x + tip.width() > screen.width()) x = pointer.x() - tip.width() - 40;
  int y = pointer.y() + 40;
  if (y + tip.height() > screen.height()) y = pointer.y() - tip.height() - 40;
  return {x, y};
}

QSize ToolTipSizeFor(const QString& text, int fontHeight) {
  const QFontMetrics metrics(ToolTextFont(fontHeight));
  // Without word wrap the small rectangle only anchors the text and does not limit its width. The
  // 10 px added below make the 5 px margins used in Paint.
  const QRect measured = metrics.boundingRect(QRect(0, 0, 10, 10), Qt::AlignLeft | Qt::AlignTop, text);
  return {measured.width() + 10, measured.height() + 10};
}

// Closes the window while text_ and surface_, which Paint uses, still exist.
CToolTipWindow::~CToolTipWindow() { CloseWindow(); }

void CToolTipWindow::SetText(std::optional<QString> text) {
  if (text) {
    layout_valid_ = *text == text_;
    text_ = std::move(*text);
  } else {
    text_.clear();
  }
  QWidget* window = Window();
  if (window == nullptr) return;
  if (window->isHidden()) {
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
  }
  window->update();
}

void CToolTipWindow::FollowCursor() {
  QWidget* window = Window();
  if (window == nullptr) return;
  QScreen* screen = QGuiApplication::primaryScreen();
  const QSize screenSize = screen != nullptr ? screen->geometry().size() : QSize();
  MoveWindowTo(FollowCursorPosition(QCursor::pos(), window->size(), screenSize));
  if (window->isHidden()) {
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
  }
}

void CToolTipWindow::SetFontHeight(int height) {
  font_height_ = height;
  layout_valid_ = false;
}

bool CToolTipWindow::WindowProc(QWidget* window, QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
      Paint(window);
      return true;
    default:
      return DefaultProc(window, event);
  }
}

void CToolTipWindow::Measure(QWidget* window) {
  ResizeWindow(ToolTipSizeFor(text_, font_height_));
  layout_valid_ = true;
  QWidget* owner = window->isWindow() ? window->parentWidget() : window->parentWidget();
  // Posted rather than sent, so the owner moves the tip only after this paint has ended.
  PostRelayout(owner, this);
}

void CToolTipWindow::Paint(QWidget* window) {
  // A resize asked for here takes effect after this paint; the next paint
  // draws at the new size.
  if (!layout_valid_) Measure(window);
  if (!surface_.EnsureSize(window)) return;
  {
    QPainter painter(&surface_.Image());
    const QRect client(0, 0, surface_.Width(), surface_.Height());
    painter.fillRect(client, QColor::fromRgb(kBackground));
    painter.setPen(QColor::fromRgb(kTextColour));
    // The outline extends one pixel past the rectangle's size; taking 1 off keeps the right and
    // bottom borders visible.
    painter.drawRect(client.adjusted(0, 0, -1, -1));
    painter.setFont(ToolTextFont(font_height_));
    painter.drawText(QRect(5, 5, client.width(), client.height()), Qt::AlignLeft | Qt::AlignTop, text_);
  }
  PaintToWindow(window, surface_);
}

}  // namespace dodori
