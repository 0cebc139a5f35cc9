// CentClient: connecting, the room lookup, schedule resets and timeouts.
// The handlers of received packets are in CentClientReceive.cpp.
#include "CentClient.h"

#include <BitStream.h>

#include <cstdio>

#include "Wire.h"

namespace dodori {

CentClient::CentClient(const Clock& clock) : UdpClient(clock) {}

bool CentClient::Receive(ClientEvent& event, uint32_t& len) { return ReceiveEvent(event, len); }

void CentClient::SetRoom(uint32_t room_id, uint32_t max_connections) {
  room_id_ = room_id;
  max_connections_ = max_connections;
}

void CentClient::SetCentreAddress(std::string_view host, uint16_t port) {
  centre_host_.Assign(host);
  centre_port_ = port;
}

bool CentClient::OnConnected() {
  ClearEventText();
  BeginConnected();
  SendRole(user_.broadcast_role);  // starts the request timer
  Await(STATE_CENT_ROLE_SENT);
  return true;
}

void CentClient::LookupRoom() {
  RakNet::BitStream bs;
  PacketWriter w(bs, SUB_LOOKUP_ROOM);
  w.U32(room_id_);
  schedule_.Write(w);
  w.U32(max_connections_);
  RequestSent(STATE_CENT_LOOKUP_SENT);
  SendPacket(bs);  // nothing goes out while inactive
}

void CentClient::SendScheduleReset() {
  ++reset_count_;
  reset_pending_ = false;
  RakNet::BitStream bs;
  PacketWriter w(bs, SUB_RESET_SCHEDULE);
  w.U32(room_id_);
  schedule_to_reset_.Write(w);
  RequestSent(STATE_CENT_RESET_SENT);
  SendPacket(bs);  // nothing goes out while inactive
}

bool CentClient::ResetSchedule(const Schedule& schedule) {
  if (user_.broadcast_role != 1) {
    SetStatus("无权重设直播时间");
    return false;
  }
  // The times are compared as signed 32-bit numbers, as the servers store them.
  // A close time of 0 is none: the room is never closed by time.
  const int64_t now = Now();
  if (static_cast<int32_t>(schedule.broadcast_end) < now ||
      (schedule.close_chatroom != 0 && static_cast<int32_t>(schedule.close_chatroom) < now))
    return false;
  schedule_to_reset_ = schedule;
  reset_pending_ = true;
  reset_count_ = 0;
  return Connect(false);  // the lookup ended the previous connection
}

bool CentClient::OnTimeout() {
  if (UdpClient::OnTimeout()) return true;
  switch (State()) {
    case STATE_CENT_RESET_SENT:
      return OnScheduleResetTimeout(reset_count_, "重新设置直播时间超时，正在重试...", "重新设置直播时间失败！");
    case STATE_CENT_ROLE_SENT:
      return ApplyRetryRule("登录超时,正在重连...");
    case STATE_CENT_LOOKUP_SENT:
      return ApplyRetryRule("获取聊天室超时,正在重连...");
    default: {
      char prepared[64];
      std::snprintf(prepared, sizeof prepared, "超时(%d)，正在重连...", State());
      return ApplyRetryRule(prepared);
    }
  }
}

}  // namespace dodori
