#pragma once
// What dodori-load and its crowd processes (dodori-load-crowd) say to each
// other. dodori-load starts a crowd with the arguments below, the password in
// DODORI_LOAD_PASSWORD and, when the server checks tickets, its key in
// DODORI_ACCESS_KEY (each viewer mints its own ticket); the crowd joins its
// viewers and prints a status line about twenty times a second. Its input:
// "start T0" (steady-clock nanoseconds at which the class's sending begins; the
// crowd stops sending `seconds` later), then "finish": the crowd leaves and
// prints its last status, one "failed N WHY" line per reason of failed joins,
// "ports ..." (EncodePorts), "latency ..." (LatencyHistogram::Encode) and "end".
// The lines come from another process: every parse is checked.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dodori::load {

// Most joins a crowd process has under way at once.
inline constexpr unsigned kMaxJoinWindow = 20000;

struct CrowdArgs {
  bool raw = false;  // --raw PORT: the broadcast peer; else --centre PORT
  uint16_t port = 0;
  uint32_t room = 0;           // --room (centre only)
  uint32_t capacity = 0;       // --capacity, sent with each lookup
  unsigned first = 0;          // --first: the class index of the first viewer (its user id: LoadUserId)
  unsigned count = 0;          // --count: viewers of this process
  unsigned total = 0;          // --total: everyone in the class, for the sending schedule
  double rate = 0;             // --rate: texts a second of the whole class
  double seconds = 0;          // --seconds: sending time
  unsigned threads = 4;        // --threads
  double join_rate = 500;      // --join-rate: joins begun a second
  unsigned join_window = 200;  // --join-window: joins under way at once
  int nice = 0;                // --nice
};

// The arguments that would start a crowd with `a` (without the program name).
std::vector<std::string> CrowdCommandLine(const CrowdArgs& a);
// Parses a crowd's command line; nullopt with `why` set when it is not one.
std::optional<CrowdArgs> ParseCrowdArgs(int argc, const char* const* argv, std::string* why);

struct CrowdStatus {
  uint64_t joined = 0, failed = 0, lost = 0;  // joins ended either way; connections lost later
  uint64_t sent = 0, delivered = 0, events = 0;
  int64_t last_delivery_ns = 0;  // steady clock; 0: none yet
  bool sending_over = false;     // no more texts will go out (summed: of every crowd)
};

std::string EncodeStatus(const CrowdStatus& s);
// The status of a "status ..." line; nullopt for any other or a malformed one.
std::optional<CrowdStatus> DecodeStatus(std::string_view line);

// "ports PORT:N ...": how many viewers joined at each chat server port.
std::string EncodePorts(const std::map<uint16_t, uint64_t>& members_by_port);
std::optional<std::map<uint16_t, uint64_t>> DecodePorts(std::string_view line);

// The start time of a "start T0" line.
std::optional<int64_t> ParseStart(std::string_view line);

}  // namespace dodori::load
