/*
 * Serves scaled pictures from memory, decoding again only when the file's time or length differs
 * from what was recorded. A lookup checks the file, returns a matching entry or replaces a stale
 * one, then trims the cache to its byte budget. A counter stamped on each use gives the order in
 * which entries are dropped.
 */
#include "ThumbnailCache.h"

#include <QFileInfo>
#include <QImageReader>

namespace dodori {

ThumbnailCache::ThumbnailCache(qint64 maxBytes, int allocationLimitMb)
    : maxBytes_(maxBytes), allocationLimitMb_(allocationLimitMb) {}

QImage ThumbnailCache::Decode(const QString& path, QSize size) const {
  QImageReader reader(path);
  reader.setAllocationLimit(allocationLimitMb_);
  reader.setScaledSize(size);  // the reader scales smoothly, or decodes at the smaller size directly
  QImage image = reader.read();
  if (image.isNull()) return {};
  // Covers an image that did not come back at exactly the requested size.
  if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image;
}

QImage ThumbnailCache::Get(const QString& path, QSize size) {
  if (path.isEmpty() || size.isEmpty()) return {};
  const QFileInfo info(path);
  const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
  // A missing file is recorded as length -1 with a null time, so its later arrival fails the match
  // below and triggers a decode.
  const qint64 fileSize = info.exists() ? info.size() : -1;
  const QString key = path + QLatin1Char('\n') + QString::number(size.width()) + QLatin1Char('x') +
                      QString::number(size.height());
  auto it = entries_.find(key);
  if (it != entries_.end() && it->modified == modified && it->fileSize == fileSize) {
    it->lastUse = ++clock_;
    return it->image;
  }
  // A stale entry gives back its bytes before it goes, or the running total would drift upwards.
  if (it != entries_.end()) {
    bytes_ -= it->image.sizeInBytes();
    entries_.erase(it);
  }
  Entry e;
  // A failed decode is stored as a null image of 0 bytes, so an unreadable file is not tried again
  // until it changes.
  if (fileSize >= 0) {
    e.image = Decode(path, size);
    ++decodes_;
  }
  e.modified = modified;
  e.fileSize = fileSize;
  e.lastUse = ++clock_;
  bytes_ += e.image.sizeInBytes();
  // Taken before the move empties the entry; QImage shares its pixels, so this copy is cheap.
  const QImage image = e.image;
  entries_.insert(key, std::move(e));
  Evict();
  return image;
}

// Drops the least recently used entries until the total fits. The last one stays even when it
// alone exceeds the budget, and the entry just inserted has the highest stamp, so it is not the
// one dropped.
void ThumbnailCache::Evict() {
  // Few entries fit in the budget, so a scan for the oldest is cheap enough.
  while (bytes_ > maxBytes_ && entries_.size() > 1) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->lastUse < oldest->lastUse) oldest = it;
    }
    bytes_ -= oldest->image.sizeInBytes();
    entries_.erase(oldest);
  }
}

}  // namespace dodori
