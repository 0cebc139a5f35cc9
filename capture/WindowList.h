#pragma once
// What the selection stage asks the X server: the top-level windows it can
// highlight (the window manager's stacking list, or the root window's children
// when no manager runs), filtered into candidate rectangles in z-order, and
// whether Esc is held down whichever window has the keyboard.

#include <cstdint>
#include <optional>
#include <vector>

#include <QPoint>
#include <QSize>
#include <QString>

#include "ShapeGeometry.h"

namespace dodori {

// One top-level window as the filter sees it.
struct TopLevelWindow {
  uint32_t id = 0;
  uint32_t pid = 0;  // owning process, 0 when the window does not say
  QString title;
  QString className;
  bool visible = false;       // mapped and viewable
  std::optional<Edges> rect;  // screen rectangle (with the manager's frame), none when unreadable
};

// The top-level windows of the display this process shows on, topmost first.
// Empty when the platform is not X11 or the server cannot be asked.
std::vector<TopLevelWindow> ListTopLevelWindows();

// The candidate rectangles, topmost first: every window that is not one of
// `excluded`, has a process id, a title, a class name not starting with '#',
// is visible and has a readable rectangle, clamped to the screen. With
// `given`, that rectangle is appended instead, once per window that passes.
std::vector<Edges> CandidateRectangles(const std::vector<TopLevelWindow>& windows,
                                       const std::vector<uint32_t>& excluded, QSize screen,
                                       const std::optional<Edges>& given);

// The first candidate that contains the point (the topmost window under it),
// as an index into `candidates`, or none.
std::optional<size_t> CandidateAt(const std::vector<Edges>& candidates, QPoint point);

// True while the Esc key is down on the X display (false on other platforms).
bool EscapeKeyDown();

}  // namespace dodori
