#include "ChatLayout.h"

#include "CChatDlgIds.h"

namespace dodori {

std::optional<LayoutRect> ChatLayout::Find(int id) const {
  for (const auto& [control, rect] : rects)
    if (control == id) return rect;
  return std::nullopt;
}

ChatLayout ComputeChatLayout(const LayoutRect& outer, bool is_main, int tab) {
  const int m = is_main ? 11 : 5;
  const int x0 = outer.left + m;
  const int x1 = outer.right - m;
  const int y1 = outer.bottom - m;
  const int t = outer.top + (is_main ? 38 : 8);
  const int y = outer.top + (is_main ? 58 : 28);
  const int g = y1 - 107;
  const bool wide = x1 - x0 >= 374;
  const double s = wide ? 0.8 : 0.6;
  const double w = 90 * s;
  const int z = static_cast<int>(w + 3);
  // Edges written as "a + w" are the integer part of the sum.
  auto plus_w = [w](int a) { return static_cast<int>(a + w); };
  auto tab_top = [&](int n) { return tab == n ? y : y + 3; };

  ChatLayout out;
  auto put = [&out](int id, int l, int tp, int r, int b) { out.rects.push_back({id, {l, tp, r, b}}); };
  put(ChatId::kCountdown, x0, t, x1, t + 20);
  put(ChatId::kFloat, x1 - 70, y + 3, x1, y + 29);
  put(ChatId::kTabAll, x0, tab_top(1), x0 + 54, y + 29);
  put(ChatId::kTabFeatured, x0 + 55, tab_top(2), x0 + 109, y + 29);
  put(ChatId::kTabRollCall, x0 + 110, tab_top(3), x0 + 164, y + 29);
  put(ChatId::kQuestion, x0 + 165, y + 3, x0 + 219, y + 29);
  for (int id : {ChatId::kListAll, ChatId::kListFeatured, ChatId::kRollCallText}) put(id, x0, y + 29, x1, g - 35);
  put(ChatId::kInvisibleLabel, x0 + 5, g - 27, x0 + 113, static_cast<int>(g - 27 + 20.8));
  put(ChatId::kInvisiblePicture, x0 + 113, g - 32, plus_w(x0 + 113), g - 6);
  put(ChatId::kInvisibleAudio, x0 + 113 + z, g - 32, plus_w(x0 + 113 + z), g - 6);
  put(ChatId::kInvisibleText, x0 + 113 + 2 * z, g - 32, plus_w(x0 + 113 + 2 * z), g - 6);
  put(ChatId::kSeparator, x0, g - 3, x1, g - 2);
  put(ChatId::kMuteAll, x0 + 5, g, x0 + 95, g + 26);
  put(ChatId::kForbidPicture, x0 + 98, g, x0 + 188, g + 26);
  put(ChatId::kForbidAudio, x0 + 191, g, x0 + 281, g + 26);
  if (wide) put(ChatId::kPinned, x0 + 284, g, x0 + 374, g + 26);
  put(ChatId::kInput, x0, y1 - 78, x1 - 57, y1);
  put(ChatId::kSend, x1 - 51, y1 - 52, x1 - 3, y1 - 26);
  // The pupil's picture and voice, above and below "发送" in the column beside the box.
  put(ChatId::kSendPicture, x1 - 51, y1 - 78, x1 - 3, y1 - 54);
  put(ChatId::kHoldToTalk, x1 - 55, y1 - 24, x1, y1);
  put(ChatId::kAddPicture, x1 - 54, y1 - 52, x1, y1 - 26);
  put(ChatId::kAddDocument, x1 - 54, y1 - 26, x1, y1);
  return out;
}

}  // namespace dodori
