/*
 * Serves thumbnails from a map keyed by path and size, decoding only on a miss or when the file's
 * time or length has changed. Get looks at the file on disk at each lookup, Decode turns it into
 * an image or a problem, and Evict then drops the least recently used entries. bytes_ must equal
 * the summed image sizes in entries_, so each insertion and removal adjusts it.
 */
#include "ThumbnailCache.h"

#include <QFileInfo>
#include <QImageReader>

namespace dodori {

ThumbnailCache::ThumbnailCache(qint64 maxBytes, int allocationLimitMb)
    : max_bytes_(maxBytes), allocation_limit_mb_(allocationLimitMb) {}

Thumbnail ThumbnailCache::Decode(const QString& path, QSize size) const {
  QImageReader reader(path);
  Thumbnail t;
  t.problem = PrepareReader(reader);
  if (t.problem != PictureProblem::kNone) return t;
  const QSize full = PictureDecodeSize(reader);
  // Counted at four bytes a pixel: a limit of 64 admits 4096 x 4096 (67108864 bytes, exactly 64 <<
  // 20) and refuses 4097 x 4096.
  if (full.isValid() && int64_t(full.width()) * full.height() * 4 > (int64_t(allocation_limit_mb_) << 20)) {
    t.problem = PictureProblem::kTooLarge;
    return t;
  }
  reader.setAllocationLimit(allocation_limit_mb_);
  reader.setScaledSize(size);  // the reader scales smoothly, or decodes at the smaller size directly
  QImage image = reader.read();
  if (image.isNull()) {
    t.problem = PictureProblem::kDamaged;
    NoteDamagedPicture(path);
    return t;
  }
  if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  t.image = std::move(image);
  return t;
}

Thumbnail ThumbnailCache::Get(const QString& path, QSize size) {
  if (path.isEmpty() || size.isEmpty()) return {};
  const QFileInfo info(path);
  const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
  const qint64 fileSize = info.exists() ? info.size() : -1;
  const QString key =
      path + QLatin1Char('\n') + QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
  auto it = entries_.find(key);
  if (it != entries_.end() && it->modified == modified && it->fileSize == fileSize) {
    it->lastUse = ++clock_;
    return it->thumb;
  }
  if (it != entries_.end()) {
    bytes_ -= it->thumb.image.sizeInBytes();
    entries_.erase(it);
  }
  // A missing file is cached too, with length -1 and the default kMissing; once the file appears
  // its length differs and it is decoded.
  Entry e;
  if (fileSize >= 0) {
    e.thumb = Decode(path, size);
    ++decodes_;
  }
  e.modified = modified;
  e.fileSize = fileSize;
  e.lastUse = ++clock_;
  bytes_ += e.thumb.image.sizeInBytes();
  const Thumbnail thumb = e.thumb;
  entries_.insert(key, std::move(e));
  Evict();
  return thumb;
}

// The last entry stays even when it alone exceeds the budget. The one just inserted has the
// highest lastUse, so this loop does not drop it.
void ThumbnailCache::Evict() {
  // Few entries fit in the budget, so a scan for the oldest is cheap enough.
  while (bytes_ > max_bytes_ && entries_.size() > 1) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->lastUse < oldest->lastUse) oldest = it;
    }
    bytes_ -= oldest->thumb.image.sizeInBytes();
    entries_.erase(oldest);
  }
}

}  // namespace dodori
