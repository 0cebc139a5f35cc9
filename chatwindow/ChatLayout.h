#pragma once
// Where the chat window puts its controls, as a plain function of its outer
// rectangle, so the pixel rules are tested with numbers.

#include <optional>
#include <utility>
#include <vector>

namespace dodori {

// Edges in pixels; right and bottom are exclusive, as the window system gives them.
struct LayoutRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const LayoutRect&) const = default;
};

struct ChatLayout {
  // One entry per placed control, keyed by its ChatId; "置顶发送" is left out
  // when the window is too narrow for it.
  std::vector<std::pair<int, LayoutRect>> rects;

  std::optional<LayoutRect> Find(int id) const;
};

// outer: the window's outer rectangle in screen coordinates. is_main: the
// docked window (11-pixel margins) rather than the floating copy (5 pixels).
// tab: 1, 2 or 3; the selected tab button is 3 pixels taller, starting higher.
ChatLayout ComputeChatLayout(const LayoutRect& outer, bool is_main, int tab);

}  // namespace dodori
