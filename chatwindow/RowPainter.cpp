#include "RowPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <algorithm>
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

Thumbnail PictureRowThumbnail(const MsgItem& item, int rowWidth, ThumbnailCache& thumbs) {
  const QSize size = rowgeom::PictureThumbSize(item.width, item.height, rowWidth);
  // A row without a size has no thumbnail to decode; its file's header still tells.
  Thumbnail t = size.isEmpty() ? Thumbnail{QImage(), CheckPicture(item.path)} : thumbs.Get(item.path, size);
  // A file still on its way is no failure yet: its place stays empty until it arrives.
  if (item.fetching && t.problem == PictureProblem::kMissing) t.problem = PictureProblem::kNone;
  return t;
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

// The thumbnail's place when there is no thumbnail to draw: a framed box that
// says so, its text beside the box when the box is too small to hold it.
void PaintPicturePlaceholder(QPainter& p, const QRect& box, const QRect& row) {
  p.save();
  p.setClipRect(row, Qt::IntersectClip);
  p.setPen(QPen(QColor(192, 192, 192), 1));
  p.setBrush(QColor(235, 235, 235));
  p.drawRect(box.adjusted(0, 0, -1, -1));
  // Its own colour: the box keeps its light fill on a selected row too.
  p.setPen(QColor(96, 96, 96));
  const QString text = PictureUnavailableText();
  const int flags = Qt::AlignCenter | Qt::TextWordWrap;
  const QRect inside = box.adjusted(2, 2, -2, -2);
  if (inside.contains(p.fontMetrics().boundingRect(inside, flags, text))) {
    p.drawText(inside, flags, text);
  } else {
    DrawCentredLine(p, box.right() + 1 + kM, QRect(box.left(), box.top(), row.right() - box.left(), box.height()),
                    text);
  }
  p.restore();
}

void PaintPicture(QPainter& p, const QRect& r, const MsgItem& item, ThumbnailCache& thumbs) {
  const int headerEnd = DrawLine(p, r.left() + kM, r.top() + kM, rowgeom::MediaHeader(item.sender_name));
  const QSize size = rowgeom::PictureThumbSize(item.width, item.height, r.width());
  if (size.isEmpty()) return;
  const QRect box(QPoint(headerEnd + 4, r.top() + kM), size);
  const Thumbnail thumb = PictureRowThumbnail(item, r.width(), thumbs);
  if (!thumb.image.isNull()) p.drawImage(box, thumb.image);
  else if (thumb.problem != PictureProblem::kNone) PaintPicturePlaceholder(p, box, r);
}

void PaintVoice(QPainter& p, const QRect& r, const MsgItem& item, bool selected) {
  const int headerEnd = DrawCentredLine(p, r.left() + kM, r, rowgeom::MediaHeader(item.sender_name));
  const rowgeom::VoiceLayout v = rowgeom::VoiceRowLayout(r, headerEnd, item.width);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(192, 192, 192), 1));
  p.setBrush(QColor(235, 235, 235));
  // 6 x 6 corner ellipses; the half-pixel inset keeps the 1-pixel outline inside the bubble.
  p.drawRoundedRect(QRectF(v.bubble).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!v.icon.isEmpty()) p.drawImage(v.icon, VoiceIcon(selected ? kIconVoicePlaying : kIconVoiceIdle));
  p.restore();
  DrawCentredLine(p, v.textLeft, r, rowgeom::DurationText(item.width), v.textRight);
}
// The row's text, then a bar of the part sent so far and its percentage.
void PaintUpload(QPainter& p, const QRect& r, const QString& text, int percent) {
  const int textEnd = DrawCentredLine(p, r.left() + kM, r, text);
  const int left = textEnd + 8, right = std::min(r.right() - 48, left + 160);
  if (right - left < 20) return;
  const QRect bar(left, r.center().y() - 4, right - left, 8);
  p.save();
  p.setPen(QPen(QColor(160, 160, 160), 1));
  p.setBrush(QColor(235, 235, 235));
  p.drawRect(bar.adjusted(0, 0, -1, -1));
  p.fillRect(QRect(bar.left() + 1, bar.top() + 1, (bar.width() - 2) * std::clamp(percent, 0, 100) / 100, 6),
             QColor(51, 153, 255));
  p.restore();
  DrawCentredLine(p, right + 6, r, QStringLiteral("%1%").arg(std::clamp(percent, 0, 100)));
}
}  // namespace

void PaintRow(QPainter& p, const RowPaint& row, const RowColours& colours, GlyphMetrics& metrics,
              ThumbnailCache& thumbs) {
  const QRect& r = row.rect;
  p.fillRect(r, row.selected ? colours.selectedBackground : colours.background);
  p.setFont(metrics.DrawingFont());
  p.setPen(RowTextColour(colours, row.own, row.selected, row.enabled));
  const MsgItem* item = row.item;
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
    case ItemUpload:
      if (row.display) PaintUpload(p, r, *row.display, item->width);
      break;
    default:
      if (row.display && row.wrap) {
        DrawWrapped(p, *row.display, *row.wrap, QPointF(r.left() + kM, r.top() + kM), r.width() - 2 * kM,
                    r.bottom() + 1);
      }
      break;
  }
}

}  // namespace dodori
