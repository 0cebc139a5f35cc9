#include "PictureFile.h"

#include <QImageReader>
#include <algorithm>
#include <cstring>

namespace dodori {

std::optional<QImage> LoadPicture(const QString& path) {
  QImageReader reader(path);
  // Qt's own limit is in whole megabytes and can be changed from the environment;
  // the size check below is ours, the limit a second guard for formats without a header size.
  reader.setAllocationLimit(int(kMaxPictureBytes / (1024 * 1024)));
  const QSize size = reader.size();
  if (size.isValid()) {
    const int64_t bytes = int64_t(size.width()) * size.height() * 4;
    if (size.isEmpty() || bytes > kMaxPictureBytes) return std::nullopt;
  }
  QImage picture;
  if (!reader.read(&picture) || picture.isNull()) return std::nullopt;
  return picture;
}

namespace {

// The source coordinates of new pixel (x, y) in a picture w x h before the turn.
struct Source {
  int x, y;
};
inline Source SourceOf(Turn turn, int x, int y, int w, int h) {
  return turn == Turn::Right ? Source{y, h - 1 - x} : Source{w - 1 - y, x};
}

bool MonoBit(const uchar* line, int x, bool lsbFirst) {
  const int shift = lsbFirst ? (x & 7) : 7 - (x & 7);
  return (line[x >> 3] >> shift) & 1;
}

void SetMonoBit(uchar* line, int x, bool lsbFirst, bool on) {
  const int shift = lsbFirst ? (x & 7) : 7 - (x & 7);
  const uchar mask = uchar(1u << shift);
  line[x >> 3] = on ? uchar(line[x >> 3] | mask) : uchar(line[x >> 3] & ~mask);
}

// Whole-byte pixels: each one is `bytes` long and moved as it is. In tiles, so
// that the column walk through the old picture stays within the cache.
template <int kBytes>
void MoveBytePixels(const QImage& from, QImage& to, Turn turn, int bytes) {
  const int w = from.width(), h = from.height();
  const size_t n = kBytes ? size_t(kBytes) : size_t(bytes);
  constexpr int kTile = 64;
  for (int ty = 0; ty < to.height(); ty += kTile)
    for (int tx = 0; tx < to.width(); tx += kTile)
      for (int y = ty; y < std::min(ty + kTile, to.height()); ++y) {
        uchar* out = to.scanLine(y);
        for (int x = tx; x < std::min(tx + kTile, to.width()); ++x) {
          const Source s = SourceOf(turn, x, y, w, h);
          std::memcpy(out + size_t(x) * n, from.constScanLine(s.y) + size_t(s.x) * n, n);
        }
      }
}

void MoveMonoPixels(const QImage& from, QImage& to, Turn turn) {
  const bool lsb = from.format() == QImage::Format_MonoLSB;
  const int w = from.width(), h = from.height();
  for (int y = 0; y < to.height(); ++y) {
    uchar* out = to.scanLine(y);
    for (int x = 0; x < to.width(); ++x) {
      const Source s = SourceOf(turn, x, y, w, h);
      SetMonoBit(out, x, lsb, MonoBit(from.constScanLine(s.y), s.x, lsb));
    }
  }
}

}  // namespace

QImage RotatePicture(const QImage& picture, Turn turn) {
  if (picture.isNull()) return {};
  QImage turned(picture.height(), picture.width(), picture.format());
  if (turned.isNull()) return {};
  if (picture.depth() <= 8) turned.setColorTable(picture.colorTable());
  // Each row through its own scanLine: the row pitch is the picture's, padding included.
  if (picture.depth() == 1) MoveMonoPixels(picture, turned, turn);
  else if (picture.depth() == 32) MoveBytePixels<4>(picture, turned, turn, 4);
  else MoveBytePixels<0>(picture, turned, turn, picture.depth() / 8);
  turned.setDotsPerMeterX(picture.dotsPerMeterY());
  turned.setDotsPerMeterY(picture.dotsPerMeterX());
  return turned;
}

}  // namespace dodori
