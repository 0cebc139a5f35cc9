#pragma once
// What a pupil's picture becomes before it goes to the store: a file or an
// image (pasted, or marked up in the capture tool) checked for its format and
// brought within the size a room's store and its members' screens take.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>

namespace dodori {

// The pupil's refusal of a format the room's windows do not show (a GIF): the
// same words as a row shows for one that arrives.
inline constexpr const char* kRefusedPictureFormatText = "无法显示的图片格式！";

// A picture larger than either of these is scaled down (smooth) and sent as a JPEG.
inline constexpr int kUploadPictureMaxSide = 1920;
inline constexpr int64_t kUploadPictureMaxBytes = 4LL * 1024 * 1024;
inline constexpr int kUploadJpegQuality = 85;

struct PreparedPicture {
  QByteArray bytes;   // what is uploaded; empty on failure
  QString extension;  // ".jpg", ".png", ".bmp", ".webp"
  int width = 0;      // of `bytes` as decoded
  int height = 0;
  QString error;  // one line for a person; empty on success

  bool Ok() const { return error.isEmpty(); }
};

// The picture file at `path`: PNG, JPEG, BMP and WebP are taken. One within
// kUploadPictureMaxSide and kUploadPictureMaxBytes goes as it is, byte for byte;
// a larger one is decoded (scaled where PictureFile bounds it), turned upright
// by its EXIF orientation, scaled to fit kUploadPictureMaxSide and encoded as a
// JPEG of kUploadJpegQuality.
PreparedPicture PreparePictureFile(const QString& path);

// An image in memory: a PNG when it is within both limits, else a JPEG as above.
PreparedPicture PreparePictureImage(const QImage& image);

}  // namespace dodori
