/*
 * Paints the two voice clip icons once, on first request, and hands out copies that share the same
 * pixels.
 */
#include "VoiceIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace dodori {

namespace {
QImage Draw(bool playing) {
  QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(68, 68, 68));
  // The 1 px margin leaves room for the smoothed edge.
  p.drawEllipse(QRectF(1, 1, 30, 30));
  p.setBrush(Qt::white);
  if (playing) {
    // Bars at 10 to 14 and 18 to 22 lie evenly about the centre, x = 16.
    p.drawRoundedRect(QRectF(10, 9, 4, 14), 1, 1);
    p.drawRoundedRect(QRectF(18, 9, 4, 14), 1, 1);
  } else {
    QPainterPath tri;
    // The corners average to about (16.2, 16), so the triangle looks centred in the disc.
    tri.moveTo(12.5, 8.5);
    tri.lineTo(23.5, 16);
    tri.lineTo(12.5, 23.5);
    tri.closeSubpath();
    p.drawPath(tri);
  }
  return img;
}
}  // namespace

QImage VoiceIcon(int id) {
  static const QImage idle = Draw(false);
  static const QImage playing = Draw(true);
  if (id == kIconVoiceIdle) return idle;
  if (id == kIconVoicePlaying) return playing;
  return {};
}

}  // namespace dodori
