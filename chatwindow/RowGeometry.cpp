/*
 * Computes row heights, thumbnail sizes, voice bubble layout and the fixed texts of media rows.
 * Products are formed in 64 bits before dividing, negative list and row widths count as 0, and row
 * heights end in Cap.
 */
#include "RowGeometry.h"

#include <algorithm>

namespace dodori {

namespace rowgeom {

namespace {
int Cap(int64_t h) { return int(std::clamp<int64_t>(h, 0, kMaxRowHeight)); }
// Integer part of 0.3 x L and the test width <= 0.3 x L, in exact integers.
int64_t ThreeTenths(int64_t l) { return 3 * l / 10; }
bool FitsThreeTenths(int64_t w, int64_t l) { return 10 * w <= 3 * l; }
}  // namespace

int TextRowHeight(int textHeight) { return Cap(int64_t(std::max(textHeight, 0)) + kRowPadding); }

int PictureRowHeight(int32_t picWidth, int32_t picHeight, int listWidth) {
  const int64_t l = std::max(listWidth, 0);
  int64_t h = picHeight;
  // An 800 x 600 picture in a list 400 wide scales to 120 x 90, so the row is 98 high.
  if (!FitsThreeTenths(picWidth, l)) h = ThreeTenths(l) * picHeight / picWidth;  // picWidth > 0 here
  return Cap(std::max<int64_t>(h, 0) + kRowPadding);
}

QSize PictureThumbSize(int32_t picWidth, int32_t picHeight, int rowWidth) {
  if (picWidth <= 0 || picHeight <= 0) return {};
  const int64_t r = std::max(rowWidth, 0);
  int64_t w = picWidth, h = picHeight;
  if (!FitsThreeTenths(picWidth, r)) {
    w = ThreeTenths(r);
    h = int64_t(picHeight) * w / picWidth;
  }
  // The second limit, applied after the width rule; with the padding of 8 it exactly fills a row
  // of 255. In a row 1000 wide, 200 x 1000 passes the width test and becomes 49 x 247.
  if (h > kThumbMaxHeight) {
    w = w * kThumbMaxHeight / h;
    h = kThumbMaxHeight;
  }
  if (w <= 0 || h <= 0) return {};
  return QSize(int(w), int(h));
}

int VoiceRowHeight(int textRowHeight) { return Cap(13 * int64_t(std::max(textRowHeight, 0)) / 10); }

int VoiceBubbleWidth(int rowWidth, int32_t tenths) {
  const int64_t wr = std::max(rowWidth, 0);
  // The full row width would stand for 100 seconds. In a row 400 wide, 30 s gives 120, 10 s is
  // raised to 88 and 60 s is held at 200.
  const int64_t byDuration = wr * tenths / 1000;
  return int(std::min(5 * wr / 10, std::max(22 * wr / 100, byDuration)));
}

VoiceLayout VoiceRowLayout(const QRect& row, int headerEnd, int32_t tenths) {
  VoiceLayout v;
  const int left = headerEnd + 4;
  // The icon is a square inset 8 from the row's top and bottom, 4 within the bubble. A row 40 high
  // gives an icon of 24 in a bubble of 32.
  const int s = std::max(row.height() - 16, 0);
  v.bubble = QRect(left, row.top() + 4, VoiceBubbleWidth(row.width(), tenths), std::max(row.height() - 8, 0));
  v.icon = QRect(left + 8, row.top() + 8, s, s);
  v.textLeft = left + s + 12;
  v.textRight = left + s + 62;
  return v;
}

QString DurationText(int32_t tenths) {
  // Exactly 600 tenths stays in seconds; 725 splits into 1 minute and 125 tenths, shown as 12.5.
  if (tenths > 600) return QString::asprintf("%d′%.1f″", tenths / 600, (tenths % 600) / 10.0);
  return QString::asprintf("%.1f″", tenths / 10.0);
}

QString GiftText(const QString& giftName) {
  return QStringLiteral("送给主播一个“") + giftName + QStringLiteral("“的礼物");
}

QString MediaHeader(const std::string& senderNameUtf8) {
  if (senderNameUtf8.empty()) return {};
  return QStringLiteral("[") + QString::fromUtf8(senderNameUtf8.data(), qsizetype(senderNameUtf8.size())) +
         QStringLiteral("]:");
}

}  // namespace rowgeom

}  // namespace dodori
