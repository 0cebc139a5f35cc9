// The statistics service's replies as the classroom windows receive them: a
// sequence of chunks, each for the roll call, the question types or CreateQst.
// Roll-call and question-type chunks reassemble in their own pending buffers,
// carried from one chunk to the next as the windows carry them.

#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"
#include "StatReplies.h"

using namespace dodori;

int FuzzStatReplies(const uint8_t* data, size_t size) {
  dodori::fuzz::PacketSequence chunks(data, size);
  dodori::fuzz::FuzzPacket c;
  std::string roll_call_pending;
  std::string qst_types_pending;
  while (chunks.Next(&c)) {
    const std::string_view chunk(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    switch (c.from % 3) {
      case kReplyRollCall: {
        const RollCallReply r = ReadRollCallChunk(roll_call_pending, chunk);
        if (r.text) FUZZ_REQUIRE(r.complete);
        break;
      }
      case kReplyQstTypes: {
        const QstTypeReply r = ReadQstTypeChunk(qst_types_pending, chunk);
        if (!r.complete) FUZZ_REQUIRE(!r.success && r.mains.empty() && r.subs.empty());
        break;
      }
      default:
        (void)ReadCreateQstReply(chunk);
        break;
    }
    FUZZ_REQUIRE(roll_call_pending.size() <= kMaxStatReplyBytes);
    FUZZ_REQUIRE(qst_types_pending.size() <= kMaxStatReplyBytes);
  }
  return 0;
}

DODORI_FUZZ_MAIN(FuzzStatReplies)
