/*
 * Turns left-button events into Started, followed by Released or Cancelled, with holding_ telling
 * whether a press is still live. The caption changes only through ShowRecording.
 */
#include "HoldToTalkButton.h"

#include <QMouseEvent>
#include <algorithm>

namespace dodori {

HoldToTalkButton::HoldToTalkButton(QWidget* parent) : QPushButton(IdleText(), parent) {
  // Four characters in a column meant for two: a smaller face keeps them whole.
  QFont small = font();
  if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * 0.8);
  else small.setPixelSize(std::max(1, small.pixelSize() * 4 / 5));
  setFont(small);
  setAutoDefault(false);
}

QString HoldToTalkButton::IdleText() { return QStringLiteral("按住说话"); }

void HoldToTalkButton::ShowRecording(bool recording, int tenths) {
  // Integer division shows whole seconds: 19 tenths read 1秒, 20 read 2秒.
  setText(recording ? QStringLiteral("%1秒").arg(tenths / 10) : IdleText());
}

void HoldToTalkButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return QPushButton::mousePressEvent(event);
  holding_ = true;
  setDown(true);
  emit Started();
}

void HoldToTalkButton::mouseMoveEvent(QMouseEvent* event) {
  if (holding_ && !rect().contains(event->position().toPoint())) {
    // Cleared before the signal, so the release that follows outside the button finds no hold and
    // emits nothing.
    holding_ = false;
    setDown(false);
    emit Cancelled();
  }
}

void HoldToTalkButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !holding_) return;
  holding_ = false;
  setDown(false);
  emit Released();
}

}  // namespace dodori
