/*
 * Stores a finished capture under the data folder and words the line that announces it. The name
 * comes from the time the caller passes, so pictures of the same millisecond are told apart by a
 * counter before anything is written.
 */
#include "CapturedPicture.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include "HostCalls.h"

namespace dodori {

namespace {
constexpr int kMaxSameNameTries = 1000;
}

std::optional<QString> SaveCapturedPicture(const QImage& picture, const QString& dataDir, const QDateTime& now,
                                           std::string* error) {
  const auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (picture.isNull()) return fail("no picture");
  const QString folder = QDir(dataDir).filePath(QStringLiteral("capture"));
  if (!QDir().mkpath(folder)) return fail("cannot create the folder " + folder.toStdString());
  const QString stem = QStringLiteral("capture-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
  QString path = QDir(folder).filePath(stem + QStringLiteral(".png"));
  // The bare name is tried first, then the same name with -2, -3 and so on up to -1000. When that
  // one is taken as well, n reaches 1001 and the save is refused.
  for (int n = 2; QFileInfo::exists(path); ++n) {
    if (n > kMaxSameNameTries) return fail("no free file name in " + folder.toStdString());
    path = QDir(folder).filePath(stem + QStringLiteral("-%1.png").arg(n));
  }
  QImageWriter writer(path, "png");
  if (!writer.write(picture))
    return fail("cannot write " + path.toStdString() + ": " + writer.errorString().toStdString());
  return path;
}

std::string CapturedLine(const QString& path, QSize size) {
  return "captured " + EscapeRowText(path) + " " + std::to_string(size.width()) + "x" + std::to_string(size.height());
}

}  // namespace dodori
