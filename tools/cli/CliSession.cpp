#include "CliSession.h"

#include <ctime>

#include "Wire.h"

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

CliSession::CliSession(const CliOptions& options, std::FILE* out, std::FILE* err)
    : options_(options), out_(out), err_(err) {}

bool CliSession::Start(const std::string& centre_password) {
  const CliOptions& o = options_;
  conn_.SetSvrInfo(o.centre_host, o.centre_port, o.room_id, o.max_connections);
  conn_.SetUserInfo(o.nickname, o.userid, o.user_role, o.broadcast_role);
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
    if (len == 0) return;
    PrintEvent(event);
  }
}

void CliSession::PrintEvent(const ClientEvent& event) {
  // Only chat texts name a sender; the schedule confirmation's name is a tag, not a nickname.
  const bool chat_text = event.sub_id == SUB_TEXT || event.sub_id == SUB_EXT_TEXT;
  const std::string prefix = chat_text && event.name && *event.name ? "[" + Printable(event.name) + "]:" : "";
  PrintLine(prefix, event.text);
}

void CliSession::PrintLine(std::string_view prefix, std::string_view text) {
  const std::string line = LocalTimeStamp() + " " + std::string(prefix) + Printable(text) + "\n";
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
  // a refusal arrives as a status text with the next drain.
  if (conn_.Chat().SendText(text) == 0) PrintLine("[" + Printable(options_.nickname) + "]:", text);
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
    if (!item || !value)
      Note("usage: /permission ITEM VALUE (ITEM 0-255)");
    else if (conn_.Chat().SendPermission(uint8_t(*item), uint32_t(*value)) == 0)
      Note("not connected: permission not sent");
  } else if (name == "/reset-schedule") {
    const auto schedule = ParseSchedule(std::string(args));
    // A viewer hears why from the client itself; the anchor's silent refusal is a past end or close time.
    if (!schedule)
      Note("usage: /reset-schedule b,e,v,a,c,adj");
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
