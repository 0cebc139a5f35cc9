/*
 * Turns the command line into a CliParse that says run, show help or stop with an error, and
 * supplies the usage text. ParseCliOptions walks the arguments once, splits each into name and
 * value, and hands the pair to Apply, which checks it and stores it in the options. Numbers go
 * through ParseUnsigned, so signs, spaces and overflow are refused alike everywhere. The first bad
 * argument ends the parse, and required options are checked only after the last one.
 */
#include "CliOptions.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace dodori {

// Returns a string literal, so the pointer stays valid for the whole run and nobody frees it.
// Option names and ranges are typed in by hand and must follow IsOption and Apply when those
// change.
const char* CliUsage() {
  return "usage: dodori-cli --centre HOST:PORT --room ID --user ID --nick NAME\n"
         "                  [--role N] [--user-role N] [--schedule b,e,v,a,c,adj] [--max-connections N]\n"
         "                  [--ticket-file PATH] [--keep-trying]\n"
         "\n"
         "Joins a chat room through the centre server, prints every event on its own line\n"
         "(local time, then the text; chat texts as [nickname]:text, pictures, clips and\n"
         "gifts as [nickname]: picture NAME WxH, room settings and schedules in words) and\n"
         "sends every line typed on standard input. The centre connection password is the\n"
         "centre_password setting (DODORI_CENTRE_PASSWORD or dodori.ini).\n"
         "\n"
         "  --centre HOST:PORT      centre server\n"
         "  --room ID               room id, 1 to 2147483647\n"
         "  --user ID               user id (not 0)\n"
         "  --nick NAME             nickname, UTF-8 (63 bytes kept)\n"
         "  --role N                broadcast role: 0 viewer (default), 1 anchor, other values other members\n"
         "  --user-role N           user role sent with every text (default 0)\n"
         "  --schedule b,e,v,a,c,adj  broadcast begin, end, viewer enter, anchor enter, room close,\n"
         "                          adjust, in seconds since 1970 (default: begins now, ends in 3 h)\n"
         "  --max-connections N     room capacity sent with the lookup (default 100)\n"
         "  --ticket-file PATH      the access ticket to enter with (its first line), for servers\n"
         "                          that check tickets; in a file, so that it is not in ps\n"
         "  --keep-trying           after 4 attempts, go on trying every 30 s until the end of the\n"
         "                          broadcast instead of exiting (as a window that only watches does)\n"
         "  --help                  this text\n"
         "\n"
         "Commands on standard input:\n"
         "  /mute                   mute the whole room       /unmute   lift it\n"
         "  /mute USERID NICK       mute one user             /unmute USERID NICK   lift it\n"
         "  /permission ITEM VALUE  change a room permission (1 pictures, 2 audio, 3 documents,\n"
         "                          8/9/10/11 visibility of pictures/documents/audio/texts, 255 all)\n"
         "  /reset-schedule b,e,v,a,c,adj   reset the broadcast schedule (anchor only)\n"
         "  /quit                   leave (as do Ctrl-C and SIGTERM; the end of the input does not)\n"
         "  //text                  send a text that begins with \"/\"\n"
         "\n"
         "Exit status: 0 after /quit or a signal; 1 when the client cannot run or cannot go on\n"
         "(wrong centre password, unknown room, entry refused, no connection after 4 attempts\n"
         "without --keep-trying,\n"
         "removed by the server, room closed or full), with the reason on standard error;\n"
         "2 for bad arguments or a missing centre_password setting.\n";
}

std::optional<uint64_t> ParseUnsigned(const std::string& text, uint64_t max) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits. Leading zeros count towards the
  // length.
  if (text.empty() || text.size() > 20) return std::nullopt;
  // strtoull would skip leading spaces and accept a sign, turning "-1" into a huge number, so only
  // digits get through to it.
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // strtoull sets errno on overflow but does not clear it on success; a value left by an earlier
  // call would reject a good number. Twenty nines pass the length test and are caught this way.
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || v > max) return std::nullopt;
  return v;
}

// `error` must not be null; it is written only when nullopt is returned.
std::optional<std::string> ReadTicketFile(const std::string& path, std::string* error) {
  // Read whatever its size up to a bound: a ticket is at most 4 KiB, a device would never end.
  std::error_code ec;
  // With the error_code overload, a missing or unreachable path gives false instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) {
    *error = path + " is not a readable file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  // One byte more than the longest accepted ticket, so that a first line of 8193 bytes shows up as
  // too long instead of being cut to fit.
  std::string text(8192 + 1, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  // A file shorter than the buffer sets both eofbit and failbit, which is the usual case and not
  // an error; gcount then gives the real length.
  if (in.bad() || (!in && !in.eof())) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  text.resize(size_t(in.gcount()));
  text = text.substr(0, text.find('\n'));
  // Dropping "\r" lets a file with CRLF line ends work. A blank first line becomes empty and is
  // refused below, even if later lines hold text.
  const size_t b = text.find_first_not_of(" \t\r");
  const size_t e = text.find_last_not_of(" \t\r");
  text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
  if (text.empty() || text.size() > 8192) {
    *error = path + (text.empty() ? " holds no ticket" : " holds more than a ticket");
    return std::nullopt;
  }
  return text;
}

std::optional<Schedule> ParseSchedule(const std::string& text) {
  std::vector<uint32_t> v;
  size_t start = 0;
  // Room for a seventh number lets "1,2,3,4,5,6,7" fail the count below, while a longer list is
  // not read further.
  while (v.size() < 7) {
    const size_t comma = text.find(',', start);
    // Without another comma the length is huge and substr stops at the end of the text. An empty
    // field, as in "1,,3" or after a trailing comma, fails in ParseUnsigned.
    const auto n = ParseUnsigned(text.substr(start, comma - start), UINT32_MAX);
    if (!n) return std::nullopt;
    v.push_back(static_cast<uint32_t>(*n));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (v.size() != 6) return std::nullopt;
  return Schedule{v[0], v[1], v[2], v[3], v[4], v[5]};
}

namespace {

CliParse Fail(std::string message) {
  // Starts from a fresh CliParse, so options read before the error are not handed back.
  CliParse p;
  p.outcome = CliParse::Error;
  p.error = std::move(message);
  return p;
}

// Names that take a value. Each needs a branch in Apply, which returns "" for a name it does not
// handle and so would accept it silently.
bool IsOption(const std::string& name) {
  for (const char* known : {"--centre", "--room", "--user", "--nick", "--role", "--user-role", "--schedule",
                            "--max-connections", "--ticket-file"})
    if (name == known) return true;
  return false;
}

// Applies one option's value; an error message, or "" when it was good.
std::string Apply(CliOptions& o, const std::string& name, const std::string& value) {
  const auto bad = [&](const char* what) { return name + " " + what + ": \"" + value + "\""; };
  if (name == "--centre") {
    // The last colon splits, so "a:b:7000" gives host "a:b" and port 7000.
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) return bad("needs HOST:PORT");
    const auto port = ParseUnsigned(value.substr(colon + 1), 65535);
    if (!port || *port == 0) return bad("needs a port from 1 to 65535");
    o.centre_host = value.substr(0, colon);
    o.centre_port = static_cast<uint16_t>(*port);
  } else if (name == "--room" || name == "--user") {
    const uint64_t max = name == "--room" ? kMaxRoomId : UINT32_MAX;
    const auto id = ParseUnsigned(value, max);
    if (!id || *id == 0)
      return bad(name == "--room" ? "needs a number from 1 to 2147483647" : "needs a number from 1 to 4294967295");
    (name == "--room" ? o.room_id : o.userid) = static_cast<uint32_t>(*id);
  } else if (name == "--nick") {
    if (value.empty()) return name + " needs a name";
    o.nickname = value;
  } else if (name == "--role") {
    const auto role = ParseUnsigned(value, 255);
    if (!role) return bad("needs a number from 0 to 255");
    o.broadcast_role = static_cast<uint8_t>(*role);
  } else if (name == "--user-role" || name == "--max-connections") {
    const auto n = ParseUnsigned(value, UINT32_MAX);
    if (!n) return bad("needs a number from 0 to 4294967295");
    (name == "--user-role" ? o.user_role : o.max_connections) = static_cast<uint32_t>(*n);
  } else if (name == "--schedule") {
    o.schedule = ParseSchedule(value);
    if (!o.schedule) return bad("needs six numbers b,e,v,a,c,adj");
  } else if (name == "--ticket-file") {
    std::string error;
    const std::optional<std::string> ticket = ReadTicketFile(value, &error);
    // The message from ReadTicketFile already names the path, and it does not quote the file's
    // contents.
    if (!ticket) return name + " " + error;
    o.ticket = *ticket;
  }
  return "";
}

}  // namespace

CliParse ParseCliOptions(int argc, const char* const* argv) {
  CliParse p;
  // Keyed by the name without "=value", so both spellings count as given. A repeated option is
  // applied again and the last value stays.
  std::map<std::string, bool> seen;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Help wins over missing required options, but not over a bad argument that came before it.
    if (arg == "--help" || arg == "-h") {
      p.outcome = CliParse::Help;
      return p;
    }
    if (!arg.starts_with("--")) return Fail("unexpected argument \"" + arg + "\"");
    if (arg == "--keep-trying") {
      p.options.keep_trying = true;
      continue;
    }
    std::string value;
    // Only the part before "=" is looked up and reported. "--keep-trying=1" ends here too, since
    // that flag is matched whole above.
    if (!IsOption(arg.substr(0, arg.find('=')))) return Fail("unknown option " + arg.substr(0, arg.find('=')));
    // The first "=" splits, so "--nick=a=b" gives the value "a=b". The value is copied out before
    // arg is cut down to the name.
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (i + 1 < argc) {
      // The next argument is the value whatever it begins with: "--nick -x" sets the nickname
      // "-x".
      value = argv[++i];
    } else {
      return Fail(arg + " needs a value");
    }
    if (const std::string error = Apply(p.options, arg, value); !error.empty()) return Fail(error);
    seen[arg] = true;
  }
  for (const char* required : {"--centre", "--room", "--user", "--nick"})
    if (!seen[required]) return Fail(std::string(required) + " is required");
  p.outcome = CliParse::Run;
  return p;
}

}  // namespace dodori
