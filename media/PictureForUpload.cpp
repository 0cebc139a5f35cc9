#include "PictureForUpload.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <algorithm>

#include "PictureFile.h"

namespace dodori {

namespace {

PreparedPicture Refused(const QString& why) {
  PreparedPicture p;
  p.error = why;
  return p;
}

// The formats the room's windows show; anything else Qt reads is refused as a GIF is.
QString ExtensionOf(const QByteArray& format) {
  if (format == "jpeg") return QStringLiteral(".jpg");
  if (format == "png") return QStringLiteral(".png");
  if (format == "bmp") return QStringLiteral(".bmp");
  if (format == "webp") return QStringLiteral(".webp");
  return {};
}

QSize Fitted(QSize size, int side) {
  if (std::max(size.width(), size.height()) <= side) return size;
  return size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// JPEG has no alpha: transparent parts go on white, as a page shows them.
QImage Opaque(const QImage& image) {
  if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
  QImage out(image.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  p.drawImage(0, 0, image);
  return out;
}

PreparedPicture Jpeg(const QImage& image) {
  QImage fitted = image;
  const QSize size = Fitted(image.size(), kUploadPictureMaxSide);
  if (size != image.size()) fitted = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  PreparedPicture p;
  QBuffer buffer(&p.bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!Opaque(fitted).save(&buffer, "JPEG", kUploadJpegQuality)) return Refused(QStringLiteral("图片无法转换"));
  p.extension = QStringLiteral(".jpg");
  p.width = fitted.width();
  p.height = fitted.height();
  return p;
}

}  // namespace

PreparedPicture PreparePictureFile(const QString& path) {
  const QFileInfo file(path);
  if (path.isEmpty() || !file.isFile()) return Refused(QStringLiteral("找不到图片文件"));
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const PictureProblem problem = PrepareReader(reader);
  if (problem == PictureProblem::kNotAPicture) return Refused(QStringLiteral("这个文件不是图片"));
  const QString extension = ExtensionOf(reader.format());
  // The format decides before the size: a GIF is refused whatever its size.
  if (problem != PictureProblem::kMissing && extension.isEmpty())
    return Refused(QString::fromUtf8(kRefusedPictureFormatText));
  if (problem == PictureProblem::kMissing) return Refused(QStringLiteral("找不到图片文件"));
  if (problem == PictureProblem::kTooLarge) return Refused(PictureTooLargeText());
  if (problem == PictureProblem::kDamaged) return Refused(QStringLiteral("图片已损坏，无法读取"));

  // Sent as it is, it is announced at the size its header gives: the size the room's windows decode it at.
  const QSize stored = reader.size();
  if (file.size() <= kUploadPictureMaxBytes && std::max(stored.width(), stored.height()) <= kUploadPictureMaxSide) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return Refused(QStringLiteral("图片文件无法读取"));
    PreparedPicture p;
    p.bytes = in.readAll();
    if (p.bytes.size() != file.size()) return Refused(QStringLiteral("图片文件无法读取"));
    p.extension = extension;
    p.width = stored.width();
    p.height = stored.height();
    return p;
  }
  // Decoded no larger than needed: the scaled size applies before the turn, so it is fitted unturned.
  const QSize decode = Fitted(PictureDecodeSize(reader), kUploadPictureMaxSide);
  if (decode != reader.size()) reader.setScaledSize(decode);
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    NoteDamagedPicture(path);
    return Refused(QStringLiteral("图片已损坏，无法读取"));
  }
  return Jpeg(image);
}

PreparedPicture PreparePictureImage(const QImage& image) {
  if (image.isNull()) return Refused(QStringLiteral("没有图片"));
  if (std::max(image.width(), image.height()) > kUploadPictureMaxSide) return Jpeg(image);
  PreparedPicture p;
  QBuffer buffer(&p.bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return Refused(QStringLiteral("图片无法转换"));
  if (p.bytes.size() > kUploadPictureMaxBytes) return Jpeg(image);
  p.extension = QStringLiteral(".png");
  p.width = image.width();
  p.height = image.height();
  return p;
}

}  // namespace dodori
