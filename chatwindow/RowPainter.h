#pragma once
// Drawing of one message-list row by its kind: text, picture, voice or gift.

#include <QColor>
#include <QRect>
#include <QString>
#include <cstdint>

#include "MsgItem.h"
#include "ThumbnailCache.h"

class QPainter;
class QPalette;

namespace dodori {

class GlyphMetrics;
struct WrapText;

struct RowColours {
  QColor background;          // the window background
  QColor selectedBackground;  // RGB(51, 153, 255)
  QColor text;                // window text
  QColor selectedText;        // highlight text
  QColor disabledText;        // grey text
  QColor ownText;             // RGB(255, 0, 0)
  QColor ownSelectedText;     // RGB(0, 255, 255)
};

// The fixed colours with the platform's ones taken from `palette`.
RowColours ListColours(const QPalette& palette);

// A row is the user's own when its sender is the local user; notices (sender 0) never
// are, nor is any row before the local user is known.
bool IsOwnRow(const MsgItem* item, uint32_t ownId);

QColor RowTextColour(const RowColours& c, bool own, bool selected, bool enabled);

struct RowPaint {
  QRect rect;                        // the row's rectangle in the painter's coordinates
  const QString* display = nullptr;  // the laid-out row text
  const WrapText* wrap = nullptr;
  const MsgItem* item = nullptr;  // null: drawn as text
  bool selected = false;
  bool own = false;
  bool enabled = true;
};

// What a picture row shows in a row `rowWidth` wide: its thumbnail, the problem
// that puts the "图片无法显示" placeholder in its place, or neither while its file
// is being fetched.
Thumbnail PictureRowThumbnail(const MsgItem& item, int rowWidth, ThumbnailCache& thumbs);

void PaintRow(QPainter& painter, const RowPaint& row, const RowColours& colours, GlyphMetrics& metrics,
              ThumbnailCache& thumbs);

}  // namespace dodori
