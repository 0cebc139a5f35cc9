#pragma once
// Pictures the viewer shows: decoded from the local store within a memory
// bound (scaled down where the whole picture would pass it), and turned by
// quarter turns pixel by pixel.

#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdint>
#include <optional>

namespace dodori {

// No decode takes more than this: a file from the room can claim any size in
// its header. A picture whose whole decode would pass it is decoded scaled down
// where its format decodes scaled without the whole picture in memory (JPEG),
// and refused before any pixel is read otherwise.
inline constexpr int64_t kMaxPictureBytes = 128LL * 1024 * 1024;
// The longer side of a picture decoded scaled down is at most this: more than
// any screen shows, and 48 MiB decoded at most.
inline constexpr int kMaxScaledPictureSide = 4096;

// Why a picture file cannot be shown. Every place that shows pictures (the
// rows' thumbnails, the viewer) refuses by the same rules, so that a picture is
// either shown everywhere or stands as a placeholder everywhere.
enum class PictureProblem {
  kNone,         // it can be shown
  kMissing,      // no file (never fetched, or the store did not have it)
  kNotAPicture,  // no image format recognises the file
  kTooLarge,     // even decoded scaled down it would pass kMaxPictureBytes
  kDamaged,      // the header reads, the pixels do not
};

// What stands in the place of a picture that cannot be shown, in a row and in the viewer.
QString PictureUnavailableText();
// What the viewer says in place of a picture too large to decode even scaled down.
QString PictureTooLargeText();
// The viewer's line for `problem`: PictureTooLargeText for kTooLarge, else PictureUnavailableText.
QString PictureProblemLine(PictureProblem problem);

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
// CheckPicture does; on kNone the reader is ready to read, with a scaled size
// set when the whole picture would pass the bound (a caller may set a smaller one).
PictureProblem PrepareReader(QImageReader& reader);

// The size a prepared reader decodes at: its scaled size when one is set, else
// the size its header claims.
QSize PictureDecodeSize(const QImageReader& reader);

// The size to decode a picture of `full` pixels at: `full` itself when its
// decode fits kMaxPictureBytes; when `scales_in_pieces` (a sequential JPEG,
// which decodes at 1/2, 1/4 or 1/8 of each side a few rows at a time) the first
// of those fractions within the bound and kMaxScaledPictureSide (within the
// bound alone when none is within the side); none when no such size exists.
std::optional<QSize> PictureDecodeSizeFor(QSize full, bool scales_in_pieces);

// True for a sequential (baseline or extended) JPEG file. A progressive one is
// not: its decoder holds the whole picture's coefficients, scaled or not.
bool IsSequentialJpeg(const QString& path);

// The picture in the file at `path` (scaled down where PrepareReader says so), or
// nothing when the file is missing, not a picture, damaged, or would take more
// than kMaxPictureBytes even scaled; `why` (when given) says which.
std::optional<QImage> LoadPicture(const QString& path, PictureProblem* why = nullptr);

enum class Turn { Left, Right };

// `picture` turned a quarter counter-clockwise (Left) or clockwise (Right): a new
// picture h wide and w high, of the same format and colour table. Turning right,
// new pixel (x, y) = old pixel (y, h - 1 - x); turning left, new (x, y) = old
// (w - 1 - y, x).
QImage RotatePicture(const QImage& picture, Turn turn);

}  // namespace dodori
