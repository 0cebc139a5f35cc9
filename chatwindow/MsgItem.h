#pragma once
// The record behind one row of a message list. One record is shared by every
// copy of its row (all-messages list, featured list, the floating window's lists).

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

namespace dodori {

enum ItemKind : int32_t {
  ItemText = 0,
  ItemPicture = 1,
  ItemVoice = 2,
  ItemGift = 3,
  ItemUpload = 4,  // the user's own picture or clip on its way to the store; gone once it is sent or failed
};

struct MsgItem {
  uint32_t sender_id = 0;   // 0 for notices and rows made from extended payloads
  std::string sender_name;  // UTF-8, at most 63 bytes; empty without a named sender
  int32_t kind = ItemText;
  int32_t width = 0;   // picture: pixels; voice: duration in tenths of a second; upload: percent sent
  int32_t height = 0;  // picture: pixels
  QString path;        // picture or voice: local file; gift: the gift's name
  // Picture: its file is on its way from the store, so a missing file is not yet a failure.
  bool fetching = false;
};

using MsgItemPtr = std::shared_ptr<MsgItem>;

}  // namespace dodori
