// ChatClient: connecting, entering the room, sending and timeouts.
// The handlers of received packets are in ChatClientReceive.cpp.
#include "ChatClient.h"

#include <BitStream.h>

#include <cstdio>

#include "BlankText.h"
#include "Wire.h"

namespace dodori {

namespace {

bool IsCommand(std::string_view text) { return text.starts_with('`'); }
bool IsPayload(std::string_view text) { return text.starts_with(kExtTextTag); }

}  // namespace

ChatClient::ChatClient(const Clock& clock) : UdpClient(clock) {}

bool ChatClient::Receive(ClientEvent& event, uint32_t& len) { return ReceiveEvent(event, len); }

bool ChatClient::OnConnected() {
  ClearEventText();
  BeginConnected();
  SendRole(user_.broadcast_role);  // starts the request timer
  Await(STATE_CHAT_ROLE_SENT);
  return true;
}

void ChatClient::EnterRoom() {
  RequestSent(STATE_CHAT_ENTER_SENT);
  if (!Active()) return;
  RakNet::BitStream bs;
  PacketWriter(bs, SUB_ENTER_ROOM).U32(user_.userid).String(user_.nickname).String(ticket_).U32(CLIENT_VERSION);
  SendPacket(bs);
}

// While inactive, nothing can be sent; when the room was entered before, this
// is a dropped connection and the attempt to send starts a reconnection.
bool ChatClient::CanSend() {
  if (Active()) return true;
  if (!in_room_) {
    SetStatus(std::string_view(Host()).size() < 5 ? "直播已结束，聊天室已经关闭了。"
                                                  : "还没有进入聊天室，稍后再发消息...");
    return false;
  }
  SetStatus("正在重连，稍后再发消息...");
  if (!ReconnectionBarred()) Reconnect();
  return false;
}

std::string_view ChatClient::ContentRefusal(std::string_view payload) const {
  const auto contains = [&](std::string_view pattern) { return payload.find(pattern) != std::string_view::npos; };
  if (contains("\"Type\":\"voice\"")) return forbid_mask_ & FORBID_SEND_AUDIO ? "主播禁止了本聊天室发音频..." : "";
  if (contains("\"Type\":\"image\"")) return forbid_mask_ & FORBID_SEND_PICTURE ? "主播禁止了本聊天室发图片..." : "";
  if (contains("\"Type\":\"doc\"")) return forbid_mask_ & FORBID_SEND_DOC ? "主播禁止了本聊天室发文档..." : "";
  if (contains("\"Type\":\"gift\"")) return forbid_mask_ & FORBID_SEND_GIFT ? "主播禁止了本聊天室发礼物..." : "";
  return "";
}

std::string_view ChatClient::Refusal(std::string_view text) {
  if (user_.broadcast_role != 0) return "";  // members of the broadcast are exempt from mutes and bans
  if (!IsCommand(text) && !IsPayload(text)) {
    if (room_flags_ & ROOM_MUTED) return "现在是全员禁言状态，等解禁后再发消息...";
    if (room_flags_ & USER_MUTED) return "您已被管理员禁言...";
  }
  return IsPayload(text) ? ContentRefusal(text) : "";
}

int ChatClient::SendText(std::string_view text) {
  if (IsBlankText(text)) return 1;  // nothing to read; not worth a status either
  if (room_closed_) {
    SetStatus("直播已结束，聊天室已经关闭");
    return 1;
  }
  if (kicked_) {
    SetStatus("请退出后再重新进入...");
    return 1;
  }
  if (!CanSend()) return 1;
  if (const std::string_view refusal = Refusal(text); !refusal.empty()) {
    SetStatus(refusal);
    return 1;
  }
  const uint8_t sub_id = IsCommand(text) ? SUB_COMMAND : IsPayload(text) ? SUB_EXT_TEXT : SUB_TEXT;
  RakNet::BitStream bs;
  PacketWriter(bs, sub_id)
      .String(text.substr(0, kMaxSentText))
      .String(user_.nickname)
      .U32(user_.userid)
      .U32(user_.user_role)
      .U8(user_.broadcast_role);
  SendPacket(bs);
  last_text_time_ = Now();
  return 0;
}

uint32_t ChatClient::SendMute(uint8_t on, uint32_t target_userid, std::string_view target_nickname) {
  if (!Active()) return 0;
  RakNet::BitStream bs;
  PacketWriter w(bs, SUB_MUTE);
  w.U8(on).U32(target_userid);
  if (target_userid != 0) w.String(target_nickname);
  return SendPacket(bs);
}

uint32_t ChatClient::SendPermission(uint8_t item, uint32_t value) {
  if (!Active()) return 0;
  RakNet::BitStream bs;
  PacketWriter(bs, SUB_PERMISSION).U8(item).U32(value);
  return SendPacket(bs);
}

bool ChatClient::SendScheduleReset() {
  ++schedule_reset_count_;
  RakNet::BitStream bs;
  PacketWriter w(bs, SUB_RESET_SCHEDULE);
  w.U32(room_.room_id);
  schedule_to_reset_.Write(w);
  RequestSent(STATE_CHAT_RESET_SENT);
  SendPacket(bs);  // nothing goes out while inactive
  return true;
}

bool ChatClient::BeginScheduleReset(const Schedule& schedule) {
  schedule_reset_count_ = 0;
  schedule_to_reset_ = schedule;
  return SendScheduleReset();
}

bool ChatClient::KeepsTrying() const {
  const uint32_t end = room_.schedule.broadcast_end;
  return keep_trying_ && !ReconnectionBarred() && (end == 0 || Now() < int64_t(end));
}

bool ChatClient::OnTimeout() {
  if (UdpClient::OnTimeout()) return true;
  const int32_t state = State();
  if (state == STATE_CHAT_RESET_SENT)
    return OnScheduleResetTimeout(schedule_reset_count_, "重设直播时间超时，正在重试...", "重设直播时间失败！");
  if (state == STATE_CHAT_ROLE_SENT || state == STATE_CHAT_ENTER_SENT) return ApplyRetryRule("登录超时,正在重连...");
  char prepared[64];
  std::snprintf(prepared, sizeof prepared, "超时了(%d)，正在重连...", state);
  return ApplyRetryRule(prepared);
}

// A dead link is noticed only when the transport's time-out runs out: a text sent
// within that time may have died with the server, and the transport drops it
// without a word. The user learns it may need sending again.
void ChatClient::OnDisconnected(uint8_t identifier) {
  const bool recent = last_text_time_ != 0 && Now() - last_text_time_ <= kRequestTimeoutSeconds + 1;
  last_text_time_ = 0;
  UdpClient::OnDisconnected(identifier);
  if (recent && !ReconnectionBarred()) SetStatus("[系统提示]：连接中断了，刚才发的消息可能没有发出，请重新发送。");
}

}  // namespace dodori
