#include "PictureFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>

namespace dodori {

namespace {

// Files a decode found damaged. Their headers read well, so without this a
// header check would keep counting them as pictures; keyed by path and version.
class DamagedFiles {
public:
  void Add(const QFileInfo& file) {
    std::lock_guard lock(mutex_);
    // A bound on what a room's files can make us keep; forgetting only costs a decode.
    if (files_.size() >= 4096) files_.clear();
    files_.insert(Key(file));
  }
  bool Contains(const QFileInfo& file) const {
    std::lock_guard lock(mutex_);
    return files_.count(Key(file)) != 0;
  }

private:
  using Version = std::tuple<QString, qint64, qint64>;
  static Version Key(const QFileInfo& file) {
    return {file.absoluteFilePath(), file.size(), file.lastModified().toMSecsSinceEpoch()};
  }
  mutable std::mutex mutex_;
  std::set<Version> files_;
};

DamagedFiles& Damaged() {
  static DamagedFiles files;
  return files;
}

}  // namespace

QString PictureUnavailableText() { return QStringLiteral("图片无法显示"); }

QString PictureTooLargeText() { return QStringLiteral("图片太大，无法显示"); }

QString PictureProblemLine(PictureProblem problem) {
  return problem == PictureProblem::kTooLarge ? PictureTooLargeText() : PictureUnavailableText();
}

void NoteDamagedPicture(const QString& path) { Damaged().Add(QFileInfo(path)); }

QString PictureProblemText(PictureProblem problem) {
  switch (problem) {
    case PictureProblem::kNone:
      return {};
    case PictureProblem::kMissing:
      return QStringLiteral("missing");
    case PictureProblem::kNotAPicture:
      return QStringLiteral("not a picture");
    case PictureProblem::kTooLarge:
      return QStringLiteral("too large");
    case PictureProblem::kDamaged:
      return QStringLiteral("damaged");
  }
  return {};
}

namespace {

int64_t DecodedBytes(QSize size) { return int64_t(size.width()) * size.height() * 4; }

}  // namespace

std::optional<QSize> PictureDecodeSizeFor(QSize full, bool scales_in_pieces) {
  if (DecodedBytes(full) <= kMaxPictureBytes) return full;
  // Other readers decode the whole picture before they scale it.
  if (!scales_in_pieces) return std::nullopt;
  std::optional<QSize> within_bound;
  for (int step : {2, 4, 8}) {
    // Rounded down, so that the reader's own choice of step (the whole ratio) is this one.
    const QSize scaled(std::max(1, full.width() / step), std::max(1, full.height() / step));
    if (DecodedBytes(scaled) > kMaxPictureBytes) continue;
    if (std::max(scaled.width(), scaled.height()) <= kMaxScaledPictureSide) return scaled;
    // A panorama no step brings within the side is better shown large than refused.
    if (!within_bound) within_bound = scaled;
  }
  return within_bound;
}

bool IsSequentialJpeg(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  uchar start[2];
  if (file.read(reinterpret_cast<char*>(start), 2) != 2 || start[0] != 0xFF || start[1] != 0xD8) return false;
  // Segment by segment to the frame header, reading only each one's marker and length.
  for (int segments = 0; segments < 1024; ++segments) {
    uchar head[4];
    if (file.read(reinterpret_cast<char*>(head), 4) != 4 || head[0] != 0xFF) return false;
    const uchar marker = head[1];
    if (marker == 0xC0 || marker == 0xC1) return true;
    // Any other frame kind (progressive, lossless, arithmetic), or the scan without a frame.
    if ((marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) || marker == 0xDA)
      return false;
    const int length = (head[2] << 8) | head[3];
    if (length < 2 || !file.seek(file.pos() + length - 2)) return false;
  }
  return false;
}

QSize PictureDecodeSize(const QImageReader& reader) {
  return reader.scaledSize().isValid() ? reader.scaledSize() : reader.size();
}

PictureProblem PrepareReader(QImageReader& reader) {
  const QString path = reader.fileName();
  const QFileInfo file(path);
  if (path.isEmpty() || !file.isFile()) return PictureProblem::kMissing;
  if (Damaged().Contains(file)) return PictureProblem::kDamaged;
  // Qt's own limit is in whole megabytes and can be changed from the environment;
  // the size check below is ours, the limit a second guard for formats without a header size.
  reader.setAllocationLimit(int(kMaxPictureBytes / (1024 * 1024)));
  if (!reader.canRead()) return PictureProblem::kNotAPicture;
  const QSize size = reader.size();
  if (size.isValid()) {
    if (size.isEmpty()) return PictureProblem::kDamaged;
    // The file's frame header is read only for a picture that must be scaled.
    const bool fits = DecodedBytes(size) <= kMaxPictureBytes;
    const std::optional<QSize> decoded =
        PictureDecodeSizeFor(size, !fits && reader.format() == "jpeg" && IsSequentialJpeg(path));
    if (!decoded) return PictureProblem::kTooLarge;
    if (*decoded != size) reader.setScaledSize(*decoded);
  }
  return PictureProblem::kNone;
}

PictureProblem CheckPicture(const QString& path) {
  QImageReader reader(path);
  return PrepareReader(reader);
}

std::optional<QImage> LoadPicture(const QString& path, PictureProblem* why) {
  PictureProblem ignored;
  PictureProblem& problem = why ? *why : ignored;
  QImageReader reader(path);
  problem = PrepareReader(reader);
  if (problem != PictureProblem::kNone) return std::nullopt;
  QImage picture;
  if (!reader.read(&picture) || picture.isNull()) {
    problem = PictureProblem::kDamaged;
    NoteDamagedPicture(path);
    return std::nullopt;
  }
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
