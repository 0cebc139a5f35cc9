// The chat window's scripting calls, connect sequence, timers, event drain and
// sending. The scripting calls' trace lines name this file.
#include <QCheckBox>
#include <QPushButton>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include "CChatDlg.h"
#include "CEditEx.h"
#include "CListBoxEx.h"
#include "Countdown.h"
#include "EnterKey.h"
#include "BlankText.h"
#include "EventOutcome.h"
#include "Prompt.h"
#include "TextCodec.h"
#include "Wire.h"
#include "log.h"

namespace dodori {

namespace {
// A flood of events must not hold the window for ever; the rest waits for the next tick.
constexpr int kMaxEventsPerTick = 20000;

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
  return Format("%s(broadcast_begin=%u, broadcast_end=%u, viewer_enter=%u, anchor_enter=%u, close_chatroom=%u, "
                "adjust=%u)",
                name, s.broadcast_begin, s.broadcast_end, s.viewer_enter, s.anchor_enter, s.close_chatroom, s.adjust);
}

std::string ToUtf8(const QString& text) {
  try {
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
  } catch (const std::exception&) {
    return text.toStdString();
  }
}

QString FromUtf8(std::string_view text) {
  try {
    return QString::fromStdU16String(Utf8ToUtf16(text));
  } catch (const std::exception&) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
}

// At most `max` UTF-16 units, never ending inside a surrogate pair.
QString LeftChars(const QString& text, int max) {
  const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
  return text.left(static_cast<qsizetype>(Utf16PrefixLength(units, static_cast<size_t>(std::max(max, 0)))));
}

const char* const kHelpText =
    "温馨提示：\r\n"
    "    1、F10键：弹出 / 关闭聊天窗口。此操作可以让您在电脑上边讲课边进行聊天沟通。\r\n"
    "    2、F11键：切换聊天全部禁言开启 / 关闭\r\n"
    "    3、点击聊天里的图片可看大图，并下载到本地。\r\n"
    "    4、设置互不可见内容后，观看直播的人发布相关的内容时，彼此之间不可见，仅主播可见。\r\n";
const char* const kWelcomeText = "欢迎进入Zorvik直播现场...";
const char* const kConnectingText = "正在连接到聊天室......";

// Where a text handed over now in either window would go: through the main window.
enum class SendRoute {
  Unconfigured,  // no userid or room id yet: nothing is sent
  Stopped,       // not started, or closed: a send would start a connection that nobody drains
  Connecting,    // connecting, or the room not yet entered: RakNet or the server would drop the text
  Client,        // the chat client decides, and says why when it refuses
};

SendRoute RouteOf(CChatDlg& window) {
  CChatDlg* main = window.MainWindow();
  if (!main) return SendRoute::Stopped;
  ChatConnection& connection = main->Connection();
  if (connection.User().userid == 0 || connection.RoomId() == 0) return SendRoute::Unconfigured;
  if (!main->TimerActive(ChatTimer::kDrain)) return SendRoute::Stopped;
  // Inactive, the client refuses by itself and says why.
  return connection.Chat().Entering() ? SendRoute::Connecting : SendRoute::Client;
}

// A text or payload through the chat client; true exactly when it went out.
bool SendThroughClient(CChatDlg& window, std::string_view utf8) {
  switch (RouteOf(window)) {
    case SendRoute::Stopped:
      return false;
    case SendRoute::Connecting:
      window.Connection().Chat().SayEntering();
      return false;
    case SendRoute::Unconfigured:
    case SendRoute::Client:
      break;
  }
  return window.Connection().Chat().SendText(utf8) == 0;
}
}  // namespace

// Scripting calls.

int CChatDlg::SetSvrInfo(const QString& ip, uint16_t port, uint32_t roomid, int max_connections) {
  const std::string host = CutUtf8(ToUtf8(ip), kMaxCentreHost);
  m_state->SetLiveId(roomid);
  m_connection.SetSvrInfo(host, port, roomid, static_cast<uint32_t>(max_connections));
  DODORI_TRACE_CALL(Format("SetSvrInfo(userid=%u, ip=%s, port=%d, max_connections=%d)", roomid, host.c_str(),
                           static_cast<int>(port), max_connections));
  return 0;
}

int CChatDlg::SetUserInfo(uint32_t userid, uint32_t user_role, uint32_t broadcast_role, const QString& nickname) {
  const std::string nick = ToUtf8(nickname);
  const auto role16 = static_cast<uint16_t>(user_role);
  const auto role8 = static_cast<uint8_t>(broadcast_role);
  m_connection.SetUserInfo(nick, userid, role16, role8);
  DODORI_TRACE_CALL(Format("SetUserInfo(nickname=%s, userid=%u, user_role=%d, broadcast_role=%d)", nick.c_str(),
                           userid, static_cast<int>(role16), static_cast<int>(role8)));
  m_state->SetUser(userid, LeftChars(nickname, kMaxNickname));
  m_state->SetRunsTheRoom(RunsTheRoom(role8));
  return 0;
}

void CChatDlg::SetTicket(std::string ticket) {
  m_connection.SetTicket(ticket);
  if (m_classroom) m_classroom->SetTicket(ticket);
  m_ticket = std::move(ticket);
  DODORI_TRACE_CALL("SetTicket(...)");
}

int CChatDlg::SetSchedule(uint32_t broadcast_begin, uint32_t broadcast_end, uint32_t viewer_enter,
                          uint32_t anchor_enter, uint32_t close_chatroom, uint32_t adjust) {
  const Schedule s{broadcast_begin, broadcast_end, viewer_enter, anchor_enter, close_chatroom, adjust};
  m_connection.Centre().SetSchedule(s);
  DODORI_TRACE_CALL(ScheduleCall("SetSchedule", s));
  return 0;
}

int CChatDlg::ResetSchedule(uint32_t broadcast_begin, uint32_t broadcast_end, uint32_t viewer_enter,
                            uint32_t anchor_enter, uint32_t close_chatroom, uint32_t adjust) {
  const Schedule s{broadcast_begin, broadcast_end, viewer_enter, anchor_enter, close_chatroom, adjust};
  m_connection.Centre().ResetSchedule(s);
  DODORI_TRACE_CALL(ScheduleCall("ResetSchedule", s));
  return 0;
}

int CChatDlg::Connect() {
  DODORI_TRACE_CALL("Connect()");
  if (m_connection.User().userid == 0 || m_connection.RoomId() == 0) return 1;
  StartTimer(ChatTimer::kStart, ChatTimer::kStartMs);
  for (const char* text : {kHelpText, kWelcomeText, kConnectingText})
    AppendMessage(QString::fromUtf8(text), 0, nullptr);
  return 0;
}

int CChatDlg::Close() {
  CloseFloatingCopy(false);
  DODORI_TRACE_CALL("Close()");
  // Only 1004's handler gives the mute-all box back; stopping the timer alone
  // would leave it locked for every later connection.
  if (TimerActive(ChatTimer::kMuteAllLock)) OnMuteAllLockTimer();
  // A pending 1001 is left alone: the connection still starts when it fires.
  for (int id : {ChatTimer::kDrain, ChatTimer::kCountdown, ChatTimer::kMuteAllLock, ChatTimer::kVoiceEnd,
                 ChatTimer::kStatsThrottle})
    StopTimer(id);
  // Timer 1007 would have re-armed the statistics refresh; without this the
  // answer card of a later connection would never be refreshed again.
  m_statsRefreshArmed = true;
  m_connection.CloseAll();
  return 0;
}

bool CChatDlg::SendMsg(const QString& text) {
  const std::string utf8 = ToUtf8(text);
  const bool sent = SendThroughClient(*this, utf8);
  DODORI_TRACE_CALL(Format("SendMsg : %s", utf8.c_str()));
  return sent;
}

// Timers.

void CChatDlg::StartTimer(int id, int ms) {
  auto it = m_timers.find(id);
  if (it != m_timers.end()) it->second->start(ms);
}

void CChatDlg::StopTimer(int id) {
  auto it = m_timers.find(id);
  if (it != m_timers.end()) it->second->stop();
}

bool CChatDlg::TimerActive(int id) const {
  auto it = m_timers.find(id);
  return it != m_timers.end() && it->second->isActive();
}

int CChatDlg::TimerInterval(int id) const {
  auto it = m_timers.find(id);
  return it == m_timers.end() ? -1 : it->second->interval();
}

void CChatDlg::OnStartTimer() {
  StopTimer(ChatTimer::kStart);
  CentClient& centre = m_connection.Centre();
  const std::string host = centre.CentreHost();
  // False from SetServer means already connected there: carry on with that connection.
  if (centre.SetServer(host, centre.CentrePort(), m_settings.centre_password) && !centre.Connect(false)) return;
  RequestQstTypeList();
  ShowClassroomButtons();
  StartTimer(ChatTimer::kDrain, ChatTimer::kDrainMs);
  StartTimer(ChatTimer::kCountdown, ChatTimer::kCountdownMs);
}

void CChatDlg::ShowClassroomButtons() { m_state->ShowClassroomButtons(); }

void CChatDlg::UpdateCountdown() {
  const Schedule chosen =
      ChooseSchedule(m_connection.Chat().Room().schedule, m_connection.Centre().CurrentSchedule());
  m_state->SetCountdown(CountdownText(chosen, m_clock.Now()));
}

// Events.

void CChatDlg::DrainEvents() {
  // A mute of the whole room: both windows show it; while it holds, pictures and audio may not be changed.
  const auto showRoomMute = [this](uint8_t muted) {
    m_state->SetBox(ChatId::kMuteAll, muted);
    if (muted != 0) m_state->ShowRoomMuted();
  };
  ClientEvent event;
  uint32_t len = 0;
  for (int n = 0; n < kMaxEventsPerTick; ++n) {
    m_connection.Poll(event, len);
    const EventOutcome outcome = DecideEvent(event, len);
    if (outcome.room_mute) showRoomMute(outcome.room_muted);
    switch (outcome.action) {
      case EventOutcome::Action::kStop: return;
      case EventOutcome::Action::kDrop: break;
      case EventOutcome::Action::kPayload:
        HandleExtPayload(outcome.sender_id, outcome.sender_name, outcome.text);
        break;
      case EventOutcome::Action::kRoomConfig: ApplyRoomConfig(outcome.text); break;
      case EventOutcome::Action::kRow:
        AppendMessage(FromUtf8(outcome.text), outcome.sender_id, outcome.sender_name);
        break;
    }
  }
}

// Sending.

void CChatDlg::OnSend() {
  const QString text = m_edit->Text();
  if (IsBlankText(ToUtf8(text))) return;  // stays in the box, like an empty one
  if (text.size() > kMaxInput) {
    ModalScope modal(this);
    CurrentPrompt().Warning(this, QStringLiteral("提示"), QStringLiteral("发送消息不能超过200个字！"));
    return;
  }
  CChatDlg* main = MainWindow();
  if (!main) return;
  // A text that cannot reach the client stays in the box, so that nothing typed is lost.
  const SendRoute route = RouteOf(*this);
  if (route == SendRoute::Connecting) Connection().Chat().SayEntering();
  if (route == SendRoute::Stopped || route == SendRoute::Connecting) return;
  main->SendChatText(text);
  m_edit->Clear();
}

void CChatDlg::OnEnter(QWidget* focus) {
  auto* button = qobject_cast<QPushButton*>(focus);
  EnterFocus where = EnterFocus::Other;
  if (focus && focus == m_edit) where = EnterFocus::InputBox;
  else if (button && button->isEnabled()) where = EnterFocus::PushButton;
  switch (ActionOfEnter(!m_isMain, where, m_send->isVisible() && m_send->isEnabled())) {
    case EnterAction::Send: OnSend(); break;
    case EnterAction::PressFocusedButton: button->click(); break;
    case EnterAction::Nothing: break;
  }
}

void CChatDlg::SendChatText(const QString& text) {
  if (RouteOf(*this) == SendRoute::Unconfigured) {
    AppendMessage(text, 0, nullptr);
    return;
  }
  const QString row = QStringLiteral("[%1]:%2").arg(m_state->Nickname(), text);
  // Shown as the user's own only once it went out. A refusal is not shown here:
  // the client queued its reason for the next drain.
  if (SendThroughClient(*this, ToUtf8(text))) AppendMessage(row, m_state->UserId(), nullptr);
}

bool CChatDlg::SendPayload(std::string_view text) { return SendThroughClient(*this, text); }

// Hot keys.

void CChatDlg::OnHotKey(int id) {
  if (!m_isMain) return;
  if (id == HotKeyId::kToggleFloat) {
    ToggleFloat();
  } else if (id == HotKeyId::kMuteAll) {
    if (!m_state->RunsTheRoom()) return;  // a viewer's mute would only be refused
    const bool active = m_connection.Chat().Active() || m_connection.Centre().Active();
    if (!active || !m_state->MuteAllReady()) return;
    m_state->SetBox(ChatId::kMuteAll, m_state->Box(ChatId::kMuteAll) ? 0 : 1);
    ApplyMuteAll(true);
  }
}

// Hooks of the other parts of the window.

void CChatDlg::RequestQstTypeList() {
  if (ClassroomHooks* classroom = Classroom()) classroom->RequestQstTypeList(*this);
}

}  // namespace dodori
