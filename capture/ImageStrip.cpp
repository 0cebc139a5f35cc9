#include "ImageStrip.h"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

namespace dodori {

namespace {

QString& FolderOverride() {
  static QString folder;
  return folder;
}

// The folder of the file (shared library or executable) that holds this code.
QString ModuleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

// Where the skins are looked for, in order, by code in a module (program or
// library) in `moduleFolder`.
QStringList SkinFolderCandidates(const QString& moduleFolder) {
  QStringList folders;
  if (!moduleFolder.isEmpty()) {
    // Installed, the code sits in the program (bin/) or in the control
    // library (lib/); either way the data folder is found from there, so that
    // an installed tree can be moved as a whole.
    for (const char* relative : {DODORI_SKINS_FROM_BINDIR, DODORI_SKINS_FROM_LIBDIR}) {
      // An absolute data folder (set so at configure time) is taken as it is.
      const QString folder = QDir::cleanPath(QDir(moduleFolder).filePath(QString::fromUtf8(relative)));
      if (!folders.contains(folder)) folders << folder;
    }
  }
  // Programs run in the build tree read the skins from the sources.
  folders << QStringLiteral(DODORI_SOURCE_RESOURCES);
  return folders;
}

const QString& DefaultFolder() {
  static const QString folder = FindSkinFolder(ModuleFolder());
  return folder;
}

// Skins are small; a file claiming more is refused before it is decoded.
constexpr int kMaxSkinSide = 4096;

}  // namespace

QString FindSkinFolder(const QString& moduleFolder) {
  const QStringList folders = SkinFolderCandidates(moduleFolder);
  for (const QString& f : folders)
    if (QFileInfo::exists(f + QStringLiteral("/screen/main.png"))) return f;
  return folders.front();
}

QString SkinFolder() { return FolderOverride().isEmpty() ? DefaultFolder() : FolderOverride(); }

void SetSkinFolder(const QString& folder) { FolderOverride() = folder; }

QString SkinPath(const QString& relativePath) { return SkinFolder() + QLatin1Char('/') + relativePath; }

bool ImageStrip::Load(const QString& relativePath, int columns, int width, int height, int rows) {
  QImageReader reader(SkinPath(relativePath));
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxSkinSide || size.height() > kMaxSkinSide) {
    *this = ImageStrip();
    return false;
  }
  return Load(reader.read(), columns, width, height, rows);
}

bool ImageStrip::Load(const QImage& image, int columns, int width, int height, int rows) {
  *this = ImageStrip();
  if (image.isNull() || columns < 1 || rows < 1) return false;
  image_ = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  width_ = width < 1 ? image.width() : width;
  height_ = width < 1 ? image.height() : height;
  columns_ = columns;
  rows_ = rows;
  return true;
}

void ImageStrip::DrawCell(QPainter& painter, int x, int y, int column, int row) const {
  if (image_.isNull() || column < 0 || column >= columns_ || row < 0 || row >= rows_) return;
  const int w = CellWidth(), h = CellHeight();
  painter.drawImage(QPoint(x, y), image_, QRect(column * w, row * h, w, h));
}

void ImageStrip::DrawWhole(QPainter& painter, int x, int y) const {
  if (!image_.isNull()) painter.drawImage(QPoint(x, y), image_, QRect(0, 0, width_, height_));
}

}  // namespace dodori
