/*
 * Paints one message-list row. PaintRow fills the background, sets the font and pen, then branches
 * on the item's kind; the helpers rely on that font and pen being set. Header and body are chained
 * by x: a line drawer returns where its text ends, and the picture or bubble is placed from there.
 * Sizes and media texts come from rowgeom, so painting follows the same rules as the row heights.
 */
#include "RowPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <cmath>

#include "RowGeometry.h"
#include "ThumbnailCache.h"
#include "VoiceIcons.h"
#include "WrappedText.h"

namespace dodori {

RowColours ListColours(const QPalette& palette) {
  RowColours c;
  // The Active group is named explicitly, so the colours do not change when the window loses
  // focus.
  c.background = palette.color(QPalette::Active, QPalette::Base);
  c.selectedBackground = QColor(51, 153, 255);
  c.text = palette.color(QPalette::Active, QPalette::Text);
  c.selectedText = palette.color(QPalette::Active, QPalette::HighlightedText);
  c.disabledText = palette.color(QPalette::Disabled, QPalette::Text);
  c.ownText = QColor(255, 0, 0);
  c.ownSelectedText = QColor(0, 255, 255);
  return c;
}

bool IsOwnRow(const MsgItem* item, uint32_t ownId) {
  // All bits set is the value before the local user is known; it matches no sender.
  return item && item->sender_id != 0 && ownId != 0xFFFFFFFFu && item->sender_id == ownId;
}

QColor RowTextColour(const RowColours& c, bool own, bool selected, bool enabled) {
  // Disabled wins over both own and selected; the selected background is still filled by PaintRow.
  if (!enabled) return c.disabledText;
  if (own) return selected ? c.ownSelectedText : c.ownText;
  return selected ? c.selectedText : c.text;
}

namespace {
constexpr int kM = rowgeom::kTextMargin;

// One line of text with its top at `top`; returns where it ends.
int DrawLine(QPainter& p, int x, int top, const QString& text) {
  if (text.isEmpty()) return x;
  const QFontMetricsF fm(p.font());
  const int w = int(std::ceil(fm.horizontalAdvance(text)));
  // The extra pixel keeps rounding from clipping the last glyph, and the height of 4096 leaves the
  // line unrestricted downwards.
  p.drawText(QRect(x, top, w + 1, 1 << 12), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  return x + w;
}

// One line vertically centred in the row; returns where it ends.
int DrawCentredLine(QPainter& p, int x, const QRect& row, const QString& text, int right = -1) {
  if (text.isEmpty()) return x;
  const QFontMetricsF fm(p.font());
  const int w = int(std::ceil(fm.horizontalAdvance(text)));
  // Without a right limit the box fits the text. With one, text beyond it is clipped, yet the
  // returned end is still the full measured width.
  const int r = right < 0 ? x + w + 1 : right;
  p.drawText(QRect(x, row.top(), r - x, row.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  return x + w;
}

void PaintPicture(QPainter& p, const QRect& r, const MsgItem& item, ThumbnailCache& thumbs) {
  const int headerEnd = DrawLine(p, r.left() + kM, r.top() + kM, rowgeom::MediaHeader(item.sender_name));
  const QSize size = rowgeom::PictureThumbSize(item.width, item.height, r.width());
  // A record without a positive size shows its header alone, and the cache is not asked.
  if (size.isEmpty()) return;
  const QImage thumb = thumbs.Get(item.path, size);
  // A null image leaves the place blank; the row keeps its height, which depends on the recorded
  // size and not on the file.
  if (!thumb.isNull()) p.drawImage(QRect(QPoint(headerEnd + 4, r.top() + kM), size), thumb);
}

void PaintVoice(QPainter& p, const QRect& r, const MsgItem& item, bool selected) {
  const int headerEnd = DrawCentredLine(p, r.left() + kM, r, rowgeom::MediaHeader(item.sender_name));
  const rowgeom::VoiceLayout v = rowgeom::VoiceRowLayout(r, headerEnd, item.width);
  // The outline's grey pen and the render hints must not outlast the bubble: after restore() the
  // duration is drawn in the row's text colour again.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(192, 192, 192), 1));
  p.setBrush(QColor(235, 235, 235));
  // 6 x 6 corner ellipses; the half-pixel inset keeps the 1-pixel outline inside the bubble.
  p.drawRoundedRect(QRectF(v.bubble).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The playing icon follows the row's selection; no playback state reaches this function. Very
  // low rows have an icon of size 0 and skip it.
  if (!v.icon.isEmpty()) p.drawImage(v.icon, VoiceIcon(selected ? kIconVoicePlaying : kIconVoiceIdle));
  p.restore();
  DrawCentredLine(p, v.textLeft, r, rowgeom::DurationText(item.width), v.textRight);
}
}  // namespace

void PaintRow(QPainter& p, const RowPaint& row, const RowColours& colours, GlyphMetrics& metrics,
              ThumbnailCache& thumbs) {
  const QRect& r = row.rect;
  p.fillRect(r, row.selected ? colours.selectedBackground : colours.background);
  p.setFont(metrics.DrawingFont());
  p.setPen(RowTextColour(colours, row.own, row.selected, row.enabled));
  const MsgItem* item = row.item;
  // A missing item becomes text here, which is why the other cases may dereference item without a
  // check.
  const int kind = item ? item->kind : ItemText;
  switch (kind) {
    case ItemPicture:
      PaintPicture(p, r, *item, thumbs);
      break;
    case ItemVoice:
      PaintVoice(p, r, *item, row.selected);
      break;
    case ItemGift:
      DrawLine(p, r.left() + kM, r.top() + kM, rowgeom::MediaHeader(item->sender_name) + rowgeom::GiftText(item->path));
      break;
    default:
      // Both the text and its layout are needed; lacking either, only the background is painted.
      if (row.display && row.wrap) {
        // The width loses the margin on both sides. QRect::bottom() is the last row of pixels
        // inside, so + 1 gives the edge just below: top 100 and height 20 give 119, then 120.
        DrawWrapped(p, *row.display, *row.wrap, QPointF(r.left() + kM, r.top() + kM), r.width() - 2 * kM,
                    r.bottom() + 1);
      }
      break;
  }
}

}  // namespace dodori
