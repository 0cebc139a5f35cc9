#pragma once
// The message list's height and geometry rules as plain functions of numbers,
// so that they are checked by table tests without a widget.

#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <string>

namespace dodori {

namespace rowgeom {

inline constexpr int kMaxRowHeight = 255;  // the list cannot take taller rows
inline constexpr int kTextMargin = 4;      // text box runs from x = 4 to width - 4, 4 below the top
inline constexpr int kRowPadding = 8;      // laid-out height + 8
inline constexpr int kThumbMaxHeight = 247;

// Row height of a text (or gift) row whose text laid out `textHeight` pixels tall.
int TextRowHeight(int textHeight);

// Row height of a picture of picWidth x picHeight in a list `listWidth` wide:
// pictures wider than 0.3 x the list are scaled to that width; + 8, at most 255.
int PictureRowHeight(int32_t picWidth, int32_t picHeight, int listWidth);

// Drawn size of a picture's thumbnail in a row `rowWidth` wide; empty when the
// record gives no positive size.
QSize PictureThumbSize(int32_t picWidth, int32_t picHeight, int rowWidth);

// A voice row is 1.3 x the height its "ext" text measured, at most 255.
int VoiceRowHeight(int textRowHeight);

// Width of a voice bubble for a clip of `tenths` in a row `rowWidth` wide:
// between 0.22 and 0.5 of the row, else proportional to the duration.
int VoiceBubbleWidth(int rowWidth, int32_t tenths);

// Where the parts of a voice row go, for the row rectangle `row` whose header
// text ends at x = headerEnd (row.left() + 4 without a header).
struct VoiceLayout {
  QRect bubble;  // rounded rectangle
  QRect icon;    // S x S, S = row height - 16
  int textLeft;  // duration text box, vertically centred in the row
  int textRight;
};
VoiceLayout VoiceRowLayout(const QRect& row, int headerEnd, int32_t tenths);

// Duration shown in a voice bubble: 4.5″, 1′12.5″, 60.0″.
QString DurationText(int32_t tenths);

// The body of a gift row and of a copied gift: 送给主播一个“name“的礼物.
QString GiftText(const QString& giftName);

// "[" + sender + "]:" for picture, voice and gift rows; empty without a sender name.
QString MediaHeader(const std::string& senderNameUtf8);

}  // namespace rowgeom

}  // namespace dodori
