#include "StatReplies.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "QtText.h"
#include "TextCodec.h"
#include "log.h"

namespace dodori {

namespace {

using rapidjson::Value;

enum class Assembly { Incomplete, Broken, Complete };

// The text to parse, noting whether the parser ever asked for a byte past its
// end. A document that fails only there is cut short and may be completed by
// later chunks. The parser's error offset cannot tell: an escape cut short
// reports the offset of its backslash, not the end.
class CutTextStream {
public:
  using Ch = char;
  explicit CutTextStream(std::string_view text) : text_(text) {}
  Ch Peek() const {
    if (at_ < text_.size()) return text_[at_];
    wanted_more_ = true;
    return '\0';
  }
  Ch Take() {
    const Ch c = Peek();
    if (at_ < text_.size()) ++at_;
    return c;
  }
  size_t Tell() const { return at_; }
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }
  bool WantedMore() const { return wanted_more_; }

private:
  std::string_view text_;
  size_t at_ = 0;
  mutable bool wanted_more_ = false;
};

// Parses `text` whole: complete, a prefix that more bytes may complete, or broken.
Assembly Parse(std::string_view text, rapidjson::Document& doc) {
  CutTextStream stream(text);
  doc.ParseStream<rapidjson::kParseIterativeFlag, rapidjson::UTF8<>>(stream);
  if (!doc.HasParseError()) return Assembly::Complete;
  return stream.WantedMore() ? Assembly::Incomplete : Assembly::Broken;
}

// pending + chunk as one document. A broken join (a stale half reply before a
// new one) falls back to the chunk alone, so one lost reply never spoils the next.
Assembly Assemble(std::string& pending, std::string_view chunk, rapidjson::Document& doc, const char* what) {
  if (pending.size() + chunk.size() <= kMaxStatReplyBytes) {
    // Joined in a copy, so pending changes only once the outcome is known. On Complete it is left
    // as it was, and clearing it is the caller's task. The document copies its strings, so it may
    // outlive this text.
    std::string text = pending;
    text.append(chunk);
    const Assembly joined = Parse(text, doc);
    if (joined == Assembly::Incomplete) pending = std::move(text);
    if (joined != Assembly::Broken) return joined;
  } else if (g_log) {
    g_log->Warning("%s reply: more than %zu bytes held, dropped", what, kMaxStatReplyBytes);
  }
  // With {"result":0, held and {"result":0} arriving, the join fails at offset 12 of 24. The held
  // half is dropped and the chunk parses alone as Complete.
  pending.clear();
  if (chunk.size() > kMaxStatReplyBytes) return Assembly::Broken;
  const Assembly alone = Parse(chunk, doc);
  if (alone == Assembly::Incomplete) pending.assign(chunk);
  return alone;
}

const Value* Member(const Value& object, const char* name) {
  // FindMember asserts on anything but an object, and a reply's root may be an array or a number.
  // The pointer returned lives only as long as the document.
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

std::optional<int32_t> IntMember(const Value& object, const char* name) {
  const Value* v = Member(object, name);
  // IsInt rejects "1", 1.0 and 3000000000, which does not fit 32 bits, so these read as absent.
  if (!v || !v->IsInt()) return std::nullopt;
  return v->GetInt();
}

const Value* StringMember(const Value& object, const char* name) {
  const Value* v = Member(object, name);
  return v && v->IsString() ? v : nullptr;
}

QString FromJsonString(const Value& v) {
  return qt::FromCodecUtf8(std::string_view(v.GetString(), v.GetStringLength()));
}

QstType ReadType(const Value& object) {
  QstType type;
  type.type_id = IntMember(object, "type_id").value_or(0);
  type.main_id = IntMember(object, "main_id").value_or(0);
  type.choice_num = IntMember(object, "choice_num").value_or(0);
  if (const Value* name = StringMember(object, "type_name")) type.type_name = FromJsonString(*name);
  return type;
}

}  // namespace

std::string CreateQstBody(int32_t liveId, int32_t creator, int32_t qstTypeId) {
  rapidjson::StringBuffer buffer;
  // The writer adds no spaces and keeps the call order: 7, 3 and 12 begin the body with
  // {"live_id":7,"creator":3,"qst_type_id":12.
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("live_id");
  writer.Int(liveId);
  writer.Key("creator");
  writer.Int(creator);
  writer.Key("qst_type_id");
  writer.Int(qstTypeId);
  writer.Key("qst_content");
  writer.String("");
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

QstTypeReply ReadQstTypeChunk(std::string& pending, std::string_view chunk) {
  QstTypeReply reply;
  rapidjson::Document doc;
  const Assembly assembly = Assemble(pending, chunk, doc, "question-type");
  if (assembly == Assembly::Incomplete) return reply;
  reply.complete = true;
  if (assembly == Assembly::Broken) return reply;
  pending.clear();
  const Value* data = Member(doc, "data");
  // An empty optional compares unequal to 0, so a reply without an integer result counts as
  // failed.
  if (IntMember(doc, "result") != 0 || !data || !data->IsArray()) return reply;
  reply.success = true;
  for (const Value& element : data->GetArray()) {
    if (!element.IsObject()) continue;
    QstType main = ReadType(element);
    const Value* subs = Member(element, "sub_type");
    if (subs && subs->IsArray()) {
      for (const Value& sub : subs->GetArray()) {
        if (!sub.IsObject()) continue;
        // The ids tie a main type to the flat subs list: a main type with sub-types 21 and 22 gets
        // {21, 22}, and both are appended to reply.subs.
        if (const auto id = IntMember(sub, "type_id")) main.sub_type_ids.push_back(*id);
        reply.subs.push_back(ReadType(sub));
      }
    }
    reply.mains.push_back(std::move(main));
  }
  return reply;
}

RollCallReply ReadRollCallChunk(std::string& pending, std::string_view chunk) {
  RollCallReply reply;
  rapidjson::Document doc;
  const Assembly assembly = Assemble(pending, chunk, doc, "roll-call");
  if (assembly != Assembly::Complete) {
    // A broken reply ends as complete without text, and the caller then shows nothing new.
    reply.complete = assembly == Assembly::Broken;
    return reply;
  }
  reply.complete = true;
  const std::optional<int32_t> result = IntMember(doc, "result");
  // A whole document without a result leaves the held chunks as they were.
  if (!result) return reply;
  // A refusal also yields text, the service's msg or the fixed fallback, so it is shown where the
  // roll call would be.
  if (*result != 0) {
    const Value* msg = StringMember(doc, "msg");
    reply.text = msg ? std::string(msg->GetString(), msg->GetStringLength()) : std::string("点名失败！");
  } else if (const Value* data = StringMember(doc, "data")) {
    reply.text = std::string(data->GetString(), data->GetStringLength());
  }
  pending.clear();
  return reply;
}

std::optional<int32_t> ReadCreateQstReply(std::string_view chunk) {
  // Without a pending buffer, the chunk must be a whole document; a part of one gives nullopt.
  if (chunk.size() > kMaxStatReplyBytes) return std::nullopt;
  rapidjson::Document doc;
  if (Parse(chunk, doc) != Assembly::Complete) return std::nullopt;
  if (IntMember(doc, "result") != 0) return std::nullopt;
  return IntMember(doc, "data");
}

QuestionReply ReadQuestionChunk(std::string& pending, std::string_view chunk) {
  QuestionReply reply;
  rapidjson::Document doc;
  const Assembly assembly = Assemble(pending, chunk, doc, "question");
  if (assembly == Assembly::Incomplete) return reply;
  reply.complete = true;
  if (assembly == Assembly::Broken) return reply;
  pending.clear();
  const Value* data = Member(doc, "data");
  if (IntMember(doc, "result") != 0 || !data || !data->IsObject()) return reply;
  const std::optional<int32_t> id = IntMember(*data, "id");
  const std::optional<int32_t> main = IntMember(*data, "main_id");
  if (!id || !main) return reply;
  QuestionInfo q;
  q.id = *id;
  q.main_id = *main;
  q.qst_type_id = IntMember(*data, "qst_type_id").value_or(0);
  q.choice_num = IntMember(*data, "choice_num").value_or(0);
  if (const Value* name = StringMember(*data, "type_name")) q.type_name = FromJsonString(*name);
  reply.question = std::move(q);
  return reply;
}

}  // namespace dodori
