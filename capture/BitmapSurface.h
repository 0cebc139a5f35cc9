// An off-screen bitmap that a tool window composes into before copying the
// result to its window in one step (no flicker).
//
// A surface is empty (Width() == Height() == -1) or holds one 32-bit image:
// RGB32 (zero-filled: black) when made by EnsureSize or Attach, or a decoded
// picture with its alpha when made by AttachDecoded. Painting into it: open a
// QPainter on Image(); close that painter before blitting the surface.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

class QPainter;
class QWidget;

namespace dodori {

class BitmapSurface {
public:
  BitmapSurface() = default;

  // Empties the surface: width = height = -1, no image.
  void Reset();
  // Releases the image (same as Reset: the image is the only resource).
  void Release() { Reset(); }

  // Makes the surface the size of the window's client area: unchanged when it
  // already has that size, otherwise a new black RGB32 image. False for no
  // window, an empty client area or an image that cannot be allocated (the
  // surface is then empty).
  bool EnsureSize(const QWidget* window);
  // The same for an explicit size.
  bool EnsureSize(QSize size);
  // Takes the image (any format is converted to RGB32). Attaching the image the
  // surface already holds does nothing. A null image empties the surface.
  void Attach(QImage bitmap);
  // Takes a decoded picture that keeps its per-pixel alpha when blitted.
  void AttachDecoded(QImage picture);
  // Hands the image out; the surface is empty afterwards.
  QImage Detach();

  // Copies width x height pixels from (sx, sy) to (tx, ty) of the painter's
  // device; a decoded picture is drawn with its alpha, a bitmap copied as is.
  void Blit(QPainter& target, int tx, int ty, int sx, int sy, int width, int height) const;
  // Copies the source rectangle starting at source, of the target's size, to target.
  void Blit(QPainter& target, QPoint source, const QRect& target_rect) const;

  int Width() const { return width_; }
  int Height() const { return height_; }
  QSize Size() const { return {width_, height_}; }
  bool IsEmpty() const { return width_ < 0; }
  // True when the picture came from AttachDecoded.
  bool IsDecoded() const { return decoded_; }
  QImage& Image() { return image_; }
  const QImage& Image() const { return image_; }

private:
  int width_ = -1;
  int height_ = -1;
  QImage image_;
  bool decoded_ = false;
};

}  // namespace dodori
