/*
 * Turns text from outside into checked values: lines of standard input into calls, the command
 * line into options, and a file into an access ticket. Bytes pass through LineSplitter, which cuts
 * them into lines of bounded length, and ParseCall then turns one line into a Call or an error
 * message. ParseCommandLine fills the same Call structure, so both ways in share the number checks
 * and the schedule names. Nothing is executed here; the caller gets a value or a text to show.
 */
#include "HostCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "QtText.h"

namespace dodori {

namespace {

struct MethodEntry {
  std::string_view name;
  Method method;
};

// MethodName returns the first entry of a method, so "about" has to stand before its second
// spelling "AboutBox". The names must stay string literals, because MethodName hands out their
// data as a null-terminated string.
constexpr MethodEntry kMethods[] = {
    {"set_svr_info", Method::SetSvrInfo},
    {"set_userinfo", Method::SetUserInfo},
    {"set_ticket", Method::SetTicket},
    {"set_schedule", Method::SetSchedule},
    {"reset_schedule", Method::ResetSchedule},
    {"connect", Method::Connect},
    {"close", Method::Close},
    {"send_msg", Method::SendMsg},
    {"about", Method::About},
    {"AboutBox", Method::About},
    {"rows", Method::Rows},
    {"show", Method::Show},
    {"click_picture", Method::ClickPicture},
    {"card", Method::Card},
    {"answer_card", Method::AnswerCard},
    {"roll_call", Method::RollCall},
    {"capture", Method::Capture},
    {"send_picture", Method::SendPicture},
    {"record_voice", Method::RecordVoice},
    {"answer", Method::AnswerChoice},
    {"answer_blank", Method::AnswerBlank},
    {"answer_giveup", Method::AnswerGiveup},
    {"quit", Method::Quit},
};

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Takes the next space-separated token off the front of `s`.
std::string_view NextToken(std::string_view& s) {
  s = TrimLeft(s);
  size_t end = 0;
  while (end < s.size() && !IsSpace(s[end])) ++end;
  std::string_view token = s.substr(0, end);
  // The separator stays at the front of `s`, which send_msg relies on: it drops just that one
  // character, so a text indented by two more spaces keeps them. At the end of the line the token
  // is empty, and callers read that as a missing argument.
  s.remove_prefix(end);
  return token;
}

// Shows at most 32 bytes of untrusted text in a message, never a control byte.
std::string Quote(std::string_view s) {
  std::string out = "'";
  for (size_t i = 0; i < s.size() && i < 32; ++i) out += (static_cast<unsigned char>(s[i]) < 0x20) ? '?' : s[i];
  if (s.size() > 32) out += "...";
  return out + "'";
}

template <typename T>
std::optional<T> ParseInt(std::string_view token) {
  if (token.empty()) return std::nullopt;
  // from_chars takes no plus sign, so "+7" is cut to "7" first. A lone "+" leaves nothing and
  // fails below.
  if (token.front() == '+') token.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // The number must use up the whole token: "12x" stops early and is refused. A value too large
  // for T is reported through `ec`, and so is a minus sign when T is unsigned.
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

std::string RangeError(const char* what, long long lo, long long hi) {
  return std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

// Parses `token` as T into `out`; on failure sets `error` to "<method>: <name> must be ...".
template <typename T>
bool Number(std::string_view token, const char* method, const char* name, T& out, std::string& error) {
  if (auto v = ParseInt<T>(token)) {
    out = *v;
    return true;
  }
  error = std::string(method) + ": " +
          RangeError(name, static_cast<long long>(std::numeric_limits<T>::min()),
                     static_cast<long long>(std::numeric_limits<T>::max()));
  return false;
}

// A room or user id: a decimal number from 1 to what the parameter type holds. 0
// would only leave connect refusing, and a negative room id would turn into a huge one.
template <typename T>
bool IdNumber(std::string_view token, const char* method, const char* name, T& out, std::string& error) {
  if (auto v = ParseInt<T>(token); v && *v > 0) {
    out = *v;
    return true;
  }
  error = std::string(method) + ": " + RangeError(name, 1, static_cast<long long>(std::numeric_limits<T>::max()));
  return false;
}

bool IsUtf8(std::string_view s) {
  // Stateless makes a character cut off at the end of the text an error, instead of keeping it for
  // a following call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The conversion to QString is what runs the decoder, so hasError has an answer only after this
  // line, even though the text itself is not used.
  QString decoded = decoder(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
  return !decoder.hasError();
}

using qt::FromUtf8;

ParsedLine Error(std::string message) {
  ParsedLine p;
  p.kind = ParsedLine::kError;
  p.error = std::move(message);
  return p;
}

// The order is that of the indexes in Call's schedule. Standard input and --schedule both name a
// bad value from this table.
constexpr const char* kScheduleNames[6] = {"broadcast_begin", "broadcast_end",  "viewer_enter",
                                           "anchor_enter",    "close_chatroom", "adjust"};

}  // namespace

const char* MethodName(Method method) {
  for (const MethodEntry& e : kMethods)
    if (e.method == method) return e.name.data();
  return "?";
}

ParsedLine ParseCall(std::string_view line) {
  // Lines are cut at LF, so a line that ended in CR LF still carries its CR here.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view rest = line;
  std::string_view name = NextToken(rest);
  // The name is read before the length is checked, because a set_ticket line has a limit of its
  // own.
  const size_t limit = name == MethodName(Method::SetTicket) ? kMaxTicketLineBytes : kMaxLineBytes;
  if (line.size() > limit) return Error("line too long (at most " + std::to_string(limit) + " bytes)");
  if (!IsUtf8(line)) return Error("line is not UTF-8 text");
  // An empty line or one starting with # is not an error and yields a default result with no call
  // filled in. The length and UTF-8 checks come first, so they apply to such lines as well.
  if (name.empty() || name.front() == '#') return ParsedLine{};

  const MethodEntry* entry = nullptr;
  for (const MethodEntry& e : kMethods)
    if (e.name == name) entry = &e;
  if (!entry) return Error("unknown call " + Quote(name));

  ParsedLine p;
  p.kind = ParsedLine::kCall;
  Call& c = p.call;
  c.method = entry->method;
  const char* m = MethodName(c.method);
  std::string error;

  switch (c.method) {
    case Method::SetSvrInfo: {
      // The declarators run from left to right, each taking its token off `rest`. As arguments of
      // one function call, the order would not be fixed.
      std::string_view ip = NextToken(rest), port = NextToken(rest), room = NextToken(rest), max = NextToken(rest);
      // Once the line runs out, every further token is empty, so testing the last one covers all
      // four.
      if (max.empty() || !TrimLeft(rest).empty())
        return Error(std::string(m) + ": expected 4 arguments: ip port roomid max_connections");
      // The first value that fails ends the chain, and `error` names that one. The half-filled
      // call in `p` is then dropped.
      if (!Number(port, m, "port", c.port, error) || !IdNumber(room, m, "roomid", c.roomid, error) ||
          !Number(max, m, "max_connections", c.max_connections, error))
        return Error(error);
      c.text = FromUtf8(ip);
      return p;
    }
    case Method::SetUserInfo: {
      std::string_view user = NextToken(rest), role = NextToken(rest), broadcast = NextToken(rest);
      // Only the three numbers are required: a line that ends after them gives an empty nickname.
      if (broadcast.empty()) return Error(std::string(m) + ": expected userid user_role broadcast_role nickname");
      if (!IdNumber(user, m, "userid", c.userid, error) || !Number(role, m, "user_role", c.user_role, error) ||
          !Number(broadcast, m, "broadcast_role", c.broadcast_role, error))
        return Error(error);
      // The nickname is the rest of the line and may hold spaces.
      c.text = FromUtf8(TrimRight(TrimLeft(rest)));
      return p;
    }
    case Method::SetTicket: {
      // Whatever is wrong with it, the message never repeats it: it is a secret.
      const std::string_view ticket = NextToken(rest);
      if (ticket.empty() || !TrimLeft(rest).empty())
        return Error(std::string(m) + ": expected one ticket, without spaces");
      c.text = FromUtf8(ticket);
      return p;
    }
    case Method::SetSchedule:
    case Method::ResetSchedule: {
      // Both calls take the same six times; c.method, set above, keeps them apart.
      for (int i = 0; i < 6; ++i) {
        std::string_view token = NextToken(rest);
        if (token.empty()) return Error(std::string(m) + ": expected 6 times: " + "b e v a c adj (seconds since 1970)");
        if (!Number(token, m, kScheduleNames[i], c.schedule[i], error)) return Error(error);
      }
      if (!TrimLeft(rest).empty()) return Error(std::string(m) + ": expected 6 times, got more");
      return p;
    }
    case Method::SendMsg:
      // Everything after the one separating space is the message, spaces included.
      if (!rest.empty()) rest.remove_prefix(1);
      // The text is not trimmed, and an empty message is passed on rather than refused here.
      c.text = FromUtf8(rest);
      return p;
    case Method::Rows: {
      std::string_view count = NextToken(rest);
      c.count = 10;
      // The tests run from left to right, so the value is read only after the parse is known to
      // have worked. A missing count skips them all and leaves the default of 10.
      if (!count.empty() && (!ParseInt<int>(count) || *ParseInt<int>(count) < 1 || *ParseInt<int>(count) > 1000))
        return Error(std::string(m) + ": " + RangeError("count", 1, 1000));
      if (!count.empty()) c.count = *ParseInt<int>(count);
      if (!TrimLeft(rest).empty()) return Error(std::string(m) + ": expected at most one argument");
      return p;
    }
    case Method::Connect:
    case Method::Close:
    case Method::About:
    case Method::Quit:
    case Method::Card:
    case Method::RollCall:
    case Method::AnswerGiveup:
      if (!TrimLeft(rest).empty()) return Error(std::string(m) + " takes no arguments");
      return p;
    case Method::AnswerCard: {
      // An empty optional stands for a missing token as well as for one that is no number, so both
      // get the range message below.
      const std::optional<int> main = ParseInt<int>(NextToken(rest));
      const std::optional<int> sub = ParseInt<int>(NextToken(rest));
      if (!main || *main < 0 || *main > 3) return Error(std::string(m) + ": " + RangeError("MAIN", 0, 3));
      if (!sub || *sub < 0 || *sub > 5) return Error(std::string(m) + ": " + RangeError("SUB", 0, 5));
      if (!TrimLeft(rest).empty()) return Error(std::string(m) + ": expected MAIN SUB");
      c.count = *main;
      c.sub = *sub;
      return p;
    }
    case Method::Show: {
      const std::string_view what = NextToken(rest);
      // Only the shape is checked, a single word; which windows exist is not known here.
      if (what.empty() || !TrimLeft(rest).empty())
        return Error(std::string(m) + ": expected one window, e.g. show viewer");
      c.text = FromUtf8(what);
      return p;
    }
    case Method::Capture: {
      // Without a rectangle the area stays as the Call was created, and the call is still valid.
      if (TrimLeft(rest).empty()) return p;
      static constexpr const char* kNames[4] = {"L", "T", "R", "B"};
      for (int i = 0; i < 4; ++i) {
        const std::string_view token = NextToken(rest);
        if (token.empty()) return Error(std::string(m) + ": " + kNames[i] + " is missing (expected L T R B)");
        if (!Number(token, m, kNames[i], c.area[i], error)) return Error(error);
      }
      // The four numbers are edges, not a size: 10 20 110 70 is an area 100 wide and 50 high.
      // Equal edges would leave an empty area and are refused, as is a fifth argument.
      if (!TrimLeft(rest).empty() || c.area[2] <= c.area[0] || c.area[3] <= c.area[1] || c.area[2] <= 0)
        return Error(std::string(m) + ": expected nothing or L T R B with L < R, T < B and R > 0");
      return p;
    }
    case Method::SendPicture: {
      // The path is the rest of the line and may hold spaces.
      const std::string_view path = TrimRight(TrimLeft(rest));
      if (path.empty()) return Error(std::string(m) + ": expected the picture's PATH");
      c.text = FromUtf8(path);
      return p;
    }
    case Method::RecordVoice: {
      // Seconds, a fraction allowed (a clip too short to keep is refused as a person's would be).
      const std::string_view token = NextToken(rest);
      double seconds = 0;
      const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), seconds);
      // Written as a negated comparison so that NaN is refused too: from_chars reads "nan" as a
      // number, and every comparison with it is false. "inf" falls to the upper limit.
      if (token.empty() || ec != std::errc() || end != token.data() + token.size() || !(seconds > 0) || seconds > 60 ||
          !TrimLeft(rest).empty())
        return Error(std::string(m) + ": expected SECONDS, more than 0 and at most 60");
      // The call carries whole milliseconds, rounded to the nearest: 2.5 becomes 2500, while
      // 0.0004 passes the check above and becomes 0.
      c.count = static_cast<int>(seconds * 1000 + 0.5);
      return p;
    }
    case Method::AnswerChoice: {
      // Letters A to Z, comma-separated, each once: "B", "A,C".
      const std::string_view options = NextToken(rest);
      bool good = !options.empty() && TrimLeft(rest).empty();
      std::string seen;
      for (size_t i = 0; good && i < options.size(); ++i) {
        const char ch = options[i];
        // Even positions hold letters, odd ones commas, and a comma needs a letter after it. "A,C"
        // passes; "A," fails at its comma because nothing follows, and "A,A" fails because A is
        // already in `seen`. The first failure ends the loop.
        if (i % 2 == 1) good = ch == ',' && i + 1 < options.size();
        else good = ch >= 'A' && ch <= 'Z' && seen.find(ch) == std::string::npos;
        if (i % 2 == 0) seen += ch;
      }
      if (!good) return Error(std::string(m) + ": expected options as letters, e.g. answer B or answer A,C");
      c.text = FromUtf8(options);
      return p;
    }
    case Method::AnswerBlank: {
      // The rest of the line is the answer, spaces included.
      const std::string_view text = TrimRight(TrimLeft(rest));
      if (text.empty()) return Error(std::string(m) + ": expected the answer TEXT");
      c.text = FromUtf8(text);
      return p;
    }
    case Method::ClickPicture: {
      std::string_view which = NextToken(rest);
      c.count = 1;
      // No argument means the newest picture, the same as 1.
      const std::optional<int> n = which.empty() ? std::optional<int>(1) : ParseInt<int>(which);
      if (!n || *n < 1 || *n > 1000000) return Error(std::string(m) + ": " + RangeError("N", 1, 1000000));
      if (!TrimLeft(rest).empty()) return Error(std::string(m) + ": expected at most one argument");
      c.count = *n;
      return p;
    }
  }
  // Every case above returns, so this is reached only by a Method that has an entry in the table
  // but no case in the switch.
  return Error("unknown call " + Quote(name));
}

// Keeps a text on one output line. The backslash is doubled as well, so that a reader can tell a
// typed backslash and n from an escaped line break. Going byte by byte is enough, because no byte
// of a longer UTF-8 character equals one of the three escaped ones.
std::string EscapeRowText(const QString& text) {
  std::string out;
  const QByteArray utf8 = text.toUtf8();
  out.reserve(static_cast<size_t>(utf8.size()));
  for (char ch : utf8) {
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

// Takes input in whatever pieces it arrives and returns the lines completed so far; the unfinished
// rest waits in pending_. After "qu" nothing is returned, and a following "it\nab" returns "quit"
// and keeps "ab".
std::vector<LineSplitter::Line> LineSplitter::Feed(std::string_view bytes) {
  std::vector<Line> lines;
  while (!bytes.empty()) {
    const size_t nl = bytes.find('\n');
    const std::string_view part = bytes.substr(0, nl);
    if (!overflow_) {
      if (pending_.size() + part.size() > kMaxTicketLineBytes + 1) {  // +1: a CR before the LF is allowed
        // From here to the next LF the bytes are thrown away, so a line without an end cannot make
        // pending_ grow.
        overflow_ = true;
        pending_.clear();
      } else {
        pending_.append(part);
      }
    }
    if (nl == std::string_view::npos) break;
    // An overlong line comes out once, at its LF, as an empty text with the flag set, and the line
    // after it is read normally.
    lines.push_back(overflow_ ? Line{{}, true} : Line{std::move(pending_), false});
    // A moved-from string holds an unspecified value, so it must be cleared before the next line
    // is gathered.
    pending_.clear();
    overflow_ = false;
    bytes.remove_prefix(nl + 1);
  }
  return lines;
}

// For the end of input: hands out a last line that had no LF. The state is reset, so a second call
// returns nothing, and input that ended with an LF gives nothing either.
std::optional<LineSplitter::Line> LineSplitter::Finish() {
  std::optional<Line> last;
  if (overflow_) last = Line{{}, true};
  else if (!pending_.empty()) last = Line{std::move(pending_), false};
  pending_.clear();
  overflow_ = false;
  return last;
}

namespace {

// "a,b,c,d,e,f" → six signed 32-bit times.
bool ParseScheduleList(const QString& value, ScheduleTimes& out, std::string& error) {
  // Empty parts are kept: "1,,3,4,5,6" still counts as six and then fails at the second time, with
  // a message that names it.
  const QStringList parts = value.split(QLatin1Char(','));
  if (parts.size() != 6) {
    error = "--schedule: expected six comma-separated times b,e,v,a,c,adj";
    return false;
  }
  for (int i = 0; i < 6; ++i) {
    const std::string token = parts[i].trimmed().toStdString();
    if (!Number(std::string_view(token), "--schedule", kScheduleNames[i], out[i], error)) return false;
  }
  return true;
}

}  // namespace

// Works in two passes: the first only collects the raw value of each option, the second interprets
// them. The order of options on the command line therefore does not matter, and combinations can
// be checked with everything known. On a failure `error` is set and the options may be partly
// filled.
ParsedOptions ParseCommandLine(const QStringList& args) {
  ParsedOptions result;
  HostOptions& o = result.options;
  auto fail = [&result](std::string message) {
    result.error = std::move(message);
    return result;
  };

  // Options that take a value, and whether each was given.
  std::optional<QString> svr, room, max, user, userRole, role, nick, schedule, viewers, ticketFile;
  struct ValueOption {
    const char* name;
    std::optional<QString>* slot;
  };
  const ValueOption valueOptions[] = {
      {"--svr", &svr},
      {"--room", &room},
      {"--max", &max},
      {"--user", &user},
      {"--user-role", &userRole},
      {"--role", &role},
      {"--nick", &nick},
      {"--schedule", &schedule},
      {"--viewers", &viewers},
      {"--ticket-file", &ticketFile},
  };

  // --help wins over everything else on the line, even a bad option.
  for (const QString& arg : args)
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      o.help = true;
      return result;
    }

  // Starts at 0 and refuses what it does not know, so `args` must come without the program's name.
  for (int i = 0; i < args.size(); ++i) {
    QString arg = args[i];
    if (arg.toUtf8().size() > static_cast<qsizetype>(kMaxLineBytes))
      return fail("argument " + Quote(arg.toStdString()) + " too long (at most " + std::to_string(kMaxLineBytes) +
                  " bytes)");
    QString inlineValue;
    bool hasInline = false;
    if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
      // Only the first equals sign separates: "--nick=a=b" gives the nickname "a=b".
      inlineValue = arg.mid(arg.indexOf(QLatin1Char('=')) + 1);
      arg = arg.left(arg.indexOf(QLatin1Char('=')));
      hasInline = true;
    }
    if (arg == QLatin1String("--local") || arg == QLatin1String("--connect")) {
      if (hasInline) return fail(arg.toStdString() + " takes no value");
      (arg == QLatin1String("--local") ? o.local : o.connect) = true;
      continue;
    }
    const ValueOption* option = nullptr;
    for (const ValueOption& v : valueOptions)
      if (arg == QLatin1String(v.name)) option = &v;
    if (!option) {
      std::string shown = arg.toStdString();
      return fail("unknown option " + Quote(shown));
    }
    if (!hasInline) {
      if (i + 1 >= args.size()) return fail(std::string(option->name) + " needs a value");
      // The next argument is taken as the value whatever it looks like, so "--nick --connect" sets
      // the nickname to "--connect" and does not connect.
      inlineValue = args[++i];
    }
    if (*option->slot) return fail(std::string(option->name) + " given twice");
    *option->slot = inlineValue;
  }
  // Reads through `value` without a test, so callers must first make sure that the option was
  // given. The empty method name leaves the message starting with a colon, which optionError
  // depends on.
  auto number = [](const std::optional<QString>& value, const char* name, auto& out, std::string& error) {
    const std::string token = value->trimmed().toStdString();
    return Number(std::string_view(token), "", name, out, error);
  };
  auto id = [](const std::optional<QString>& value, const char* name, auto& out, std::string& error) {
    const std::string token = value->trimmed().toStdString();
    return IdNumber(std::string_view(token), "", name, out, error);
  };
  std::string error;
  // For a bad room, ": roomid must be ..." becomes "--room: roomid must be ...".
  auto optionError = [&error](const char* option) {
    // Number() writes ": <name> must be ..."; put the option in front.
    return std::string(option) + ":" + error.substr(1);
  };

  if (o.local) {
    // Conflicting options are refused rather than ignored, so that nobody believes a given server
    // or user is in use.
    if (svr || room || user || userRole)
      return fail("--local chooses the server, room and user itself; drop --svr, --room, --user and --user-role");
    if (role) {
      const QString r = role->trimmed();
      if (r != QLatin1String("0") && r != QLatin1String("1"))
        return fail("--role with --local must be 1 (the anchor) or 0 (a pupil)");
      o.local_role = r.toInt();
    }
    if (o.connect) return fail("--local connects by itself; drop --connect");
    if (ticketFile) return fail("--local makes its own tickets; drop --ticket-file");
    if (viewers) {
      int n = 0;
      if (!number(viewers, "--viewers", n, error) || n < 0 || n > kMaxViewers)
        return fail("--viewers must be a whole number from 0 to " + std::to_string(kMaxViewers));
      o.viewers = n;
    }
    if (nick) o.nick = *nick;
    if (max) {
      qint32 m = 0;
      if (!number(max, "max_connections", m, error)) return fail(optionError("--max"));
      o.max_connections = m;
    }
  } else {
    if (viewers) return fail("--viewers goes with --local");
    if ((room || max) && !svr) return fail("--room and --max go with --svr IP:PORT");
    if ((userRole || role || nick) && !user) return fail("--user-role, --role and --nick go with --user ID");
    if (svr) {
      Call c;
      c.method = Method::SetSvrInfo;
      // The last colon separates the port, so an address may hold colons itself: "::1:7000" gives
      // "::1" and 7000. Without a colon the index is -1 and with an empty address 0, and both are
      // refused.
      const int colon = svr->lastIndexOf(QLatin1Char(':'));
      if (colon <= 0) return fail("--svr must be IP:PORT");
      c.text = svr->left(colon);
      const std::optional<QString> port = svr->mid(colon + 1);
      if (!number(port, "port", c.port, error)) return fail(optionError("--svr"));
      if (room && !id(room, "roomid", c.roomid, error)) return fail(optionError("--room"));
      // The usage text states this default too; change both together.
      c.max_connections = 500;
      if (max && !number(max, "max_connections", c.max_connections, error)) return fail(optionError("--max"));
      o.svr_info = c;
    }
    if (user) {
      Call c;
      c.method = Method::SetUserInfo;
      if (!id(user, "userid", c.userid, error)) return fail(optionError("--user"));
      if (userRole && !number(userRole, "user_role", c.user_role, error)) return fail(optionError("--user-role"));
      if (role && !number(role, "broadcast_role", c.broadcast_role, error)) return fail(optionError("--role"));
      c.text = nick.value_or(QString());
      o.user_info = c;
    }
  }
  // Only the path is kept at this point; ReadTicketFile does the reading.
  o.ticket_file = ticketFile;
  // Stands outside both branches, so a schedule may be given with --local as well.
  if (schedule) {
    Call c;
    c.method = Method::SetSchedule;
    if (!ParseScheduleList(*schedule, c.schedule, error)) return fail(error);
    o.schedule = c;
  }
  return result;
}

// Returns the ticket without the blanks around it, or nothing with the reason in `error`, which
// must not be null because it is written without a test. The descriptor is closed on every way
// out.
std::optional<std::string> ReadTicketFile(const QString& path, std::string* error) {
  // The path is not repeated either: a ticket pasted in its place would be shown.
  const auto fail = [error](const std::string& why) -> std::optional<std::string> {
    *error = "--ticket-file: " + why;
    return std::nullopt;
  };
  // Non-blocking, so that a FIFO without a writer is refused instead of waited on.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(std::string("cannot open the file: ") + std::strerror(errno));
  struct stat st {};
  // The check is made on the open descriptor, not on the path, so it concerns the very file that
  // is read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  // The first line, and no more than a ticket with blanks around it can take.
  std::string bytes;
  char buffer[4096];
  while (bytes.size() <= kMaxTicketLineBytes && bytes.find('\n') == std::string::npos) {
    // Reads at most one byte beyond the limit. That extra byte tells a first line that is too long
    // from one that just fits.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, kMaxTicketLineBytes + 1 - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno before the message is built.
      const int e = errno;
      ::close(fd);
      return fail(std::string("cannot read the file: ") + std::strerror(e));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  const size_t end = bytes.find('\n');
  if (end == std::string::npos && bytes.size() > kMaxTicketLineBytes)
    return fail("the first line is longer than " + std::to_string(kMaxTicketLineBytes) + " bytes");
  // Without a line break `end` is npos, the largest size_t, so the smaller value is the whole of
  // what was read.
  std::string_view line(bytes.data(), std::min(end, bytes.size()));
  while (!line.empty() && (IsSpace(line.back()) || line.back() == '\r')) line.remove_suffix(1);
  line = TrimLeft(line);
  if (line.empty()) return fail("the first line of the file holds no ticket");
  // A blank inside the line, or any other character a ticket cannot have, is refused here; the
  // messages describe the problem without quoting the text.
  if (const char* problem = TicketTextProblem(line)) return fail(problem);
  return std::string(line);
}

// The limits and defaults in this text are plain words that repeat what the parsers enforce, such
// as 500 for --max, 60 seconds for record_voice and 0-3 and 0-5 for answer_card. A change to one
// of them has to be made in both places.
QString UsageText() {
  return QStringLiteral(
      "usage: dodori [options]\n"
      "\n"
      "A window with the dodori chat control. Options make the control's calls in\n"
      "this order: set_svr_info, set_userinfo, set_schedule, set_ticket, connect.\n"
      "\n"
      "  --svr IP:PORT        centre server (set_svr_info)\n"
      "  --room ID            room id, 1 to 2147483647 (without it connect is refused)\n"
      "  --max N              room capacity (default 500)\n"
      "  --user ID            local userid, 1 to 4294967295 (set_userinfo)\n"
      "  --user-role N        user_role, 0-65535 (default 0)\n"
      "  --role N             broadcast_role: 0 viewer, 1 anchor (default 0)\n"
      "  --nick NAME          nickname\n"
      "  --schedule b,e,v,a,c,adj   broadcast times, seconds since 1970 (set_schedule)\n"
      "  --ticket-file PATH   the access ticket in the first line of this file (set_ticket),\n"
      "                       so that it shows in no process list\n"
      "  --connect            connect after the calls above\n"
      "  --local              start servers on loopback in this process and join the\n"
      "                       demo room 1001 as its anchor (userid 1); with --role 0 as a\n"
      "                       pupil, and a simulated teacher runs the class\n"
      "  --viewers N          simulated viewers with --local (default 3, 0 for none)\n"
      "  --help               this text\n"
      "\n"
      "Standard input takes one call per line, each answered on standard output:\n"
      "  set_svr_info IP PORT ROOMID MAX       -> ok\n"
      "  set_userinfo USERID USER_ROLE ROLE NICKNAME\n"
      "  set_ticket TICKET                     the access ticket, before connect -> 1 taken, 0 refused\n"
      "  set_schedule B E V A C ADJ            reset_schedule B E V A C ADJ\n"
      "  connect                               -> 0 started, 1 refused (why: on stderr)\n"
      "  send_msg TEXT                         -> 1 sent, 0 refused\n"
      "  close    about    rows [N]    quit\n"
      "  click_picture [N]                     clicks the N-th newest picture row (1) -> 1, 0 none\n"
      "  show viewer                           -> viewer TITLE WxH, or viewer closed\n"
      "  show voice                            -> voice FILE (the clip playing), or voice idle\n"
      "  capture [L T R B]                     opens the capture tool over the screen (on the rectangle\n"
      "                                        when given) -> 1, 0; its done command prints\n"
      "                                        captured PATH WxH (a PNG in the data folder's capture/)\n"
      "  show rollcall                         -> rollcall TEXT (the roll-call page)\n"
      "  show answers                          -> answers TEXT (the answer card's statistics)\n"
      "  card                                  -> card STATE BUTTON, or card closed\n"
      "  answer_card MAIN SUB                  sends an answer card of main type MAIN (0-3), sub-type SUB (0-5)\n"
      "                                        -> 1 sent, 0 not now (why: on stderr)\n"
      "  roll_call                             presses 点名 -> ok\n"
      "  show card                             the pupil's card -> card KIND N options, card loading,\n"
      "                                        card answered ANSWER, card closed, or card none\n"
      "  answer B    answer A,C                answers the pupil's card -> 1 sent, 0 (why: on stderr)\n"
      "  answer_blank TEXT    answer_giveup    the fill-in answer, or 不会 -> 1 sent, 0 (why: on stderr)\n"
      "  send_picture PATH                     sends a picture file as 发图 does -> 1 announced,\n"
      "                                        0 refused or failed (why: on stderr)\n"
      "  record_voice SECONDS                  records from the microphone (at most 60), then sends\n"
      "                                        as 按住说话 does -> 1 announced, 0 (why: on stderr)\n");
}

}  // namespace dodori
