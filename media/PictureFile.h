#pragma once
// Pictures the viewer shows: decoded from the local store within a memory
// bound, and turned by quarter turns pixel by pixel.

#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdint>
#include <optional>

namespace dodori {

// Decoded pictures larger than this are refused before any pixel is read: a
// file from the room can claim any size in its header.
inline constexpr int64_t kMaxPictureBytes = 128LL * 1024 * 1024;

// Why a picture file cannot be shown. Every place that shows pictures (the
// rows' thumbnails, the viewer) refuses by the same rules, so that a picture is
// either shown everywhere or stands as a placeholder everywhere.
enum class PictureProblem {
  kNone,         // it can be shown
  kMissing,      // no file (never fetched, or the store did not have it)
  kNotAPicture,  // no image format recognises the file
  kTooLarge,     // its decoded size would pass kMaxPictureBytes
  kDamaged,      // the header reads, the pixels do not
};

// What stands in the place of a picture that cannot be shown, in a row and in the viewer.
QString PictureUnavailableText();

// A few words for scripts ("missing", "not a picture", "too large", "damaged");
// empty for kNone.
QString PictureProblemText(PictureProblem problem);

// What the file's header alone says (no pixel is decoded, so it is cheap enough
// to ask for every picture of a list): kMissing, kNotAPicture, kTooLarge or
// kNone; kDamaged once a decode of this version of the file has failed.
PictureProblem CheckPicture(const QString& path);

// A decode of the file at `path` failed although its header read: checks of
// this version of the file say kDamaged from now on.
void NoteDamagedPicture(const QString& path);

// Sets up `reader` with our allocation bound and checks its file's header as
// CheckPicture does; on kNone the reader is ready to read.
PictureProblem PrepareReader(QImageReader& reader);

// The picture in the file at `path`, or nothing when the file is missing, not a
// picture, damaged, or would take more than kMaxPictureBytes decoded; `why`
// (when given) says which.
std::optional<QImage> LoadPicture(const QString& path, PictureProblem* why = nullptr);

enum class Turn { Left, Right };

// `picture` turned a quarter counter-clockwise (Left) or clockwise (Right): a new
// picture h wide and w high, of the same format and colour table. Turning right,
// new pixel (x, y) = old pixel (y, h - 1 - x); turning left, new (x, y) = old
// (w - 1 - y, x).
QImage RotatePicture(const QImage& picture, Turn turn);

}  // namespace dodori
