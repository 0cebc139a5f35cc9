/*
 * Turns one decided event into the line a person reads. EventLine chooses by the event's kind:
 * chat text follows its sender, payloads and room settings go through a JSON reader to a sentence,
 * and a confirmed schedule becomes local times. Text that cannot be read ends as a stock phrase or
 * as the raw text. No state is kept between calls, and the words taken from the network go out
 * unescaped, since CliSession::PrintLine passes the line through Printable.
 */
#include "EventText.h"

#include <ctime>
#include <vector>

#include "CliOptions.h"
#include "EventWords.h"
#include "PayloadReader.h"
#include "Permission.h"
#include "RoomConfig.h"
#include "Wire.h"

namespace dodori {

namespace {

// "a", "a and b", "a, b and c".
std::string JoinWords(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    // The separator goes before each word but the first. With three words, i = 1 gives ", " and i
    // = 2, the last, gives " and ".
    if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

// A media payload in the words the host's row descriptions use too.
std::string Media(const Payload& p, MediaEvent::Kind kind) {
  // Values the payload lacks stay at MediaEvent's defaults. Width and height count only as a pair,
  // a negative duration is passed over, and 12399 ms becomes 123 tenths.
  MediaEvent event;
  event.kind = kind;
  event.name = p.name.value_or("");
  if (p.width && p.height) {
    event.width = p.width;
    event.height = p.height;
  }
  // The window keeps tenths of a second, truncating; so does this line.
  if (p.duration_ms && *p.duration_ms >= 0) event.tenths = *p.duration_ms / 100;
  return MediaWords(event);
}

std::string Question(const Payload& p) { return p.id ? "question " + std::to_string(*p.id) : "a question"; }

// The order of the tests matters: a user id is mentioned only when working is neither 1 nor 2.
std::string Practise(const Payload& p) {
  if (p.working == 1) return "answer card: " + Question(p) + " started";
  if (p.working == 2) return "answer card: " + Question(p) + " stopped";
  if (p.user_id) return "answer card: " + Question(p) + " received by user " + std::to_string(*p.user_id);
  return "answer card: " + Question(p);
}

std::string Result(const Payload& p) {
  const std::string who = p.user_id ? "user " + std::to_string(*p.user_id) : "a viewer";
  const std::string head = "answer card: " + who + " answered " + Question(p);
  // Giving up wins over any choices or blank the same payload carries.
  if (p.giveup == true) return head + ": does not know";
  std::vector<std::string> parts;
  if (p.choices) {
    std::string list;
    // Choices 1 and 3 become "1,3". An empty list adds no part, whereas a blank that is present
    // but empty is still shown, as a pair of quotes.
    for (int32_t c : *p.choices) list += (list.empty() ? "" : ",") + std::to_string(c);
    if (!list.empty()) parts.push_back("choices " + list);
  }
  if (p.blank) parts.push_back("blank \"" + *p.blank + "\"");
  if (parts.empty()) return head;
  std::string out = head + ":";
  for (const std::string& part : parts) out += " " + part;
  return out;
}

std::string LocalTime(uint32_t t) {
  if (t == 0) return "not set";
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  char buf[32] = "";
  // A time that cannot be converted or formatted is shown as its plain number, so the line still
  // carries the value.
  if (!localtime_r(&tt, &tm) || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0) return std::to_string(t);
  return buf;
}

}  // namespace

std::string DescribePayload(std::string_view json) {
  const std::optional<Payload> p = ReadPayloadJson(json);
  if (!p || p->type == PayloadType::kUntyped) return "a payload that cannot be read";
  switch (p->type) {
    case PayloadType::kImage:
      return Media(*p, MediaEvent::Kind::kPicture);
    case PayloadType::kVoice:
      return Media(*p, MediaEvent::Kind::kVoice);
    case PayloadType::kGift:
      return Media(*p, MediaEvent::Kind::kGift);
    case PayloadType::kDoc:
      return Media(*p, MediaEvent::Kind::kDocument);
    case PayloadType::kPractise:
      return Practise(*p);
    case PayloadType::kResult:
      return Result(*p);
    default:
      return "a payload of type \"" + p->type_name + "\"";
  }
}

std::string DescribeRoomConfig(std::string_view json) {
  const std::optional<RoomConfig> config = ParseRoomConfigJson(json);
  if (!config) return "room settings that cannot be read";
  // Each row of the two tables below is one flag in this mask; their order is the order of the
  // words. Flags in neither table go unmentioned.
  const uint32_t mask = static_cast<uint32_t>(config->mask);
  struct Bit {
    uint32_t bit;
    const char* what;
  };
  static constexpr Bit kForbidden[] = {{FORBID_SEND_PICTURE, "pictures"},
                                       {FORBID_SEND_AUDIO, "audio"},
                                       {FORBID_SEND_DOC, "documents"},
                                       {FORBID_SEND_GIFT, "gifts"}};
  static constexpr Bit kHidden[] = {{HIDE_VIEWER_PICTURES, "pictures"},
                                    {HIDE_VIEWER_AUDIO, "audio"},
                                    {HIDE_VIEWER_DOCS, "documents"},
                                    {HIDE_VIEWER_TEXTS, "texts"}};
  std::vector<std::string> forbidden, hidden;
  for (const Bit& b : kForbidden)
    if (mask & b.bit) forbidden.emplace_back(b.what);
  for (const Bit& b : kHidden)
    if (mask & b.bit) hidden.emplace_back(b.what);
  // The sentence for no restriction names the same four kinds as kForbidden, so the two must
  // change together. With the picture and gift flags set, the other branch gives "viewers may not
  // send pictures and gifts".
  const std::string send = forbidden.empty() ? "viewers may send pictures, audio, documents and gifts"
                                             : "viewers may not send " + JoinWords(forbidden);
  const std::string see =
      hidden.empty() ? "viewers see what other viewers send" : "viewers do not see each other's " + JoinWords(hidden);
  return "room settings: " + send + "; " + see;
}

std::string DescribeSchedule(std::string_view numbers) {
  const auto s = ParseSchedule(std::string(numbers));
  // Empty is the signal for EventLine to show the raw text instead.
  if (!s) return "";
  return "schedule: broadcast from " + LocalTime(s->broadcast_begin) + " to " + LocalTime(s->broadcast_end) +
         ", viewers enter " + LocalTime(s->viewer_enter) + ", anchor enters " + LocalTime(s->anchor_enter) +
         ", room closes " + LocalTime(s->close_chatroom) + ", adjust " + std::to_string(s->adjust);
}

std::string EventLine(const EventOutcome& outcome) {
  using Kind = EventOutcome::Kind;
  const std::string_view text = outcome.event_text;
  const char* name = outcome.sender_name;
  // A null or empty name leaves out the brackets too. Chat text follows the colon directly, as in
  // "[Ann]:hello", while a payload gets a space first.
  const std::string sender = name && *name ? "[" + std::string(name) + "]:" : "";
  switch (outcome.kind) {
    case Kind::kChatText:
      return sender + std::string(text);
    // substr throws when it starts past the end, so a text no longer than the tag hands over an
    // empty string.
    case Kind::kPayload:
      // As the window reads it: the first 13 characters are the tag, whatever they are.
      return (sender.empty() ? "" : sender + " ") +
             DescribePayload(text.size() > kTagLength ? text.substr(kTagLength) : "");
    case Kind::kRoomConfig:
      // Unlike a payload, settings must carry their tag; without it the text is shown as it came.
      if (text.starts_with(kCfgTag)) return DescribeRoomConfig(text.substr(kTagLength));
      break;
    case Kind::kScheduleConfirmed:
      if (std::string line = DescribeSchedule(text); !line.empty()) return line;
      break;
    default:
      break;
  }
  return std::string(text);
}

}  // namespace dodori
