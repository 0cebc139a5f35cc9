/*
 * Parses a JSON object with rapidjson and copies the known keys into a Payload that owns its data,
 * so nothing points into the document afterwards. ReadPayloadText checks the length, cuts off the
 * tag and hands the rest to ReadPayloadJson, which fetches each key through helpers that test the
 * type before reading.
 */
#include "PayloadReader.h"

#include <rapidjson/document.h>

namespace dodori {

namespace {

using rapidjson::Value;

const Value* Member(const Value& object, const char* key) {
  auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

std::optional<int32_t> Int(const Value& object, const char* key) {
  const Value* v = Member(object, key);
  // IsInt also fails for 2147483648 and for 3.0, so both count as absent.
  if (!v || !v->IsInt()) return std::nullopt;
  return v->GetInt();
}

std::optional<std::string> String(const Value& object, const char* key) {
  const Value* v = Member(object, key);
  if (!v || !v->IsString()) return std::nullopt;
  // Passing the length keeps text after an embedded NUL.
  return std::string(v->GetString(), v->GetStringLength());
}

PayloadType TypeOf(std::string_view type) {
  if (type == "image") return PayloadType::kImage;
  if (type == "voice") return PayloadType::kVoice;
  if (type == "gift") return PayloadType::kGift;
  if (type == "doc") return PayloadType::kDoc;
  if (type == "practise") return PayloadType::kPractise;
  if (type == "result") return PayloadType::kResult;
  return PayloadType::kOther;
}

std::vector<int32_t> IntElements(const Value& array) {
  std::vector<int32_t> out;
  for (const Value& e : array.GetArray())
    if (e.IsInt()) out.push_back(e.GetInt());
  return out;
}

}  // namespace

std::optional<Payload> ReadPayloadJson(std::string_view json, AfterObject after) {
  rapidjson::Document doc;
  // With the stop flag, {"ID":1}xyz yields the object; without it, the trailing bytes are a parse
  // error.
  if (after == AfterObject::kAnything)
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(json.data(), json.size());
  else doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;

  Payload p;
  if (auto type = String(doc, "Type")) {
    // TypeOf must look at the string before the next line moves it away.
    p.type = TypeOf(*type);
    p.type_name = std::move(*type);
  }
  p.name = String(doc, "Name");
  p.width = Int(doc, "Width");
  p.height = Int(doc, "Height");
  p.duration_ms = Int(doc, "Duration");
  p.id = Int(doc, "ID");
  p.user_id = Int(doc, "UserID");
  p.working = Int(doc, "Working");
  if (const Value* g = Member(doc, "Giveup"); g && g->IsBool()) p.giveup = g->GetBool();
  p.blank = String(doc, "Blank");
  // An empty array still sets choices, to an empty list, which differs from no "Choice" at all.
  if (const Value* c = Member(doc, "Choice"); c && c->IsArray()) p.choices = IntElements(*c);
  return p;
}

std::optional<Payload> ReadPayloadText(std::string_view eventText) {
  // The lower bound also keeps substr from throwing. A text of just 13 bytes passes, then fails as
  // empty JSON.
  if (eventText.size() < kTagLength || eventText.size() > kMaxPayloadBytes) return std::nullopt;
  return ReadPayloadJson(eventText.substr(kTagLength));
}

}  // namespace dodori
