#pragma once
// The "有新消息" pill a message list shows over its bottom right corner when rows
// arrive while the reader has scrolled up: where the rows' left-aligned text is
// least often, and never taking the focus from the list or the input box.

class QPushButton;
class QWidget;

namespace dodori {

// A hidden marker on `viewport`.
QPushButton* MakeNewRowsMarker(QWidget* viewport);

// Puts the marker in its corner of its viewport at its present size.
void PlaceNewRowsMarker(QPushButton* marker);

}  // namespace dodori
