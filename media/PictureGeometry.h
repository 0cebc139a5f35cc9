#pragma once
// The picture viewer's numbers as plain functions: where the dialog opens, where
// its buttons go, where a picture is shown, and its title.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>

namespace dodori {

namespace picgeom {

// The viewer's window rectangle on a work area of `workArea` (W x H): it is
// D = min(W x 7/8, H x 7/8) wide and D + button height + caption button height
// + 16 high, centred on the work area's size but measured from `screenOrigin`
// (the screen's top-left corner, not the work area's).
QRect DialogRect(QPoint screenOrigin, QSize workArea, QSize button, int captionButtonHeight);

// The five visible buttons in the order "编辑", "上一张", "下一张", "左转", "右转",
// each `button` large, in one row centred across a client area `client` large,
// 8 pixels above its bottom and 3 pixels apart.
inline constexpr int kButtonRowCount = 5;
std::array<QRect, kButtonRowCount> ButtonRow(QSize client, QSize button);

// Where a picture `picture` large is shown in the square picture area of side
// `clientWidth` at the client area's top left: unscaled and centred when it fits,
// else scaled to the square's side along its longer edge and centred across.
// Empty for an empty picture or area.
QRect FitPictureRect(int clientWidth, QSize picture);

// "%s(%d/%d)": the sender's name, the 1-based position and the list's size.
QString ViewerTitle(const QString& sender, int position, int count);

}  // namespace picgeom

}  // namespace dodori
