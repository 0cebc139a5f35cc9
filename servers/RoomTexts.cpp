/*
 * Takes one incoming text packet through a fixed chain of checks, and the first that fails ends
 * it: parsing and size, entered state, rate, command, room rules. What passes is rebuilt with the
 * session's identity and sent to the members here, then shared with the other nodes. The rules and
 * wording come from Rules, the sending from RoomMembers.
 */
#include "RoomTexts.h"

#include <BitStream.h>
#include <RakPeerInterface.h>

#include <chrono>
#include <cstdint>

#include "Rules.h"
#include "Wire.h"

namespace dodori::servers {

namespace {

constexpr const char* kNotEnteredText = "[系统提示]：还没有进入聊天室，消息没有发出。";
constexpr const char* kTooFastText = "[系统提示]：发言太快了，多出的消息没有发出。";

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string RoomTexts::Tag() const { return RoomTag(room_.id); }

void RoomTexts::OnText(RakNet::Packet* p, RoomMembers::Session& s) {
  const uint8_t sub = p->data[1];
  PacketReader r(p->data + 2, p->length - 2);
  std::string text = r.String();
  r.String(0);  // the sender's claimed nickname, userid and role are replaced by the session's
  r.U32();
  const uint32_t user_role = r.U32();
  r.U8();
  if (r.Exhausted() || text.size() > kMaxText) {
    log_.Line(Tag() + "error: dropped malformed or oversized text from " + AddressText(p->systemAddress));
    return;
  }
  // Comes before the limiter, so a text sent before entering costs no token.
  if (!s.entered) {
    members_.Notice(p->systemAddress, kNotEnteredText);
    return;
  }
  bool warn = false;
  // Commands and texts refused further down spend a token too, since the kind is looked at only
  // afterwards.
  if (!s.limiter.Allow(NowMs(), &warn)) {
    if (warn) {
      members_.Notice(p->systemAddress, kTooFastText);
      log_.Line(Tag() + "userid " + std::to_string(s.userid) + " sends too fast; dropping the excess");
    }
    return;
  }
  const TextKind kind = ClassifyText(sub, text);
  if (kind == TextKind::Command) {
    members_.Notice(p->systemAddress, CommandReply(text, room_.id, members_.EnteredNicknames()));
    return;
  }
  if (auto why = RefuseText(room_, Sender{s.userid, s.role}, kind)) {
    members_.Notice(p->systemAddress, *why);
    return;
  }
  RakNet::BitStream bs;
  // Same field order as the reads above; the sub-id goes out as it came, whatever kind was found.
  PacketWriter(bs, sub).String(text).String(s.nickname).U32(s.userid).U32(user_role).U8(s.role);
  // Only a viewer's text is ever narrowed; one from a sender with another role ignores the hide
  // bits.
  const bool staff_only = s.role == 0 && !ViewersSeeEachOther(room_.forbid_mask, kind);
  members_.SendToMembers(bs, &p->systemAddress, staff_only);
  members_.Share(bs, staff_only);
}

}  // namespace dodori::servers
