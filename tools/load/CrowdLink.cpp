/*
 * Turns the crowd's settings and its line protocol into text and back. Each encoder has a parser
 * that must accept what it writes, so a change to a name, an order or a range has to be made on
 * both sides. The parsers share ParseNumber and ParseBounded and give nullopt for the whole input
 * when one part is wrong, never a half-filled result. The functions keep no state between calls.
 */
#include "CrowdLink.h"

#include <charconv>
#include <cstring>

#include "LoadUsers.h"

namespace dodori::load {

namespace {

// The whole text must be the number: "12x", "+5", an empty string and a value too large for T
// fail. A minus sign passes only for signed types, so callers that read an int64_t check the sign
// themselves.
template <class T>
bool ParseNumber(std::string_view s, T* out) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool ParseBounded(std::string_view s, uint64_t min, uint64_t max, uint64_t* out) {
  return ParseNumber(s, out) && *out >= min && *out <= max;
}

// "name VALUE" fields, in any order, each at most once.
std::vector<std::pair<std::string_view, std::string_view>> Fields(std::string_view rest, bool* ok) {
  // The views point into the caller's line, which must outlive them. "joined 3 failed 0" gives
  // (joined, 3) and (failed, 0).
  std::vector<std::pair<std::string_view, std::string_view>> out;
  *ok = true;
  while (!rest.empty()) {
    const size_t a = rest.find(' ');
    // A name with no space after it has no value, which makes the whole line malformed.
    if (a == std::string_view::npos) {
      *ok = false;
      return out;
    }
    const std::string_view name = rest.substr(0, a);
    rest.remove_prefix(a + 1);
    const size_t b = rest.find(' ');
    // For the last field b is npos, and substr then takes all that is left.
    out.emplace_back(name, rest.substr(0, b));
    rest = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);
  }
  return out;
}

}  // namespace

std::vector<std::string> CrowdCommandLine(const CrowdArgs& a) {
  std::vector<std::string> args{a.raw ? "--raw" : "--centre", std::to_string(a.port)};
  if (!a.raw) args.insert(args.end(), {"--room", std::to_string(a.room)});
  // The doubles are cut to whole numbers because the parser reads integers: 500.0 as a double
  // would print as "500.000000" and be refused. A rate of 2.5 is passed on as 2.
  std::vector<std::string> rest{
      "--capacity",    std::to_string(a.capacity),       "--first",     std::to_string(a.first),
      "--count",       std::to_string(a.count),          "--total",     std::to_string(a.total),
      "--rate",        std::to_string(uint64_t(a.rate)), "--seconds",   std::to_string(uint64_t(a.seconds)),
      "--threads",     std::to_string(a.threads),        "--join-rate", std::to_string(uint64_t(a.join_rate)),
      "--join-window", std::to_string(a.join_window),    "--nice",      std::to_string(a.nice)};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

std::optional<CrowdArgs> ParseCrowdArgs(int argc, const char* const* argv, std::string* why) {
  CrowdArgs a;
  bool have_port = false;
  // Starts after the program name and takes a name and its value at each step. When an argument is
  // repeated, the last one wins.
  for (int i = 1; i < argc; i += 2) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) {
      *why = std::string(name) + " needs a value";
      return std::nullopt;
    }
    const std::string_view v = argv[i + 1];
    uint64_t n = 0;
    // Checks the range before the casts below narrow n. Without it port 70000 would turn into 4464
    // in 16 bits.
    const auto number = [&](uint64_t min, uint64_t max) {
      if (ParseBounded(v, min, max, &n)) return true;
      *why = std::string(name) + " needs a number from " + std::to_string(min) + " to " + std::to_string(max);
      return false;
    };
    if (name == "--raw" || name == "--centre") {
      if (!number(1, 65535)) return std::nullopt;
      a.raw = name == "--raw";
      a.port = uint16_t(n);
      have_port = true;
    } else if (name == "--room") {
      if (!number(1, 4294967295u)) return std::nullopt;
      a.room = uint32_t(n);
    } else if (name == "--capacity") {
      if (!number(1, 65535)) return std::nullopt;
      a.capacity = uint32_t(n);
    } else if (name == "--first") {
      if (!number(0, kMaxClassIndex)) return std::nullopt;
      a.first = unsigned(n);
    } else if (name == "--count") {
      if (!number(1, 20000)) return std::nullopt;
      a.count = unsigned(n);
    } else if (name == "--total") {
      if (!number(1, kMaxClassIndex)) return std::nullopt;
      a.total = unsigned(n);
    } else if (name == "--rate") {
      if (!number(1, 100000)) return std::nullopt;
      a.rate = double(n);
    } else if (name == "--seconds") {
      if (!number(1, 7200)) return std::nullopt;
      a.seconds = double(n);
    } else if (name == "--threads") {
      if (!number(1, 64)) return std::nullopt;
      a.threads = unsigned(n);
    } else if (name == "--join-rate") {
      if (!number(1, 100000)) return std::nullopt;
      a.join_rate = double(n);
    } else if (name == "--join-window") {
      if (!number(1, kMaxJoinWindow)) return std::nullopt;
      a.join_window = unsigned(n);
    } else if (name == "--nice") {
      if (!number(0, 19)) return std::nullopt;
      a.nice = int(n);
    } else {
      *why = "unknown argument " + std::string(name);
      return std::nullopt;
    }
  }
  // The ranges of these four start at 1, so a 0 left here means the argument was not given. Thread
  // count, join rate, join window and nice have usable defaults and may be missing.
  if (!have_port || a.count == 0 || a.total == 0 || a.rate == 0 || a.seconds == 0) {
    *why = "needs --raw or --centre, --count, --total, --rate and --seconds";
    return std::nullopt;
  }
  if (!a.raw && a.room == 0) {
    *why = "--centre needs --room";
    return std::nullopt;
  }
  // The viewers take the indices first to first + count - 1, which must lie below total: with a
  // total of 1000 and a count of 100, first may be 900 but not 901. The sum is made in 64 bits so
  // that it cannot wrap.
  if (uint64_t(a.first) + a.count > a.total) {
    *why = "--first and --count go past --total";
    return std::nullopt;
  }
  return a;
}

// DecodeStatus expects these eight fields in exactly this order, so a new one must be added there
// too, along with the count.
std::string EncodeStatus(const CrowdStatus& s) {
  return "status joined " + std::to_string(s.joined) + " failed " + std::to_string(s.failed) + " lost " +
         std::to_string(s.lost) + " sent " + std::to_string(s.sent) + " delivered " + std::to_string(s.delivered) +
         " events " + std::to_string(s.events) + " last " + std::to_string(s.last_delivery_ns) + " over " +
         (s.sending_over ? "1" : "0");
}

std::optional<CrowdStatus> DecodeStatus(std::string_view line) {
  if (!line.starts_with("status ")) return std::nullopt;
  bool ok = false;
  const auto fields = Fields(line.substr(7), &ok);
  // The exact count is checked first, since fields 0 to 7 are indexed below without further tests.
  if (!ok || fields.size() != 8) return std::nullopt;
  CrowdStatus s;
  // The pointers let the loop write straight into s, which is thrown away if a later field fails.
  const std::pair<const char*, uint64_t*> wanted[] = {{"joined", &s.joined},       {"failed", &s.failed},
                                                      {"lost", &s.lost},           {"sent", &s.sent},
                                                      {"delivered", &s.delivered}, {"events", &s.events}};
  for (size_t i = 0; i < 6; ++i)
    if (fields[i].first != wanted[i].first || !ParseNumber(fields[i].second, wanted[i].second)) return std::nullopt;
  // Read as a signed number, so a minus sign parses and has to be refused here; 0 is valid and
  // means no delivery yet.
  if (fields[6].first != "last" || !ParseNumber(fields[6].second, &s.last_delivery_ns) || s.last_delivery_ns < 0)
    return std::nullopt;
  if (fields[7].first != "over" || (fields[7].second != "0" && fields[7].second != "1")) return std::nullopt;
  s.sending_over = fields[7].second == "1";
  return s;
}

// Ports come out in ascending order, as the map keeps them. With no members the result is "ports"
// alone, which DecodePorts reads back as an empty map.
std::string EncodePorts(const std::map<uint16_t, uint64_t>& members_by_port) {
  std::string out = "ports";
  for (const auto& [port, n] : members_by_port) out += " " + std::to_string(port) + ":" + std::to_string(n);
  return out;
}

std::optional<std::map<uint16_t, uint64_t>> DecodePorts(std::string_view line) {
  if (line != "ports" && !line.starts_with("ports ")) return std::nullopt;
  // "ports " is 6 characters but a bare "ports" only 5, and removing more than the view holds is
  // undefined.
  line.remove_prefix(std::min<size_t>(line.size(), 6));
  std::map<uint16_t, uint64_t> out;
  while (!line.empty()) {
    const size_t space = line.find(' ');
    const std::string_view field = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    const size_t colon = field.find(':');
    uint64_t port = 0, n = 0;
    // The size test runs before the insertion, so the map never grows past 1024 entries whatever
    // the other process sends. Once it is full, a further field fails even if its port is already
    // there.
    if (colon == std::string_view::npos || !ParseBounded(field.substr(0, colon), 1, 65535, &port) ||
        !ParseBounded(field.substr(colon + 1), 0, 1000000, &n) || out.size() >= 1024)
      return std::nullopt;
    // A port named twice is summed: "ports 5000:3 5000:4" gives 7 for port 5000.
    out[uint16_t(port)] += n;
  }
  return out;
}

// Zero is refused because the crowd's shared t0_ns uses 0 for "not started"; a negative time is
// refused too.
std::optional<int64_t> ParseStart(std::string_view line) {
  if (!line.starts_with("start ")) return std::nullopt;
  int64_t t0 = 0;
  if (!ParseNumber(line.substr(6), &t0) || t0 <= 0) return std::nullopt;
  return t0;
}

}  // namespace dodori::load
