/*
 * Holds one off-screen image together with its size and a flag for decoded pictures. Replacing the
 * image goes through Reset() first, so a null or failing input leaves an empty surface, not stale
 * pixels under a wrong size. Callers size or attach, paint through Image(), close that painter and
 * then blit; an empty surface blits nothing.
 */
#include "BitmapSurface.h"

#include <QPainter>
#include <QWidget>

namespace dodori {

void BitmapSurface::Reset() {
  width_ = height_ = -1;
  image_ = QImage();
  decoded_ = false;
}

bool BitmapSurface::EnsureSize(const QWidget* window) {
  if (window == nullptr) {
    Reset();
    return false;
  }
  return EnsureSize(window->size());
}

bool BitmapSurface::EnsureSize(QSize size) {
  // A decoded picture is not reused even at the right size, since it may carry alpha. The old
  // pixels stay on this path; only a new image starts black.
  if (!decoded_ && width_ == size.width() && height_ == size.height() && !image_.isNull()) return true;
  Reset();
  if (size.width() <= 0 || size.height() <= 0) return false;
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull()) return false;  // too large to allocate
  image.fill(0xff000000u);
  image_ = std::move(image);
  width_ = size.width();
  height_ = size.height();
  return true;
}

void BitmapSurface::Attach(QImage bitmap) {
  // QImage copies share their pixels, so equal addresses mean this image is already held.
  if (!decoded_ && !image_.isNull() && bitmap.constBits() == image_.constBits()) return;
  Reset();
  if (bitmap.isNull()) return;
  image_ = bitmap.format() == QImage::Format_RGB32 ? std::move(bitmap) : bitmap.convertToFormat(QImage::Format_RGB32);
  width_ = image_.width();
  height_ = image_.height();
}

void BitmapSurface::AttachDecoded(QImage picture) {
  Reset();
  if (picture.isNull()) return;
  image_ = std::move(picture);
  width_ = image_.width();
  height_ = image_.height();
  decoded_ = true;
}

QImage BitmapSurface::Detach() {
  // The move leaves the size and flag behind, so Reset() has to follow.
  QImage out = std::move(image_);
  Reset();
  return out;
}

void BitmapSurface::Blit(QPainter& target, int tx, int ty, int sx, int sy, int width, int height) const {
  if (image_.isNull() || width <= 0 || height <= 0) return;
  // A bitmap (RGB32, opaque) covers what it is drawn on; a decoded picture
  // keeps its alpha.
  target.drawImage(QRect(tx, ty, width, height), image_, QRect(sx, sy, width, height));
}

void BitmapSurface::Blit(QPainter& target, QPoint source, const QRect& targetRect) const {
  Blit(target, targetRect.x(), targetRect.y(), source.x(), source.y(), targetRect.width(), targetRect.height());
}

}  // namespace dodori
