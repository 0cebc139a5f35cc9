// Received extended payloads and room configurations, a sequence of them as a
// window receives them: practise records collect and later results change them.

#include <string_view>
#include <vector>

#include "ExtPayload.h"
#include "FuzzCheck.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"

using namespace dodori;

namespace {

// The window keeps every record; a bound here keeps one input's run short.
constexpr size_t kMaxRecords = 64;

void CheckOutcome(const ExtPayloadOutcome& out) {
  switch (out.kind) {
    case ExtPayloadOutcome::Kind::Row:
      FUZZ_REQUIRE(out.item != nullptr);
      FUZZ_REQUIRE(out.item->sender_name.size() <= 63);
      break;
    case ExtPayloadOutcome::Kind::RefusedPicture:
      FUZZ_REQUIRE(out.item != nullptr);
      FUZZ_REQUIRE(!out.refusal_text.isEmpty());
      break;
    default:
      break;
  }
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
    // Sender names arrive as UTF-8 or as a null pointer.
    const char* name = (p.from & 3) == 3 ? nullptr : (p.from & 1) ? "小明" : "";
    const ExtPayloadOutcome out = ReadExtPayload(p.from, name, text);
    CheckOutcome(out);
    if (out.kind == ExtPayloadOutcome::Kind::AnswerPractise && answers.size() < kMaxRecords) {
      answers.push_back(out.practise);
    } else if (out.kind == ExtPayloadOutcome::Kind::AnswerResult) {
      ApplyAnswerResult(answers, out.result);
    }
  }
  for (const AnswerRecord& a : answers) FUZZ_REQUIRE(a.choices.size() <= kMaxChoices);
  return 0;
}

DODORI_FUZZ_MAIN(FuzzExtPayload)
