/*
 * Builds the hidden pill as a child of the viewport and, on each call to PlaceNewRowsMarker, sizes
 * and moves it into the bottom right corner.
 */
#include "NewRowsMarker.h"

#include <QPushButton>

namespace dodori {

namespace {
constexpr int kMarkerMargin = 6;  // between the marker and the list's bottom and right edges
}  // namespace

QPushButton* MakeNewRowsMarker(QWidget* viewport) {
  auto* marker = new QPushButton(QStringLiteral("有新消息"), viewport);
  marker->setObjectName(QStringLiteral("newRowsMarker"));
  marker->setFocusPolicy(Qt::NoFocus);
  marker->setCursor(Qt::PointingHandCursor);
  marker->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; background-color: rgb(51, 153, 255); border: 1px solid rgb(31, 120, 215);"
      " border-radius: 10px; padding: 2px 12px; }"
      "QPushButton:hover { background-color: rgb(31, 133, 235); }"
      "QPushButton:pressed { background-color: rgb(21, 110, 205); }"));
  marker->hide();
  return marker;
}

void PlaceNewRowsMarker(QPushButton* marker) {
  const QSize size = marker->sizeHint();
  const QRect area = marker->parentWidget()->rect();
  // QRect::right() is left + width - 1, hence the + 1: in a viewport 300 wide, a marker 80 wide
  // starts at 299 + 1 - 6 - 80 = 214 and leaves 6 pixels free.
  marker->setGeometry(area.right() + 1 - kMarkerMargin - size.width(),
                      area.bottom() + 1 - kMarkerMargin - size.height(), size.width(), size.height());
}

}  // namespace dodori
