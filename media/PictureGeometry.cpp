/*
 * Works out the viewer's layout and title in integer arithmetic, from the arguments alone and with
 * no stored state. Halves are cut to whole pixels, so a centred rectangle can sit a pixel off.
 * FitPictureRect widens to 64 bits before it multiplies, so that large picture sizes cannot
 * overflow.
 */
#include "PictureGeometry.h"

#include <algorithm>
#include <cstdint>

namespace dodori {

namespace picgeom {

QRect DialogRect(QPoint screenOrigin, QSize workArea, QSize button, int captionButtonHeight) {
  // On a 1600 x 1000 work area the side is min(1400, 875) = 875.
  const int side = std::min(workArea.width() * 7 / 8, workArea.height() * 7 / 8);
  const int height = side + button.height() + captionButtonHeight + 16;
  const QPoint topLeft = screenOrigin + QPoint((workArea.width() - side) / 2, (workArea.height() - height) / 2);
  return QRect(topLeft, QSize(side, height));
}

std::array<QRect, kButtonRowCount> ButtonRow(QSize client, QSize button) {
  const int bw = button.width();
  // The 12 is the four 3-pixel gaps: 60-pixel buttons in a 500-pixel client start at x = (500 -
  // 300 - 12) / 2 = 94.
  const int x = (client.width() - kButtonRowCount * bw - 12) / 2;
  const int y = client.height() - button.height() - 8;
  std::array<QRect, kButtonRowCount> row;
  for (int k = 0; k < kButtonRowCount; ++k) row[k] = QRect(QPoint(x + k * bw + 3 * k, y), button);
  return row;
}

QRect FitPictureRect(int clientWidth, QSize picture) {
  const int64_t c = clientWidth, w = picture.width(), h = picture.height();
  if (c <= 0 || w <= 0 || h <= 0) return {};
  if (w <= c && h <= c) return QRect(int((c - w) / 2), int((c - h) / 2), int(w), int(h));
  if (w > h) {
    // In a square of 400, 1000 x 500 becomes 400 x 200 at y = 100; 10000 x 10 would round to no
    // height, hence the minimum of 1.
    const int64_t scaled = std::max<int64_t>(1, c * h / w);
    return QRect(0, int((c - scaled) / 2), int(c), int(scaled));
  }
  if (w < h) {
    const int64_t scaled = std::max<int64_t>(1, c * w / h);
    return QRect(int((c - scaled) / 2), 0, int(scaled), int(c));
  }
  return QRect(0, 0, int(c), int(c));
}

QString ViewerTitle(const QString& sender, int position, int count) {
  // One pass, so that a "%1" in the name is kept as it is.
  return QStringLiteral("%1(%2/%3)").arg(sender, QString::number(position), QString::number(count));
}

}  // namespace picgeom

}  // namespace dodori
