#pragma once
// JPEG files for picture tests, made at test time: Qt's encoder, then marker
// segments edited by hand (an EXIF orientation, a claimed size, a missing table).

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QtEndian>

namespace picture_test {

// A w x h picture: its left half `left`, its right half `right`.
inline QImage TwoHalves(int w, int h, QColor left, QColor right, QImage::Format format = QImage::Format_RGB32) {
  QImage image(w, h, format);
  QPainter p(&image);
  p.setCompositionMode(QPainter::CompositionMode_Source);  // a transparent half is transparent, not left as it was
  p.fillRect(0, 0, w / 2, h, left);
  p.fillRect(w / 2, 0, w - w / 2, h, right);
  return image;
}

inline QByteArray Encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An APP1 segment with an EXIF block whose only entry is the orientation (1 to 8).
inline QByteArray ExifOrientation(uint16_t orientation) {
  QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);           // big-endian, first IFD at 8
  tiff += QByteArray("\0\x01", 2);                    // one entry:
  tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);  // tag 0x0112 (orientation), SHORT, one value
  tiff += char(orientation >> 8);
  tiff += char(orientation & 0xff);
  tiff += QByteArray(2, '\0');  // the value's padding
  tiff += QByteArray(4, '\0');  // no next IFD
  const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
  char length[2];
  qToBigEndian(uint16_t(body.size() + 2), length);
  return QByteArray("\xFF\xE1", 2) + QByteArray(length, 2) + body;
}

// `jpeg` with `segment` inserted right after its start-of-image marker.
inline QByteArray WithSegment(const QByteArray& jpeg, const QByteArray& segment) {
  return jpeg.left(2) + segment + jpeg.mid(2);
}

// Calls edit(marker, offset of the segment's marker, its length field) for each
// segment before the scan; stops at the scan.
template <typename Edit>
void EachSegment(const QByteArray& jpeg, Edit edit) {
  int at = 2;
  while (at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF) {
    const uint8_t marker = uint8_t(jpeg[at + 1]);
    const int length = (uint8_t(jpeg[at + 2]) << 8) | uint8_t(jpeg[at + 3]);
    if (!edit(marker, at, length) || marker == 0xDA) return;
    at += 2 + length;
  }
}

// `jpeg` whose frame header claims w x h.
inline QByteArray ClaimingSize(QByteArray jpeg, uint16_t w, uint16_t h) {
  EachSegment(jpeg, [&](uint8_t marker, int at, int) {
    if (marker != 0xC0 && marker != 0xC2) return true;
    qToBigEndian(h, jpeg.data() + at + 5);
    qToBigEndian(w, jpeg.data() + at + 7);
    return false;
  });
  return jpeg;
}

// `jpeg` without its quantisation tables: its header reads, its pixels cannot.
inline QByteArray WithoutQuantTables(const QByteArray& jpeg) {
  QByteArray out = jpeg.left(2);
  int rest = 2;
  EachSegment(jpeg, [&](uint8_t marker, int at, int length) {
    if (marker != 0xDB) out += jpeg.mid(at, 2 + length);
    rest = at + 2 + length;
    return marker != 0xDA;
  });
  return out + jpeg.mid(rest);
}

}  // namespace picture_test
