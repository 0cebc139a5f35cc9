// The chat session's scripting calls, connect sequence and sending. The
// scripting calls' trace lines name this file, as they always have: hosts'
// log readers look for it.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include "BlankText.h"
#include "ChatSession.h"
#include "QtText.h"
#include "RowStore.h"
#include "TextCodec.h"
#include "Wire.h"
#include "log.h"

namespace dodori {

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, n);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(out.data(), out.size(), format, args);
  va_end(args);
  out.resize(n);
  return out;
}

// The trace line of a schedule call: "Name(broadcast_begin=%u, ..., adjust=%u)".
std::string ScheduleCall(const char* name, const Schedule& s) {
  return Format(
      "%s(broadcast_begin=%u, broadcast_end=%u, viewer_enter=%u, anchor_enter=%u, close_chatroom=%u, "
      "adjust=%u)",
      name, s.broadcast_begin, s.broadcast_end, s.viewer_enter, s.anchor_enter, s.close_chatroom, s.adjust);
}

using qt::ToCodecUtf8;

// At most `max` UTF-16 units, never ending inside a surrogate pair.
QString LeftChars(const QString& text, int max) {
  return text.left(static_cast<qsizetype>(Utf16PrefixLength(qt::Utf16(text), static_cast<size_t>(std::max(max, 0)))));
}

const char* const kHelpText =
    "温馨提示：\r\n"
    "    1、F10键：弹出 / 关闭聊天窗口。此操作可以让您在电脑上边讲课边进行聊天沟通。\r\n"
    "    2、F11键：切换聊天全部禁言开启 / 关闭\r\n"
    "    3、点击聊天里的图片可看大图，并下载到本地。\r\n"
    "    4、设置互不可见内容后，观看直播的人发布相关的内容时，彼此之间不可见，仅主播可见。\r\n";
const char* const kWelcomeText = "欢迎进入Zorvik直播现场...";
const char* const kConnectingText = "正在连接到聊天室......";

}  // namespace

// Scripting calls.

int ChatSession::SetSvrInfo(const QString& ip, uint16_t port, uint32_t roomid, int max_connections) {
  const std::string host = CutUtf8(ToCodecUtf8(ip), kMaxCentreHost);
  state_.SetLiveId(roomid);
  link_->SetSvrInfo(host, port, roomid, static_cast<uint32_t>(max_connections));
  DODORI_TRACE_CALL(Format("SetSvrInfo(userid=%u, ip=%s, port=%d, max_connections=%d)", roomid, host.c_str(),
                           static_cast<int>(port), max_connections));
  return 0;
}

int ChatSession::SetUserInfo(uint32_t userid, uint32_t user_role, uint32_t broadcast_role, const QString& nickname) {
  const std::string nick = ToCodecUtf8(nickname);
  const auto role16 = static_cast<uint16_t>(user_role);
  const auto role8 = static_cast<uint8_t>(broadcast_role);
  link_->SetUserInfo(nick, userid, role16, role8);
  DODORI_TRACE_CALL(Format("SetUserInfo(nickname=%s, userid=%u, user_role=%d, broadcast_role=%d)", nick.c_str(), userid,
                           static_cast<int>(role16), static_cast<int>(role8)));
  state_.SetUser(userid, LeftChars(nickname, kMaxNickname));
  state_.SetRunsTheRoom(RunsTheRoom(role8));
  return 0;
}

void ChatSession::SetTicket(std::string ticket) {
  link_->SetTicket(ticket);
  if (classroom_) classroom_->SetTicket(ticket);
  ticket_ = std::move(ticket);
  DODORI_TRACE_CALL("SetTicket(...)");
}

int ChatSession::SetSchedule(uint32_t broadcast_begin, uint32_t broadcast_end, uint32_t viewer_enter,
                             uint32_t anchor_enter, uint32_t close_chatroom, uint32_t adjust) {
  const Schedule s{broadcast_begin, broadcast_end, viewer_enter, anchor_enter, close_chatroom, adjust};
  link_->SetSchedule(s);
  DODORI_TRACE_CALL(ScheduleCall("SetSchedule", s));
  return 0;
}

int ChatSession::ResetSchedule(uint32_t broadcast_begin, uint32_t broadcast_end, uint32_t viewer_enter,
                               uint32_t anchor_enter, uint32_t close_chatroom, uint32_t adjust) {
  const Schedule s{broadcast_begin, broadcast_end, viewer_enter, anchor_enter, close_chatroom, adjust};
  link_->ResetSchedule(s);
  DODORI_TRACE_CALL(ScheduleCall("ResetSchedule", s));
  return 0;
}

int ChatSession::Connect() {
  DODORI_TRACE_CALL("Connect()");
  if (link_->UserId() == 0 || link_->RoomId() == 0) return 1;
  StartTimer(ChatTimer::kStart, ChatTimer::kStartMs);
  for (const char* text : {kHelpText, kWelcomeText, kConnectingText})
    AppendMessage(QString::fromUtf8(text), 0, nullptr);
  return 0;
}

void ChatSession::Close() {
  DODORI_TRACE_CALL("Close()");
  // Only 1004's handler gives the mute-all switch back; stopping the timer alone
  // would leave it locked for every later connection.
  if (TimerActive(ChatTimer::kMuteAllLock)) OnMuteAllLockTimer();
  // A pending 1001 is left alone: the connection still starts when it fires.
  for (int id : {ChatTimer::kDrain, ChatTimer::kCountdown, ChatTimer::kMuteAllLock, ChatTimer::kStatsThrottle})
    StopTimer(id);
  // Timer 1007 would have re-armed the statistics refresh; without this the
  // answer card of a later connection would never be refreshed again.
  stats_refresh_armed_ = true;
  link_->CloseAll();
}

bool ChatSession::SendMsg(const QString& text) {
  const std::string utf8 = ToCodecUtf8(text);
  const bool sent = SendRouted(utf8) == SendResult::kSent;
  DODORI_TRACE_CALL(Format("SendMsg : %s", utf8.c_str()));
  return sent;
}

// Sending.

SendRoute ChatSession::Route() const {
  if (link_->UserId() == 0 || link_->RoomId() == 0) return SendRoute::kUnconfigured;
  if (!TimerActive(ChatTimer::kDrain)) return SendRoute::kStopped;
  // Inactive, the client refuses by itself and says why.
  return link_->Entering() ? SendRoute::kConnecting : SendRoute::kClient;
}

SendResult ChatSession::SendRouted(std::string_view utf8) {
  switch (Route()) {
    case SendRoute::kStopped:
      return SendResult::kStopped;
    case SendRoute::kConnecting:
      link_->SayEntering();
      return SendResult::kConnecting;
    case SendRoute::kUnconfigured:
    case SendRoute::kClient:
      break;
  }
  return link_->SendText(utf8) == 0 ? SendResult::kSent : SendResult::kRefused;
}

bool ChatSession::SendTyped(const QString& text) {
  // A text that cannot reach the client stays in the box, so that nothing typed is lost.
  const SendRoute route = Route();
  if (route == SendRoute::kConnecting) link_->SayEntering();
  if (route == SendRoute::kStopped || route == SendRoute::kConnecting) return false;
  SendChatText(text);
  return true;
}

void ChatSession::SendChatText(const QString& text) {
  if (Route() == SendRoute::kUnconfigured) {
    AppendMessage(text, 0, nullptr);
    return;
  }
  const QString row = QStringLiteral("[%1]:%2").arg(state_.Nickname(), text);
  // Shown as the user's own only once it went out. A refusal is not shown here:
  // the client queued its reason for the next drain.
  if (SendRouted(ToCodecUtf8(text)) == SendResult::kSent) AppendMessage(row, state_.UserId(), nullptr);
}

SendResult ChatSession::SendPayload(std::string_view utf8) { return SendRouted(utf8); }

SendResult ChatSession::SendPayloadToClient(std::string_view utf8) {
  return link_->SendText(utf8) == 0 ? SendResult::kSent : SendResult::kRefused;
}

void ChatSession::AppendMessage(const QString& text, uint32_t sender_id, const char* sender_name) {
  auto item = std::make_shared<MsgItem>();
  item->kind = ItemText;
  item->sender_id = sender_id;
  if (sender_name && sender_id != 0)
    item->sender_name = CutUtf8(std::string_view(sender_name, strnlen(sender_name, kRowBufferSize)), 63);
  // Every window's list shows the one store.
  state_.AllRows()->Append(text, item);
}

}  // namespace dodori
