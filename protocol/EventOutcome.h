#pragma once
// What one event of the ChatConnection is, and what the chat window makes of
// it: a row, an extended payload to read, the room configuration to apply, or
// nothing. Every reader of the event stream (the window, the simulated viewers,
// the terminal client) decides here, so that none decodes sub-ids of its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ClientEvent.h"

namespace dodori {

struct EventOutcome {
  // What the event is, by its sub-id.
  enum class Kind : uint8_t {
    kNone,               // len 0: no event; the drain stops for this tick
    kChatText,           // SUB_TEXT: a member's chat text
    kPayload,            // SUB_EXT_TEXT: "<zt_chat_ext>" and a JSON object
    kRoomConfig,         // SUB_PERMISSION: "<zt_chat_cfg>" and the room's mask
    kScheduleConfirmed,  // the chat-room server confirmed a schedule reset (a named SUB_RESET_SCHEDULE_REPLY)
    kCommandReply,       // any other text starting with "`": the server's reply to a command
    kNotice,             // any other text: notices, mutes, transport and status texts
  };
  // What the chat window does with it.
  enum class Action : uint8_t {
    kStop,        // stop draining for this tick
    kDrop,        // nothing is shown
    kRow,         // add `text` as a row from `sender_id`, `sender_name`
    kPayload,     // hand `sender_id`, `sender_name` and `text` (tag included) to the payload reader
    kRoomConfig,  // apply the configuration in `text`; no row
  };
  // What the event says of the session itself, for a reader that tells why a
  // session ended; the window shows these events as rows and needs no more.
  enum class Session : uint8_t {
    kNone,
    kRoomUnknown,   // SUB_ROOM_INFO_A with a text: the centre server has no such room
    kLookupFailed,  // SUB_ROOM_INFO_B with a text: the centre server could not look the room up
    kRemoved,       // SUB_KICKED: the chat-room server's words as it removes this user
    kServerNotice,  // SUB_NOTICE: the server's notice, which may say why entry is refused next
    kEntryRefused,  // SUB_ENTER_ROOM_REPLY refusing entry to the room
    kTransport,     // sub-id 0: a transport event or the client's own status text
  };
  // The longest text the window works with: its row buffer of 4096 bytes, terminator included.
  static constexpr size_t kMaxTextBytes = 4095;

  Kind kind = Kind::kNone;
  Action action = Action::kStop;
  std::string text;                   // for kRow, kPayload, kRoomConfig, at most kMaxTextBytes
  std::string_view event_text;        // the event's whole text as the client gave it (len bytes at most)
  uint32_t sender_id = 0;             // the event's number1
  const char* sender_name = nullptr;  // the event's name, or null; empty counts as no name
  bool from_anchor = false;           // a chat text or payload whose sender broadcasts (broadcast_role 1)
  Session session = Session::kNone;
  // A mute of the whole room (SUB_MUTE, target 0): both windows show the room's
  // mute as `room_muted`, whatever the action.
  bool room_mute = false;
  uint8_t room_muted = 0;
};

// The client's texts stay where they are: the outcome points into them and is
// valid until the connection is polled again.
EventOutcome DecideEvent(const ClientEvent& event, uint32_t len);

// What the other members' readers make of a text this user sent, as the server
// relays it: a payload when it starts with kExtTextTag, else a chat text from
// `nickname`. The outcome points into `sent` and `nickname`.
EventOutcome DecideOwnText(const std::string& sent, const char* nickname);

}  // namespace dodori
