/*
 * Turns one client event into a decision for its reader, keeping no state between calls.
 * DecideEvent first fills in the sender and session fields, then classifies the event and builds a
 * bounded copy of its text, from which the action follows. DecideOwnText wraps a sent text in an
 * event and takes the same path, so own and received messages are treated alike.
 */
#include "EventOutcome.h"

#include <algorithm>
#include <cstring>

#include "TextCut.h"
#include "Wire.h"

namespace dodori {

namespace {

constexpr std::string_view kCountMarker = " user_count=";
constexpr std::string_view kListMarker = " user_list=";
// The chat client's text for a refused entry (ChatClient::OnEnterRoomReply).
constexpr std::string_view kEntryRefusedText = "进入聊天室失败";

using Kind = EventOutcome::Kind;
using Action = EventOutcome::Action;

// Only chat texts, payloads and schedule confirmations carry a name.
Kind KindOf(const ClientEvent& event, bool named, std::string_view text) {
  switch (event.sub_id) {
    case SUB_TEXT:
      return Kind::kChatText;
    case SUB_EXT_TEXT:
      return Kind::kPayload;
    case SUB_PERMISSION:
      return Kind::kRoomConfig;
    case SUB_RESET_SCHEDULE_REPLY:
      // An unnamed reply is a failure and falls through to the text test below, which makes it a
      // notice.
      if (named) return Kind::kScheduleConfirmed;
      break;
    default:
      break;
  }
  return text.starts_with('`') ? Kind::kCommandReply : Kind::kNotice;
}

EventOutcome::Session SessionOf(const ClientEvent& event, std::string_view text) {
  using Session = EventOutcome::Session;
  switch (event.sub_id) {
    case 0:
      return Session::kTransport;
    case SUB_ROOM_INFO_A:
      return Session::kRoomUnknown;
    case SUB_ROOM_INFO_B:
      return Session::kLookupFailed;
    case SUB_KICKED:
      return Session::kRemoved;
    case SUB_NOTICE:
      return Session::kServerNotice;
    case SUB_ENTER_ROOM_REPLY:
      // Success and refusal share this sub-id, so only the text tells them apart; the constant
      // must change together with the text in OnEnterRoomReply.
      return text.starts_with(kEntryRefusedText) ? Session::kEntryRefused : Session::kNone;
    default:
      return Session::kNone;
  }
}

// "[name]:text", cut to the window's buffer.
std::string NamedRow(const char* name, std::string_view text) {
  const std::string_view sender(name, strnlen(name, EventOutcome::kMaxTextBytes));
  std::string row;
  row.reserve(sender.size() + text.size() + 3);
  row.append("[").append(sender).append("]:").append(text);
  // The name and punctuation count towards the limit: a 10-byte name with 4095 bytes of text makes
  // 4108, so at least 13 bytes are cut from the end.
  row.resize(Utf8PrefixLength(row, EventOutcome::kMaxTextBytes));
  return row;
}

}  // namespace

EventOutcome DecideEvent(const ClientEvent& event, uint32_t len) {
  EventOutcome out;
  if (len == 0 || !event.text) return out;
  out.event_text = std::string_view(event.text, strnlen(event.text, len));
  out.sender_id = event.number1;
  out.sender_name = event.name;
  out.from_anchor = (event.sub_id == SUB_TEXT || event.sub_id == SUB_EXT_TEXT) && event.flag == 1;
  out.session = SessionOf(event, out.event_text);
  // Never trust the length beyond the window's buffer or the text's terminator.
  const std::string_view text(event.text, strnlen(event.text, std::min<size_t>(len, EventOutcome::kMaxTextBytes)));
  const bool named = event.name && event.name[0] != '\0';
  out.kind = KindOf(event, named, text);
  if (out.kind == Kind::kScheduleConfirmed) {
    out.action = Action::kDrop;
    return out;
  }
  // A payload without a sender name skips this branch and ends up as a row, although its kind
  // stays kPayload.
  if (named && event.sub_id == SUB_EXT_TEXT) {
    out.action = Action::kPayload;
    out.text.assign(text);
    return out;
  }
  out.text = named && event.sub_id == SUB_TEXT ? NamedRow(event.name, text) : std::string(text);
  if (event.sub_id == SUB_MUTE && event.number1 == 0) {
    out.room_mute = true;  // its notice is still a row
    out.room_muted = event.flag;
  }
  if (event.sub_id == SUB_PERMISSION) {
    out.action = Action::kRoomConfig;
    return out;
  }
  // Tests the finished row, so a named chat text that begins with a grave accent is still shown:
  // its row starts with a bracket.
  if (out.text.starts_with('`')) {
    // A reply to a command: only the room's user count or list is shown, its grave accent made a space.
    out.text[0] = ' ';
    // Both markers begin with a space, so the space just written can complete a marker at the very
    // start of the reply.
    if (out.text.find(kCountMarker) == std::string::npos && out.text.find(kListMarker) == std::string::npos) {
      out.action = Action::kDrop;
      out.text.clear();
      return out;
    }
  }
  out.action = Action::kRow;
  return out;
}

// The sender id and flag stay 0, so from_anchor is false here even for a broadcaster. An empty
// text gives kStop.
EventOutcome DecideOwnText(const std::string& sent, const char* nickname) {
  ClientEvent own;
  own.sub_id = sent.starts_with(kExtTextTag) ? SUB_EXT_TEXT : SUB_TEXT;
  own.text = sent.c_str();
  own.name = nickname;
  return DecideEvent(own, static_cast<uint32_t>(sent.size()));
}

}  // namespace dodori
