/*
 * Handles the three staff requests of a chat room: mute, permission item and schedule reset. Each
 * handler reads its whole packet, drops a malformed one with a log line, and checks the sender's
 * session before touching anything. Mutes and permission items change room_ through
 * ApplyRoomChange and are then stored, while a schedule goes to the apply_schedule_ callback. Only
 * after that does the packet go to the members here and, through Share, to the other nodes. The
 * room, its members and the log are held by reference and must outlive this object.
 */
#include "RoomAdministration.h"

#include <BitStream.h>
#include <RakPeerInterface.h>

#include <utility>

#include "RoomChange.h"
#include "Wire.h"

namespace dodori::servers {

namespace {

constexpr const char* kNoRightText = "[系统提示]：只有主播和管理成员可以管理聊天室。";
constexpr const char* kMuteListFullText = "[系统提示]：禁言名单已满，请先解除一些禁言。";

std::string UnknownPermissionText(uint8_t item) {
  return "[系统提示]：无法识别的权限项目(" + std::to_string(item) + ")，设置没有发出。";
}

}  // namespace

RoomAdministration::RoomAdministration(Room& room, RoomMembers& members, ServerLog& log, std::function<void()> persist,
                                       std::function<void(const Schedule&)> apply_schedule)
    : room_(room),
      members_(members),
      log_(log),
      persist_(std::move(persist)),
      apply_schedule_(std::move(apply_schedule)) {}

std::string RoomAdministration::Tag() const { return RoomTag(room_.id); }

void RoomAdministration::OnMute(RakNet::Packet* p, const RoomMembers::Session& s) {
  PacketReader r(p->data + 2, p->length - 2);
  // The fields are read without a check in between, and one Exhausted test after the last read
  // covers them together. Nothing read here may be used before that test.
  const uint8_t on = r.U8();
  const uint32_t target = r.U32();
  // A nickname is on the wire only when a user is named, so a mute of the whole room (target 0)
  // ends after the number. The outgoing packet below follows the same rule.
  const std::string nickname = target ? r.String(kMaxNickname) : std::string();
  if (r.Exhausted()) {
    log_.Line(Tag() + "error: malformed mute request from " + AddressText(p->systemAddress));
    return;
  }
  // Role 0 is a viewer. A connection that has not entered gets the notice but not the room's mask.
  if (!s.entered || s.role == 0) {
    members_.Notice(p->systemAddress, kNoRightText);
    if (s.entered) TellRoomState(p->systemAddress);
    log_.Line(Tag() + "refused mute request of a viewer at " + AddressText(p->systemAddress));
    return;
  }
  // Only a new name can overflow the list: lifting a mute, or muting a listed user again, passes
  // even when it is full. Without this test ApplyRoomChange would leave the user unmuted while the
  // packet below told everyone otherwise.
  if (target != 0 && on == 1 && !room_.muted_users.count(target) && room_.muted_users.size() >= kMaxMutedUsers) {
    members_.Notice(p->systemAddress, kMuteListFullText);
    TellRoomState(p->systemAddress);
    log_.Line(Tag() + "refused a mute: the list of muted users is full");
    return;
  }
  room_ = ApplyRoomChange(std::move(room_), MuteChange{on == 1, target});
  persist_();
  RakNet::BitStream bs;
  PacketWriter w(bs, SUB_MUTE);
  w.U8(on).U32(target);
  if (target) w.String(nickname);
  members_.SendToMembers(bs, nullptr, false);
  members_.Share(bs, false);
}

// After a refused change: the room's whole mask, so that a window that showed the
// change at once puts its boxes back (an unchanged mask says nothing to its user).
void RoomAdministration::TellRoomState(const RakNet::SystemAddress& to) {
  RakNet::BitStream mask;
  PacketWriter(mask, SUB_PERMISSION).U8(PERMISSION_WHOLE_MASK).U32(room_.forbid_mask);
  members_.SendTo(to, mask);
}

void RoomAdministration::OnPermission(RakNet::Packet* p, const RoomMembers::Session& s) {
  PacketReader r(p->data + 2, p->length - 2);
  const uint8_t item = r.U8();
  const uint32_t value = r.U32();
  if (r.Exhausted()) {
    log_.Line(Tag() + "error: malformed permission request from " + AddressText(p->systemAddress));
    return;
  }
  if (!s.entered || s.role == 0) {
    members_.Notice(p->systemAddress, kNoRightText);
    if (s.entered) TellRoomState(p->systemAddress);
    log_.Line(Tag() + "refused permission request of a viewer at " + AddressText(p->systemAddress));
    return;
  }
  if (!PermissionItemKnown(item)) {
    members_.Notice(p->systemAddress, UnknownPermissionText(item));
    log_.Line(Tag() + "refused unknown permission item " + std::to_string(item) + " from userid " +
              std::to_string(s.userid));
    return;
  }
  room_ = ApplyRoomChange(std::move(room_), PermissionChange{item, value});
  persist_();
  RakNet::BitStream bs;
  PacketWriter(bs, SUB_PERMISSION).U8(item).U32(value);
  // No address is excepted, so the sender gets the packet too.
  members_.SendToMembers(bs, nullptr, false);
  members_.Share(bs, false);
}

void RoomAdministration::OnResetSchedule(RakNet::Packet* p, const RoomMembers::Session& s) {
  PacketReader r(p->data + 2, p->length - 2);
  const uint32_t room_id = r.U32();
  const Schedule schedule = Schedule::Read(r);
  if (r.Exhausted()) {
    log_.Line(Tag() + "error: malformed schedule reset from " + AddressText(p->systemAddress));
    return;
  }
  // Stricter than the other two requests: the role must be exactly 1, and the packet must name
  // this very room. The refusal is the single byte 1, sent to the requester alone; success is 0
  // followed by the schedule, sent to every entered member.
  if (!s.entered || s.role != 1 || room_id != room_.id || !ScheduleAcceptable(schedule)) {
    RakNet::BitStream bs;
    PacketWriter(bs, SUB_RESET_SCHEDULE_REPLY).U8(1);
    members_.SendTo(p->systemAddress, bs);
    log_.Line(Tag() + "refused schedule reset from " + AddressText(p->systemAddress));
    return;
  }
  // room_ is not written here; applying and storing are both left to the callback, so persist_ is
  // not called.
  apply_schedule_(schedule);
  RakNet::BitStream bs;
  PacketWriter w(bs, SUB_RESET_SCHEDULE_REPLY);
  w.U8(0);
  schedule.Write(w);
  members_.SendToMembers(bs, nullptr, false);
  members_.Share(bs, false);
  log_.Line(Tag() + "schedule reset by userid " + std::to_string(s.userid));
}

}  // namespace dodori::servers
