// CentClient: what the centre server sends.
#include <RakPeerInterface.h>

#include "CentClient.h"
#include "Wire.h"

namespace dodori {

void CentClient::OnUserPacket(const RakNet::Packet& packet) {
  ClearEventText();
  PacketReader r(packet.data, packet.length);
  r.U8();  // 135
  const uint8_t sub_id = r.U8();
  Event().sub_id = sub_id;
  switch (sub_id) {
    case SUB_SET_ROLE_REPLY:
      OnSetRoleReply(r);
      break;
    case SUB_RESET_SCHEDULE_REPLY:
      OnScheduleReply(r);
      break;
    case SUB_ROOM_INFO_A:
    case SUB_ROOM_INFO_B:
      OnRoomInfo(sub_id, r);
      break;
    case SUB_ADMIN_LOGIN_REPLY:
      SetEventText(r.U8() == 0 ? "admin login success." : "admin login fail.");
      ClearRequestTimer();
      break;
    case SUB_ROOM_LIST:
      OnRoomList(r);
      break;
    case SUB_CLOSE_ROOM_REPLY:
      OnCloseRoomReply(r);
      break;
    default:
      break;  // dropped without a word
  }
}

void CentClient::OnSetRoleReply(PacketReader& r) {
  if (r.U8() != 0) {
    SetEventText("设置直播权限失败");
    return;
  }
  // A reset waiting for this connection replaces the lookup.
  if (reset_pending_) SendScheduleReset();
  else LookupRoom();
}

void CentClient::OnRoomInfo(uint8_t sub_id, PacketReader& r) {
  if (sub_id == SUB_ROOM_INFO_B) room_ = RoomRecord{};
  if (r.U8() != 0) {
    ClearRequestTimer();
    lookup_refusal_ = sub_id;
    SetEventText(sub_id == SUB_ROOM_INFO_A ? "聊天室还没创建，试试退出后重新进入吧" : "获取聊天室失败");
    return;
  }
  lookup_refusal_ = 0;
  room_ = RoomRecord::Read(r);
  schedule_ = room_.schedule;
  Disconnect();  // the chat client takes over; the packet is released here
  room_info_ready_ = true;
}

void CentClient::OnScheduleReply(PacketReader& r) {
  ClearRequestTimer();
  if (r.U8() != 0) {
    SetEventText("重新设置直播时间失败！");
    return;
  }
  // No text: the coordinator sees sub-id 130 and carries the reset on to the chat-room server.
  schedule_ = Schedule::Read(r);
}

void CentClient::OnRoomList(PacketReader& r) {
  r.U8();  // not used
  listing_ = RoomListing::Read(r);
  SetOwnedEventText(listing_.report.c_str(), static_cast<uint32_t>(listing_.report.size()));
}

void CentClient::OnCloseRoomReply(PacketReader& r) {
  switch (r.U8()) {
    case 0:
      SetEventText("close room success.");
      break;
    case 1:
      SetEventText("close room fail.");
      break;
    case 2:
      SetEventText("room not exist.");
      break;
    default:
      break;
  }
}

}  // namespace dodori
