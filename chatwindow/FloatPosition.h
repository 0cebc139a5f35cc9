#pragma once
// Where the floating chat window opens, kept in the data folder's setting.ini
// (section "Pos", keys x, y, w, h). Plain functions over the file, so that the
// window only applies the rectangle.

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

namespace dodori {

// Sizes either chat window accepts when the user resizes it.
inline constexpr QSize kChatWindowMinSize(312, 350);
inline constexpr QSize kChatWindowMaxSize(2000, 2000);

// The size limits handed to the window system for a window now `size` large,
// after limits `given` (a new window's: none). A window manager applies its
// limits to the window itself, not only to the user's resizing: a rectangle read
// outside them would be bent, and then saved. So the limits start at the
// rectangle as read and close in on the accepted sizes as the window reaches
// them, never widening again.
struct ResizeLimits {
  QSize min;
  QSize max;
};
ResizeLimits NarrowResizeLimits(const ResizeLimits& given, const QSize& size);

// The value of a key that was never written.
inline constexpr int kPositionUnset = -99999;

// A settings file larger than this is not read, nor rewritten: ours holds four lines.
inline constexpr qint64 kMaxSettingsFileBytes = 64 * 1024;

// The screen assumed when the window system names none.
inline constexpr QSize kScreenWhenNone(1024, 768);

// How much of the floating window (all of it when it is smaller) stays on a
// screen, its top edge included, so that it can be seen and dragged back.
inline constexpr QSize kMinOnScreen(120, 60);

// Where the floating window opens for x, y, w and h as read, on `screens` (their
// rectangles on the desktop, the primary's first; none: one of kScreenWhenNone).
// Only what would hide the window or exhaust memory changes: a width or height
// below 1 becomes the first opening's; a size beyond the screen the window
// overlaps most is cut to that screen's, and the window moves the least that
// puts kMinOnScreen of it, top edge included, on that screen; a window on no
// screen moves the least that puts all of it on the primary (cut to its size).
// Plain ints: values from the file may be anything.
QRect PlaceOnScreens(int x, int y, int w, int h, const QList<QRect>& screens);

// The floating window's outer rectangle on the screens (see PlaceOnScreens). With
// no "x" saved: 360 wide, 80 % of the primary screen's height, at its right edge
// and centred vertically. Otherwise x, y, w and h as read (text that is no number
// reads as 0, a missing w or h as -99999), placed by PlaceOnScreens.
QRect RestorePosition(const QString& settingsPath, const QList<QRect>& screens);

// Writes the rectangle under "Pos" unless it is smaller than kChatWindowMinSize,
// the file is not a plain file or too large, or writing fails; true when written.
bool SavePosition(const QString& settingsPath, const QRect& rect);

// The integer at the start of a setting's text, read as the C library's atoi
// does (leading blanks, a sign, digits up to the first other character) over at
// most its first 31 characters; beyond the int range it sticks at the limit.
int SettingToInt(const QString& text);

}  // namespace dodori
