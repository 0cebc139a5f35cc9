/*
 * Turns one decided event into the line a person reads. EventLine chooses by the outcome's kind:
 * payloads and room settings lose their tag and are parsed as JSON, confirmed schedules go through
 * ParseSchedule, and other kinds pass through as plain text. The describing functions build their
 * phrases from small lookup helpers that treat a missing key and one of the wrong type alike, so
 * an incomplete payload gives a vaguer phrase instead of a failure. No state is kept between
 * calls. Control characters stay in the result, which is why CliSession::PrintLine runs it through
 * Printable.
 */
#include "EventText.h"

#include <rapidjson/document.h>

#include <ctime>
#include <vector>

#include "CliOptions.h"
#include "Permission.h"
#include "Wire.h"

namespace dodori {

namespace {

using rapidjson::Value;

constexpr size_t kTagSize = 13;  // "<zt_chat_ext>" and "<zt_chat_cfg>"

// The iterative parser keeps nesting off the call stack, so deeply nested text from the network
// cannot overflow it. The length is passed because a string_view need not end in a null. The
// object check must come before any Member call, since FindMember is only valid on an object.
bool ParseObject(std::string_view json, rapidjson::Document& doc) {
  doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  return !doc.HasParseError() && doc.IsObject();
}

// The pointer leads into the parsed document and is valid only while that document lives.
const Value* Member(const Value& object, const char* key) {
  const auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// Copies by length, so a JSON string with an embedded null stays whole. Missing and non-string
// values both give "", which WithName then leaves out.
std::string StringOf(const Value& object, const char* key) {
  const Value* v = Member(object, key);
  return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : std::string();
}

// Keys of the wrong JSON type count as missing, as in the chat window.
bool IntOf(const Value& object, const char* key, int& out) {
  const Value* v = Member(object, key);
  // On failure out keeps its old value. A number such as 1.5 or 2147483648 is not an int to
  // rapidjson and fails here too.
  if (!v || !v->IsInt()) return false;
  out = v->GetInt();
  return true;
}

// "a", "a and b", "a, b and c".
std::string JoinWords(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    // With three words, i = 1 adds ", " and i = 2, the last, adds " and ".
    if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

std::string WithName(std::string what, const std::string& name) {
  return name.empty() ? what : what + " " + name;
}

std::string Picture(const Value& p) {
  std::string out = WithName("picture", StringOf(p, "Name"));
  int w = 0, h = 0;
  // The size appears only when both numbers are there; one alone is dropped.
  if (IntOf(p, "Width", w) && IntOf(p, "Height", h)) out += " " + std::to_string(w) + "x" + std::to_string(h);
  return out;
}

std::string Voice(const Value& p) {
  std::string out = WithName("voice", StringOf(p, "Name"));
  // The window keeps tenths of a second, truncating; so does this line.
  int ms = 0;
  if (IntOf(p, "Duration", ms) && ms >= 0) {
    // 12345 ms gives 123 tenths, shown as "12.3 s"; 999 ms gives "0.9 s", not "1.0 s".
    const int tenths = ms / 100;
    out += " " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
  }
  return out;
}

std::string Question(const Value& p) {
  int id = 0;
  return IntOf(p, "ID", id) ? "question " + std::to_string(id) : "a question";
}

std::string Practise(const Value& p) {
  int working = 0, user = 0;
  // Working is looked at first and settles the line when it is 1 or 2. Any other value falls
  // through to UserID, and without that only the question is named.
  if (IntOf(p, "Working", working)) {
    if (working == 1) return "answer card: " + Question(p) + " started";
    if (working == 2) return "answer card: " + Question(p) + " stopped";
  }
  if (IntOf(p, "UserID", user)) return "answer card: " + Question(p) + " received by user " + std::to_string(user);
  return "answer card: " + Question(p);
}

std::string Result(const Value& p) {
  int user = 0;
  const std::string who = IntOf(p, "UserID", user) ? "user " + std::to_string(user) : "a viewer";
  const std::string head = "answer card: " + who + " answered " + Question(p);
  const Value* giveup = Member(p, "Giveup");
  // A true Giveup ends the line here, even if the payload also carries choices or a blank.
  if (giveup && giveup->IsBool() && giveup->GetBool()) return head + ": does not know";
  std::vector<std::string> parts;
  if (const Value* choice = Member(p, "Choice"); choice && choice->IsArray()) {
    std::string list;
    // Elements that are not ints are skipped: [1,"x",3] becomes "choices 1,3". An empty list adds
    // no part at all.
    for (const Value& c : choice->GetArray())
      if (c.IsInt()) list += (list.empty() ? "" : ",") + std::to_string(c.GetInt());
    if (!list.empty()) parts.push_back("choices " + list);
  }
  // An empty blank still counts as an answer and is shown as a pair of quotes.
  if (const Value* blank = Member(p, "Blank"); blank && blank->IsString())
    parts.push_back("blank \"" + std::string(blank->GetString(), blank->GetStringLength()) + "\"");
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
  // When the time cannot be converted or formatted, the raw number is shown, so the line never has
  // a gap.
  if (!localtime_r(&tt, &tm) || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0) return std::to_string(t);
  return buf;
}

}  // namespace

// The document lives only in this call; the helpers return copies of its strings, so nothing in
// the result points back into it.
std::string DescribePayload(std::string_view json) {
  rapidjson::Document doc;
  if (!ParseObject(json, doc)) return "a payload that cannot be read";
  const Value* type = Member(doc, "Type");
  if (!type || !type->IsString()) return "a payload that cannot be read";
  const std::string kind(type->GetString(), type->GetStringLength());
  if (kind == "image") return Picture(doc);
  if (kind == "voice") return Voice(doc);
  if (kind == "gift") return WithName("gift", StringOf(doc, "Name"));
  if (kind == "doc") return WithName("document", StringOf(doc, "Name"));
  if (kind == "practise") return Practise(doc);
  if (kind == "result") return Result(doc);
  // An unknown type is named in the line, so the event still shows up.
  return "a payload of type \"" + kind + "\"";
}

std::string DescribeRoomConfig(std::string_view json) {
  rapidjson::Document doc;
  int all = 0;
  // The value is read as a signed int and then reinterpreted as bits: -1 sets every bit, while
  // 4294967295 is outside int and makes the settings unreadable.
  if (!ParseObject(json, doc) || !IntOf(doc, "all", all)) return "room settings that cannot be read";
  const uint32_t mask = static_cast<uint32_t>(all);
  struct Bit {
    uint32_t bit;
    const char* what;
  };
  static constexpr Bit kForbidden[] = {{FORBID_SEND_PICTURE, "pictures"}, {FORBID_SEND_AUDIO, "audio"},
                                       {FORBID_SEND_DOC, "documents"}, {FORBID_SEND_GIFT, "gifts"}};
  static constexpr Bit kHidden[] = {{HIDE_VIEWER_PICTURES, "pictures"}, {HIDE_VIEWER_AUDIO, "audio"},
                                    {HIDE_VIEWER_DOCS, "documents"}, {HIDE_VIEWER_TEXTS, "texts"}};
  std::vector<std::string> forbidden, hidden;
  // The words come out in table order, whatever the mask: picture and gift bits together give
  // "viewers may not send pictures and gifts".
  for (const Bit& b : kForbidden)
    if (mask & b.bit) forbidden.emplace_back(b.what);
  for (const Bit& b : kHidden)
    if (mask & b.bit) hidden.emplace_back(b.what);
  const std::string send = forbidden.empty() ? "viewers may send pictures, audio, documents and gifts"
                                             : "viewers may not send " + JoinWords(forbidden);
  const std::string see = hidden.empty() ? "viewers see what other viewers send"
                                         : "viewers do not see each other's " + JoinWords(hidden);
  return "room settings: " + send + "; " + see;
}

std::string DescribeSchedule(std::string_view numbers) {
  const auto s = ParseSchedule(std::string(numbers));
  // The empty string tells EventLine to fall back to the event's own text.
  if (!s) return "";
  return "schedule: broadcast from " + LocalTime(s->broadcast_begin) + " to " + LocalTime(s->broadcast_end) +
         ", viewers enter " + LocalTime(s->viewer_enter) + ", anchor enters " + LocalTime(s->anchor_enter) +
         ", room closes " + LocalTime(s->close_chatroom) + ", adjust " + std::to_string(s->adjust);
}

std::string EventLine(const EventOutcome& outcome) {
  using Kind = EventOutcome::Kind;
  const std::string_view text = outcome.event_text;
  const char* name = outcome.sender_name;
  // A null or empty name gives no prefix. Chat text follows the colon directly, while a payload
  // description gets a space first.
  const std::string sender = name && *name ? "[" + std::string(name) + "]:" : "";
  switch (outcome.kind) {
    case Kind::kChatText:
      return sender + std::string(text);
    case Kind::kPayload:
      // As the window reads it: the first 13 characters are the tag, whatever they are.
      return (sender.empty() ? "" : sender + " ") + DescribePayload(text.size() > kTagSize ? text.substr(kTagSize) : "");
    case Kind::kRoomConfig:
      // Unlike a payload, a room configuration must really start with its tag; otherwise the break
      // leads to the raw text at the end.
      if (text.starts_with("<zt_chat_cfg>")) return DescribeRoomConfig(text.substr(kTagSize));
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
