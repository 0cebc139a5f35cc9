/*
 * Reads tagged JSON texts into plain results and writes them. A received text passes a length
 * check, loses its tag and is parsed; its "Type" then decides which fields are read. Strings are
 * copied out of the parsed document before it goes away. The writer builds its object piece by
 * piece and adds the tag and closing brace only when the text is asked for.
 */
#include "ExtPayload.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <memory>

#include "Permission.h"
#include "TextCut.h"

namespace dodori {

namespace {

using rapidjson::Value;

constexpr size_t kMaxSenderName = 63;

// The JSON after the tag, or nullopt when the text is too short or too long to read.
std::optional<std::string_view> Body(std::string_view eventText) {
  // The lower bound also keeps substr from throwing. A text of just 13 bytes passes with an empty
  // body, which then fails to parse.
  if (eventText.size() < kTagLength || eventText.size() > kMaxPayloadBytes) return std::nullopt;
  return eventText.substr(kTagLength);
}

// Parses the whole text as one JSON object; the iterative parser keeps deep nesting off the stack.
bool ParseObject(std::string_view json, rapidjson::Document& doc) {
  doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  return !doc.HasParseError() && doc.IsObject();
}

const Value* Member(const Value& object, const char* key) {
  auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// Accepts only numbers written as integers that fit 32 signed bits; 5.0, "5" and 3000000000 all
// give nullopt.
std::optional<int32_t> Int(const Value& object, const char* key) {
  const Value* v = Member(object, key);
  if (!v || !v->IsInt()) return std::nullopt;
  return v->GetInt();
}

const Value* String(const Value& object, const char* key) {
  const Value* v = Member(object, key);
  return v && v->IsString() ? v : nullptr;
}

// The stored length is used because a JSON string may contain a zero byte. The view points into
// the document and must not outlive it.
std::string_view Bytes(const Value& s) { return {s.GetString(), s.GetStringLength()}; }

QString FromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Compares the last three bytes, without asking for a dot: "a.gif" and "agif" are refused, while
// "gif" alone and "a.Gif" pass.
bool IsRefusedPictureName(std::string_view name) {
  if (name.size() <= 3) return false;
  std::string_view last = name.substr(name.size() - 3);
  return last == "gif" || last == "GIF";
}

AnswerResult ReadResult(const Value& doc) {
  AnswerResult r;
  auto id = Int(doc, "ID");
  auto user = Int(doc, "UserID");
  if (id && user) {
    r.matchable = true;
    r.qst_id = *id;
    r.user_id = *user;
  }
  if (const Value* g = Member(doc, "Giveup"); g && g->IsBool()) r.giveup = g->GetBool();
  if (const Value* b = String(doc, "Blank")) r.blank = FromUtf8(Bytes(*b));
  if (const Value* c = Member(doc, "Choice"); c && c->IsArray()) {
    std::vector<int32_t> choices;
    for (const Value& e : c->GetArray()) {
      // Other elements are skipped, so [1,"x",2] gives 1 and 2. An array without integers gives a
      // present but empty list.
      if (e.IsInt() && choices.size() < kMaxChoices) choices.push_back(e.GetInt());
    }
    r.choices = std::move(choices);
  }
  return r;
}

}  // namespace

// Every early return before the type is known leaves the kind at Ignore. The item is created only
// for rows and refused pictures and stays null otherwise.
ExtPayloadOutcome ReadExtPayload(uint32_t number1, const char* name, std::string_view eventText) {
  ExtPayloadOutcome out;
  auto json = Body(eventText);
  rapidjson::Document doc;
  if (!json || !ParseObject(*json, doc)) return out;
  const Value* typeValue = String(doc, "Type");
  if (!typeValue) return out;
  const std::string_view type = Bytes(*typeValue);
  const std::string_view sender = name ? std::string_view(name) : std::string_view();

  if (type == "practise") {
    out.kind = ExtPayloadOutcome::Kind::AnswerPractise;
    out.practise.user_id = Int(doc, "UserID").value_or(0);
    out.practise.qst_id = Int(doc, "ID").value_or(0);
    out.practise.user_name = FromUtf8(sender);
    return out;
  }
  if (type == "result") {
    out.kind = ExtPayloadOutcome::Kind::AnswerResult;
    out.result = ReadResult(doc);
    return out;
  }

  out.item = std::make_shared<MsgItem>();
  const Value* fileName = String(doc, "Name");
  // Tested before the general row case, so a refused picture never gets a fetch_name. An image
  // without a "Name" is not refused and becomes a row with nothing to fetch.
  if (type == "image" && fileName && IsRefusedPictureName(Bytes(*fileName))) {
    out.kind = ExtPayloadOutcome::Kind::RefusedPicture;
    out.item->sender_id = number1;
    out.item->sender_name = CutUtf8(sender, kMaxSenderName);
    // Both arguments go into one arg call, so a "%2" inside a nickname is not taken for a
    // placeholder. The text carries the full nickname; only the item's copy is cut.
    out.refusal_text = QStringLiteral("[%1]:%2").arg(FromUtf8(sender), QString::fromUtf8(kRefusedPictureText));
    return out;
  }

  // An unknown type also ends as a row, its item keeping the default kind.
  out.kind = ExtPayloadOutcome::Kind::Row;
  if (name && number1 != 0) out.item->sender_name = CutUtf8(sender, kMaxSenderName);
  if (type == "image") {
    out.item->kind = ItemPicture;
    if (fileName) out.fetch_name = FromUtf8(Bytes(*fileName));
    out.item->width = Int(doc, "Width").value_or(0);
    out.item->height = Int(doc, "Height").value_or(0);
  } else if (type == "gift") {
    out.item->kind = ItemGift;
    if (fileName) out.item->path = FromUtf8(Bytes(*fileName));
  } else if (type == "voice") {
    out.item->kind = ItemVoice;
    if (fileName) out.fetch_name = FromUtf8(Bytes(*fileName));
    // For a voice row the width carries the duration in units of 100, rounded toward zero: 2350
    // gives 23.
    if (auto ms = Int(doc, "Duration")) out.item->width = *ms / 100;
  }
  return out;
}

bool ApplyAnswerResult(std::vector<AnswerRecord>& answers, const AnswerResult& result) {
  if (!result.matchable) return false;
  auto it = std::find_if(answers.begin(), answers.end(), [&](const AnswerRecord& a) {
    return a.qst_id == result.qst_id && a.user_id == result.user_id;
  });
  if (it == answers.end()) return false;
  // Set for every matched result, even one that brings no other field.
  it->answered = true;
  if (result.giveup) it->giveup = *result.giveup;
  if (result.blank) it->blank = *result.blank;
  if (result.choices) {
    for (int32_t c : *result.choices) {
      // This limit covers the record's total, beyond the one ReadResult sets per payload: with
      // 1020 choices held and 10 arriving, 4 are added.
      if (it->choices.size() >= kMaxChoices) break;
      it->choices.push_back(c);
    }
  }
  return true;
}

std::optional<RoomConfig> ParseRoomConfig(std::string_view eventText) {
  auto json = Body(eventText);
  rapidjson::Document doc;
  if (!json || !ParseObject(*json, doc)) return std::nullopt;
  auto all = Int(doc, "all");
  if (!all) return std::nullopt;
  // Made unsigned so that a negative value is tested by its bit pattern; -1 sets every flag.
  const uint32_t v = static_cast<uint32_t>(*all);
  auto bit = [v](uint32_t b) { return (v & b) != 0; };
  RoomConfig c;
  c.mask = *all;
  c.forbid_picture = bit(FORBID_SEND_PICTURE);
  c.forbid_audio = bit(FORBID_SEND_AUDIO);
  c.invisible_picture = bit(HIDE_VIEWER_PICTURES);
  c.invisible_audio = bit(HIDE_VIEWER_AUDIO);
  c.invisible_text = bit(HIDE_VIEWER_TEXTS);
  return c;
}

namespace {

// One JSON string token, escaped; invalid UTF-8 is replaced first so the output is valid JSON.
std::string JsonString(std::string_view utf8) {
  // The round trip through QString turns invalid bytes into the replacement character, as the JSON
  // writer does not validate its input by default.
  const QByteArray clean = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUtf8();
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  w.String(clean.constData(), static_cast<rapidjson::SizeType>(clean.size()));
  return std::string(sb.GetString(), sb.GetSize());
}

}  // namespace

ExtPayloadWriter::ExtPayloadWriter(std::string_view type) : body_("{") { AddString("Type", type); }

void ExtPayloadWriter::Key(std::string_view key) {
  // A size of 1 means only the opening brace is there, so the first key gets no comma. Every Add
  // function must call Key once and then append exactly one value, or the object breaks. Repeated
  // keys are not detected.
  if (body_.size() > 1) body_ += ',';
  body_ += JsonString(key);
  body_ += ':';
}

ExtPayloadWriter& ExtPayloadWriter::AddInt(std::string_view key, int32_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

// Values beyond 32 bits are written in full, but Int above would not read them back.
ExtPayloadWriter& ExtPayloadWriter::AddInt64(std::string_view key, int64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

ExtPayloadWriter& ExtPayloadWriter::AddBool(std::string_view key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

ExtPayloadWriter& ExtPayloadWriter::AddString(std::string_view key, std::string_view utf8) {
  Key(key);
  body_ += JsonString(utf8);
  return *this;
}

ExtPayloadWriter& ExtPayloadWriter::AddString(std::string_view key, const QString& text) {
  // Keeps the bytes alive while the other overload reads its view of them.
  const QByteArray utf8 = text.toUtf8();
  return AddString(key, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

ExtPayloadWriter& ExtPayloadWriter::AddIntArray(std::string_view key, const std::vector<int32_t>& values) {
  Key(key);
  body_ += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) body_ += ',';
    body_ += std::to_string(values[i]);
  }
  body_ += ']';
  return *this;
}

// The brace goes on a copy, leaving body_ open for more fields. Type "practise" with "ID" 7 gives
// the tag followed by {"Type":"practise","ID":7}.
std::string ExtPayloadWriter::Text() const {
  std::string text(kExtTag);
  text += body_;
  text += '}';
  return text;
}

}  // namespace dodori
