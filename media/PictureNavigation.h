#pragma once
// The pictures the viewer steps through and where it is among them.

#include <QString>
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dodori {

// One picture of the navigation list, as the viewer needs it.
struct ViewerPicture {
  QString path;             // local file
  std::string sender_name;  // UTF-8
};

class PictureNavigation {
public:
  // Starts at `position` (the last entry when past the end). An empty list
  // becomes one picture without a file.
  PictureNavigation(std::vector<ViewerPicture> pictures, size_t position) : pictures_(std::move(pictures)) {
    if (pictures_.empty()) pictures_.emplace_back();
    position_ = std::min(position, pictures_.size() - 1);
  }

  // The list and position for a click on `clicked` in `items`: the first entry that
  // is `clicked`. A picture missing from the list (one that reached the chat after a
  // floating window took its copy of the list) is shown after the list's last
  // entry, so that stepping back from it walks the list. `toPicture` turns an item
  // into a ViewerPicture.
  template <class Item, class ToPicture>
  static PictureNavigation OnClick(const std::vector<Item>& items, const Item& clicked, ToPicture toPicture) {
    std::vector<ViewerPicture> pictures;
    pictures.reserve(items.size() + 1);
    for (const Item& item : items) pictures.push_back(toPicture(item));
    const auto found = std::find(items.begin(), items.end(), clicked);
    if (found != items.end()) return PictureNavigation(std::move(pictures), size_t(found - items.begin()));
    pictures.push_back(toPicture(clicked));
    const size_t last = pictures.size() - 1;
    return PictureNavigation(std::move(pictures), last);
  }

  // As OnClick, over the entries of `items` that `canShow` accepts: a picture that
  // cannot be shown has no place in the viewer (no position, no count). Nothing
  // when `clicked` itself cannot be shown.
  template <class Item, class ToPicture, class CanShow>
  static std::optional<PictureNavigation> OnClickAmongShown(const std::vector<Item>& items, const Item& clicked,
                                                            ToPicture toPicture, CanShow canShow) {
    if (!canShow(clicked)) return std::nullopt;
    std::vector<Item> shown;
    shown.reserve(items.size());
    for (const Item& item : items)
      if (item == clicked || canShow(item)) shown.push_back(item);
    return OnClick(shown, clicked, toPicture);
  }

  const ViewerPicture& Current() const { return pictures_[position_]; }
  size_t Position() const { return position_; }
  size_t Count() const { return pictures_.size(); }

  // One step back or on; false, and nothing changes, at either end.
  bool Previous() {
    if (position_ == 0) return false;
    --position_;
    return true;
  }
  bool Next() {
    if (position_ + 1 >= pictures_.size()) return false;
    ++position_;
    return true;
  }

private:
  std::vector<ViewerPicture> pictures_;
  size_t position_ = 0;
};

}  // namespace dodori
