#pragma once
// Picture thumbnails decoded once per file version and size, instead of at every
// paint. Pictures come from other participants: decoding is bounded.

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>

namespace dodori {

class ThumbnailCache {
public:
  // Keeps decoded thumbnails up to maxBytes; refuses pictures whose decoding
  // would take more than allocationLimitMb.
  explicit ThumbnailCache(qint64 maxBytes = 32 << 20, int allocationLimitMb = 64);

  // The picture at `path` stretched to `size`, smooth; a null image when the file
  // is missing or cannot be read. A file that changes (a download arriving) is read again.
  QImage Get(const QString& path, QSize size);

  int Decodes() const { return decodes_; }

private:
  struct Entry {
    QImage image;
    QDateTime modified;
    qint64 fileSize = -1;
    uint64_t lastUse = 0;
  };
  QImage Decode(const QString& path, QSize size) const;
  void Evict();

  qint64 maxBytes_;
  int allocationLimitMb_;
  qint64 bytes_ = 0;
  uint64_t clock_ = 0;
  int decodes_ = 0;
  QHash<QString, Entry> entries_;
};

}  // namespace dodori
