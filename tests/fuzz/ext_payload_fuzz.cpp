// Received extended payloads and room configurations, a sequence of them as a
// window receives them: practise records collect and later results change them.
// What is read must write back to the same payload, and the rooms' rules, which
// let trailing bytes follow the object, must see what a whole read sees.

#include <string_view>
#include <vector>

#include "AnswerRecord.h"
#include "FuzzCheck.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"
#include "PayloadReader.h"
#include "PayloadWriter.h"
#include "RoomConfig.h"

using namespace dodori;

namespace {

// The window keeps every record; a bound here keeps one input's run short.
constexpr size_t kMaxRecords = 64;

bool WritesAsItReads(const std::optional<std::string>& s) { return !s || (ValidUtf8(*s) == *s); }

// The payload written again with every field it carries.
std::string Rewritten(const Payload& p) {
  ExtPayloadWriter w(p.type_name);
  if (p.name) w.AddString("Name", *p.name);
  if (p.width) w.AddInt("Width", *p.width);
  if (p.height) w.AddInt("Height", *p.height);
  if (p.duration_ms) w.AddInt("Duration", *p.duration_ms);
  if (p.id) w.AddInt("ID", *p.id);
  if (p.user_id) w.AddInt("UserID", *p.user_id);
  if (p.working) w.AddInt("Working", *p.working);
  if (p.giveup) w.AddBool("Giveup", *p.giveup);
  if (p.blank) w.AddString("Blank", *p.blank);
  if (p.choices) w.AddIntArray("Choice", *p.choices);
  return w.Text();
}

bool SameFields(const Payload& a, const Payload& b) {
  return a.type == b.type && a.type_name == b.type_name && a.name == b.name && a.width == b.width &&
         a.height == b.height && a.duration_ms == b.duration_ms && a.id == b.id && a.user_id == b.user_id &&
         a.working == b.working && a.giveup == b.giveup && a.blank == b.blank && a.choices == b.choices;
}

void CheckPayload(std::string_view text, const Payload& p) {
  const std::optional<Payload> leading = ReadPayloadJson(text.substr(kTagLength), AfterObject::kAnything);
  FUZZ_REQUIRE(leading && SameFields(*leading, p));
  if (p.type == PayloadType::kUntyped || !WritesAsItReads(p.type_name) || !WritesAsItReads(p.name) ||
      !WritesAsItReads(p.blank))
    return;
  const std::string again = Rewritten(p);
  if (again.size() > kMaxPayloadBytes) return;
  const std::optional<Payload> reread = ReadPayloadText(again);
  FUZZ_REQUIRE(reread && SameFields(*reread, p));
}

}  // namespace

int FuzzExtPayload(const uint8_t* data, size_t size) {
  dodori::fuzz::PacketSequence packets(data, size);
  dodori::fuzz::FuzzPacket p;
  std::vector<AnswerRecord> answers;
  while (packets.Next(&p)) {
    const std::string_view text(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
    if (p.from & 0x80) {
      (void)ParseRoomConfig(text);
      continue;
    }
    const std::optional<Payload> payload = ReadPayloadText(text);
    if (!payload) {
      FUZZ_REQUIRE(text.size() < kTagLength || text.size() > kMaxPayloadBytes ||
                   !ReadPayloadJson(text.substr(kTagLength)));
      continue;
    }
    CheckPayload(text, *payload);
    if (payload->type == PayloadType::kPractise && answers.size() < kMaxRecords) {
      answers.push_back(PractiseRecordOf(*payload, (p.from & 1) ? "小明" : ""));
    } else if (payload->type == PayloadType::kResult) {
      const AnswerResult result = AnswerResultOf(*payload);
      FUZZ_REQUIRE(!result.choices || result.choices->size() <= kMaxChoices);
      ApplyAnswerResult(answers, result);
    }
  }
  for (const AnswerRecord& a : answers) FUZZ_REQUIRE(a.choices.size() <= kMaxChoices);
  return 0;
}

DODORI_FUZZ_MAIN(FuzzExtPayload)
