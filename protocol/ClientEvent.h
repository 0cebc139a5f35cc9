#pragma once
// One event of a protocol client, as the chat window drains it.

#include <cstdint>

namespace dodori {

// The caller zeroes it before each poll. The texts belong to the client that
// filled them and stay valid until that client is polled again. With the record
// the poll returns `len`, the byte length of `text`; len 0 means no event.
struct ClientEvent {
  uint8_t sub_id = 0;          // sub-id of the packet behind the event; 0 for transport events and status texts
  const char* text = nullptr;  // NUL-terminated UTF-8
  const char* name = nullptr;  // NUL-terminated UTF-8 (a sender's nickname, or a tag), or null
  uint32_t number1 = 0;        // a userid: the sender of a message, the target of a mute
  uint32_t number2 = 0;        // the sender's user_role
  uint8_t flag = 0;            // the sender's broadcast_role, or an on/off value
};

}  // namespace dodori
