#pragma once
// Picture thumbnails decoded once per file version and size, instead of at every
// paint. Pictures come from other participants: decoding is bounded.

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>

#include "PictureFile.h"

namespace dodori {

// A row's thumbnail, or why there is none.
struct Thumbnail {
  QImage image;  // null unless problem is kNone
  PictureProblem problem = PictureProblem::kMissing;
};

class ThumbnailCache {
public:
  // Keeps decoded thumbnails up to maxBytes; refuses pictures whose decoding
  // would take more than allocationLimitMb (by default the viewer's own bound,
  // so that a thumbnail shows exactly when the viewer can show the picture).
  explicit ThumbnailCache(qint64 maxBytes = 32 << 20, int allocationLimitMb = int(kMaxPictureBytes >> 20));

  // The picture at `path` stretched to `size`, smooth, or the problem that stops
  // it (a missing file, a file that is no picture, ...). A file that changes (a
  // download arriving) is read again; an empty path or size gives kMissing.
  Thumbnail Get(const QString& path, QSize size);

  int Decodes() const { return decodes_; }

private:
  struct Entry {
    Thumbnail thumb;
    QDateTime modified;
    qint64 fileSize = -1;
    uint64_t lastUse = 0;
  };
  Thumbnail Decode(const QString& path, QSize size) const;
  void Evict();

  qint64 max_bytes_;
  int allocation_limit_mb_;
  qint64 bytes_ = 0;
  uint64_t clock_ = 0;
  int decodes_ = 0;
  QHash<QString, Entry> entries_;
};

}  // namespace dodori
