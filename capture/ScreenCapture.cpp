#include "ScreenCapture.h"

#include <algorithm>

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace dodori {

QRect ScreenPart(const Edges& edges, const QSize& screen) {
  // Only comparisons until the edges lie on the screen: a width taken first
  // could overflow for edges far apart.
  const int left = std::max(edges.left, 0);
  const int top = std::max(edges.top, 0);
  const int right = std::min(edges.right, screen.width());
  const int bottom = std::min(edges.bottom, screen.height());
  if (right <= left || bottom <= top) return {};
  return QRect(left, top, right - left, bottom - top);
}

QRect ClampToDesktop(const QRect& rect, const QSize& desktop) {
  if (rect.isEmpty()) return {};
  return ScreenPart(Edges{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()}, desktop);
}

QImage CaptureScreenRect(const QRect& rect) {
  if (rect.isEmpty()) return {};
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const QRect clamped = ClampToDesktop(rect, screen->geometry().size());
  if (clamped.isEmpty()) return {};
  // Qt reads logical coordinates and hands back physical pixels on a scaled
  // display; the picture is brought back to the logical size.
  QImage image = screen->grabWindow(0, clamped.x(), clamped.y(), clamped.width(), clamped.height()).toImage();
  if (image.isNull()) return {};
  if (image.size() != clamped.size())
    image = image.scaled(clamped.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // With a ratio above 1 Qt would draw the image smaller than its pixel size.
  image.setDevicePixelRatio(1.0);
  return image.convertToFormat(QImage::Format_RGB32);
}

void DrawDimmed(QPainter& target, int targetWidth, int targetHeight, const QImage& source, int x, int y, int width,
                int height, double opacity) {
  if (source.isNull() || targetWidth <= 0 || targetHeight <= 0 || width <= 0 || height <= 0) return;
  const qreal before = target.opacity();
  target.setOpacity(opacity);
  target.drawImage(QRect(0, 0, targetWidth, targetHeight), source, QRect(x, y, width, height));
  target.setOpacity(before);
}

}  // namespace dodori
