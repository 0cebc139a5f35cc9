/*
 * Decodes the room's permission mask into separate flags. ParseRoomConfig strips the tag and
 * ParseRoomConfigJson does the rest, returning a result only when the whole text is one JSON
 * object with a usable "all".
 */
#include "RoomConfig.h"

#include <rapidjson/document.h>

#include "PayloadTags.h"
#include "Permission.h"

namespace dodori {

std::optional<RoomConfig> ParseRoomConfigJson(std::string_view json) {
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
  auto it = doc.FindMember("all");
  if (it == doc.MemberEnd() || !it->value.IsInt()) return std::nullopt;
  const int32_t all = it->value.GetInt();
  // The bits are tested on an unsigned copy, so a negative mask works too: -1 sets every flag,
  // while mask keeps the signed value.
  const uint32_t v = static_cast<uint32_t>(all);
  auto bit = [v](uint32_t b) { return (v & b) != 0; };
  RoomConfig c;
  c.mask = all;
  c.forbid_picture = bit(FORBID_SEND_PICTURE);
  c.forbid_audio = bit(FORBID_SEND_AUDIO);
  c.invisible_picture = bit(HIDE_VIEWER_PICTURES);
  c.invisible_audio = bit(HIDE_VIEWER_AUDIO);
  c.invisible_text = bit(HIDE_VIEWER_TEXTS);
  return c;
}

std::optional<RoomConfig> ParseRoomConfig(std::string_view eventText) {
  if (eventText.size() < kTagLength || eventText.size() > kMaxPayloadBytes) return std::nullopt;
  return ParseRoomConfigJson(eventText.substr(kTagLength));
}

}  // namespace dodori
