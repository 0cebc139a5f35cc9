/*
 * Builds the file name, writes the JPEG and reports the outcome to the host, and converts the
 * picture for the done handler.
 */
#include "CaptureSave.h"

#include <QImageWriter>

namespace dodori {

QString DefaultCaptureFileName(const QDateTime& localTime) {
  return localTime.toString(QStringLiteral("yyyy-MM-dd HH_mm_ss")) + QStringLiteral(".jpg");
}

// "a.JPG" stays as it is, while "a.png" becomes "a.png.jpg".
QString WithJpgSuffix(const QString& name) {
  if (name.size() >= 4 && name.right(4).compare(QLatin1String(".jpg"), Qt::CaseInsensitive) == 0) return name;
  return name + QStringLiteral(".jpg");
}

QString CaptureWriteFailureText(const QString& path) { return QStringLiteral("截图保存失败：%1").arg(path); }

bool WriteCaptureJpeg(const QImage& picture, const QString& path, CaptureSaveHost& host, QWidget* owner) {
  QImageWriter writer(path, "jpg");
  // A null picture counts as a failed write: the writer is not asked, and the host shows the
  // message.
  const bool written = !picture.isNull() && writer.write(picture);
  if (written) host.PutFileOnClipboard(path);
  else host.ShowWriteFailure(owner, path);
  return written;
}

QImage CaptureDoneResult(const QImage& composed) {
  if (composed.isNull()) return {};
  // RGBA8888 keeps the bytes red, green, blue, alpha on every machine.
  return composed.convertToFormat(QImage::Format_RGBX8888);
}

}  // namespace dodori
