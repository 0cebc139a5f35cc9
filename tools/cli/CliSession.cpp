#include "CliSession.h"

#include <ctime>

#include "EventText.h"
#include "SessionEnd.h"
#include "Wire.h"

namespace dodori {

namespace {

constexpr std::string_view kCommands =
    "commands: /mute [USERID NICK], /unmute [USERID NICK], /permission ITEM VALUE, /reset-schedule b,e,v,a,c,adj, "
    "/quit";

Schedule DefaultSchedule(uint32_t now) {
  constexpr uint32_t kHour = 3600;
  return Schedule{now, now + 3 * kHour, now, now, now + 4 * kHour, 0};
}

std::string LocalTimeStamp() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  char buf[32] = "";
  if (localtime_r(&t, &tm)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Splits "WORD REST" at the first space.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view s) {
  const size_t space = s.find(' ');
  if (space == std::string_view::npos) return {s, {}};
  std::string_view rest = s.substr(space + 1);
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  return {s.substr(0, space), rest};
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\n";  // a text from the network must not start a line that reads as another event
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
      out += '?';
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      out += '?';  // a C1 control, which some terminals take as the start of a sequence
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

CliSession::CliSession(const CliOptions& options, std::FILE* out, std::FILE* err, const Clock& clock)
    : options_(options), out_(out), err_(err), conn_(clock) {}

bool CliSession::Start(const std::string& centre_password) {
  const CliOptions& o = options_;
  conn_.SetSvrInfo(o.centre_host, o.centre_port, o.room_id, o.max_connections);
  conn_.SetUserInfo(o.nickname, o.userid, o.user_role, o.broadcast_role);
  conn_.SetTicket(o.ticket);
  conn_.Chat().SetKeepTrying(o.keep_trying);
  conn_.Centre().SetSchedule(o.schedule.value_or(DefaultSchedule(static_cast<uint32_t>(std::time(nullptr)))));
  CentClient& centre = conn_.Centre();
  if (centre.SetServer(centre.CentreHost(), centre.CentrePort(), centre_password) && !centre.Connect(false))
    return false;
  return true;
}

void CliSession::Drain() {
  for (;;) {
    ClientEvent event;
    uint32_t len = 0;
    conn_.Poll(event, len);
    const EventOutcome outcome = DecideEvent(event, len);
    if (outcome.action == EventOutcome::Action::kStop) break;
    PrintLine(EventLine(outcome));
    Observe(outcome);
  }
  CheckEnded();
}

void CliSession::Observe(const EventOutcome& outcome) {
  using Session = EventOutcome::Session;
  const std::string room = "room " + std::to_string(options_.room_id);
  const std::string text(outcome.event_text);
  switch (outcome.session) {
    case Session::kRoomUnknown:
    case Session::kLookupFailed:
      lookup_failure_ = SessionEndReason(conn_, options_.room_id);
      break;
    case Session::kRemoved:
      kicked_text_ = text;
      break;
    case Session::kServerNotice:
      last_notice_ = text;  // the server says why before it refuses entry
      break;
    case Session::kEntryRefused:
      // Asking again gets the same answer (a closed room, a role this user does not hold).
      // A ticket's refusal also says in words what was wrong with it.
      enter_refused_ =
          "the chat-room server refused user " + std::to_string(options_.userid) + " entry to " + room +
          (conn_.Chat().TicketRefused() ? std::string(" (") + EnterRefusalWords(conn_.Chat().EntryRefusal()) + ")"
                                        : std::string()) +
          (last_notice_.empty() ? "" : ": " + Printable(last_notice_));
      break;
    case Session::kTransport:
      last_transport_ = text;
      break;
    case Session::kNone:
      break;
  }
}

void CliSession::CheckEnded() {
  if (!ended_.empty()) return;
  const ChatClient& chat = conn_.Chat();
  if (!lookup_failure_.empty()) ended_ = lookup_failure_;
  else if (!enter_refused_.empty()) ended_ = enter_refused_;
  else if (chat.Kicked())
    ended_ = "removed from the room by the server" + (kicked_text_.empty() ? "" : ": " + Printable(kicked_text_));
  else if (chat.RoomClosed()) ended_ = "the room has closed";
  else if (conn_.Centre().Idle() && chat.Idle() && chat.BackgroundRetryAt() == 0)
    ended_ = IdleReason();  // neither client will do anything more by itself
}

std::string CliSession::IdleReason() const {
  // The chat-room client is started only once the centre has named the room's server.
  const bool chat_started = conn_.Chat().State() != STATE_IDLE;
  const UdpClient& client = chat_started ? static_cast<const UdpClient&>(conn_.Chat()) : conn_.Centre();
  const std::string server = chat_started ? "the chat-room server" : "the centre server";
  const std::string where = std::string(client.Host()) + ":" + std::to_string(client.Port());
  if (client.PasswordRefused()) return SessionEndReason(conn_, options_.room_id);
  if (last_transport_.starts_with("聊天室已满员")) return "the room is full";
  if (client.RetryCount() >= 4) return "no connection to " + server + " " + where + " after 4 attempts";
  return "the connection to " + server + " " + where + " ended" +
         (last_transport_.empty() ? "" : ": " + Printable(last_transport_));
}

void CliSession::PrintLine(std::string_view text) {
  const std::string line = LocalTimeStamp() + " " + Printable(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void CliSession::Note(const std::string& text) {
  std::fprintf(err_, "dodori-cli: %s\n", text.c_str());
  std::fflush(err_);
}

bool CliSession::HandleLine(std::string_view line) {
  while (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) return true;
  if (line.starts_with("//")) {
    SendText(line.substr(1));
    return true;
  }
  if (line.starts_with('/')) return Command(line);
  SendText(line);
  return true;
}

void CliSession::SendText(std::string_view text) {
  // As in the chat window, the user's own text becomes a line of its own once it went out;
  // a refusal arrives as a status text with the next drain. It shows what the others
  // get: the nickname and the text as cut for the wire, a payload as they read it.
  // While connecting the client would take the text, but it would never arrive.
  if (conn_.Chat().Entering()) return conn_.Chat().SayEntering();
  if (conn_.Chat().SendText(text) != 0) return;
  const std::string sent(text.substr(0, ChatClient::kMaxSentText));
  PrintLine(EventLine(DecideOwnText(sent, conn_.User().nickname)));
}

bool CliSession::Command(std::string_view line) {
  const auto [name, args] = SplitWord(line);
  if (name == "/quit") return false;
  if (name == "/mute" || name == "/unmute") {
    Mute(name == "/mute" ? 1 : 0, args);
  } else if (name == "/permission") {
    const auto [item_text, value_text] = SplitWord(args);
    const auto item = ParseUnsigned(std::string(item_text), 255);
    const auto value = ParseUnsigned(std::string(value_text), UINT32_MAX);
    if (!item || !value) Note("usage: /permission ITEM VALUE (ITEM 0-255)");
    else if (conn_.Chat().SendPermission(uint8_t(*item), uint32_t(*value)) == 0)
      Note("not connected: permission not sent");
  } else if (name == "/reset-schedule") {
    const auto schedule = ParseSchedule(std::string(args));
    // A viewer hears why from the client itself; the anchor's silent refusal is a past end or close time.
    if (!schedule) Note("usage: /reset-schedule b,e,v,a,c,adj");
    else if (!conn_.Centre().ResetSchedule(*schedule) && options_.broadcast_role == 1)
      Note("schedule not reset: its end or close time has passed");
  } else {
    Note("unknown command " + std::string(name) + "; " + std::string(kCommands));
  }
  return true;
}

void CliSession::Mute(uint8_t on, std::string_view args) {
  uint32_t target = 0;
  std::string_view nick;
  if (!args.empty()) {
    const auto [id_text, rest] = SplitWord(args);
    const auto id = ParseUnsigned(std::string(id_text), UINT32_MAX);
    if (!id || *id == 0 || rest.empty()) return Note("usage: /mute [USERID NICK], /unmute [USERID NICK]");
    target = uint32_t(*id);
    nick = rest;
  }
  if (conn_.Chat().SendMute(on, target, nick) == 0) Note("not connected: mute not sent");
}

}  // namespace dodori
