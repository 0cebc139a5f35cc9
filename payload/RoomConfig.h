#pragma once
// The room configuration a SUB_PERMISSION event carries: "<zt_chat_cfg>" and a
// JSON object whose "all" is the room's permission mask.

#include <cstdint>
#include <optional>
#include <string_view>

namespace dodori {

// The mask, and the bits of it that the window shows in its check boxes.
struct RoomConfig {
  int32_t mask = 0;
  bool forbid_picture = false;     // bit 1
  bool forbid_audio = false;       // bit 2
  bool invisible_picture = false;  // bit 8
  bool invisible_audio = false;    // bit 10
  bool invisible_text = false;     // bit 11
};

// Reads a SUB_PERMISSION event text (tag included, read from byte kTagLength on,
// at most kMaxPayloadBytes). nullopt when "all" is missing, not an integer or
// does not fit 32 signed bits: the boxes keep their values.
std::optional<RoomConfig> ParseRoomConfig(std::string_view eventText);
// The same for the JSON object after the tag.
std::optional<RoomConfig> ParseRoomConfigJson(std::string_view json);

}  // namespace dodori
