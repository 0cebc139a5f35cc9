#pragma once
// Pictures the viewer shows: decoded from the local store within a memory
// bound, and turned by quarter turns pixel by pixel.

#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>

namespace dodori {

// Decoded pictures larger than this are refused before any pixel is read: a
// file from the room can claim any size in its header.
inline constexpr int64_t kMaxPictureBytes = 128LL * 1024 * 1024;

// The picture in the file at `path`, or nothing when the file is missing, not a
// picture, or would take more than kMaxPictureBytes decoded.
std::optional<QImage> LoadPicture(const QString& path);

enum class Turn { Left, Right };

// `picture` turned a quarter counter-clockwise (Left) or clockwise (Right): a new
// picture h wide and w high, of the same format and colour table. Turning right,
// new pixel (x, y) = old pixel (y, h - 1 - x); turning left, new (x, y) = old
// (w - 1 - y, x).
QImage RotatePicture(const QImage& picture, Turn turn);

}  // namespace dodori
