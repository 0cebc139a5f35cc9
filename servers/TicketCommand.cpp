/*
 * Turns the command line into ticket claims, a lifetime and a signing key, then prints the signed
 * ticket on stdout, with errors on stderr so that the output can be captured. RunTicketCommand
 * checks each value as it reads it and stops at the first bad one; the key is looked for only
 * after the arguments have passed. The exit code is 2 for bad arguments or a bad key and 1 when
 * signing fails.
 */
#include "TicketCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "AccessTicket.h"
#include "Config.h"
#include "ServerOptions.h"
#include "Types.h"

namespace dodori::servers {

namespace {

constexpr const char* kTicketUsage =
    R"(usage: dodori-server ticket --user ID --room ID --role N [--name NICK] [--ttl 3h] [--config FILE]
Prints an access ticket signed with the access_key (DODORI_ACCESS_KEY, or
access_key in [server] of --config FILE): user ID (1 to 4294967295) may enter
room ID (1 to 2147483647) with broadcast role N (0 viewer, 1 anchor, other values
other members, up to 255), seen by others as NICK when given, for the time
--ttl gives (s, m, h or d; default 3h, at most 30d).
)";

int Fail(const std::string& why) {
  std::fprintf(stderr, "dodori-server ticket: %s (see --help)\n", why.c_str());
  return 2;
}

}  // namespace

long ParseTicketTtl(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  // strtol accepts a leading space or plus sign, so both are refused here; a minus sign ends at n
  // <= 0, and errno catches a number too large for long.
  if (end == text || errno != 0 || n <= 0 || *text == '+' || *text == ' ') return 0;
  long unit = 1;
  if (*end == 'd') unit = 86400;
  else if (*end == 'h') unit = 3600;
  else if (*end == 'm') unit = 60;
  else if (*end != 's' && *end != '\0') return 0;
  // At most one unit letter may follow the number: "3h" passes, "3hx" does not. The first test
  // keeps end[1] from being read past the terminator.
  if (*end != '\0' && end[1] != '\0') return 0;
  // Compared before multiplying, so n * unit cannot overflow: for hours the bound is 2592000 /
  // 3600 = 720, and 721h gives 0.
  if (n > 30L * 86400 / unit) return 0;
  return n * unit;
}

int RunTicketCommand(int argc, char** argv) {
  TicketClaims claims;
  // Role 0 is a valid viewer, so the claims alone cannot tell a missing option from a given one.
  bool have_user = false, have_room = false, have_role = false;
  long ttl = 3 * 3600;
  std::string config;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kTicketUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) return Fail(a.rfind("--", 0) == 0 ? a + " needs a value" : "unknown argument " + a);
    const std::string v = argv[++i];
    uint64_t n = 0;
    if (a == "--user" || a == "--room") {
      const uint64_t max = a == "--room" ? kMaxRoomId : 0xFFFFFFFFu;
      if (!ParseNumber(v, max, &n) || n == 0) return Fail(a + " needs a number from 1 to " + std::to_string(max));
      (a == "--user" ? claims.userid : claims.room) = uint32_t(n);
      (a == "--user" ? have_user : have_room) = true;
    } else if (a == "--role") {
      if (!ParseNumber(v, 255, &n)) return Fail("--role needs a number from 0 to 255");
      claims.role = uint8_t(n);
      have_role = true;
    } else if (a == "--name") {
      if (v.empty() || v.size() > 63) return Fail("--name needs 1 to 63 bytes");
      claims.name = v;
    } else if (a == "--ttl") {
      ttl = ParseTicketTtl(v.c_str());
      if (ttl == 0) return Fail("--ttl needs a time such as 45s, 90m, 3h or 2d, at most 30d");
    } else if (a == "--config") {
      config = v;
    } else {
      return Fail("unknown argument " + a);
    }
  }
  if (!have_user || !have_room || !have_role) return Fail("--user, --room and --role are needed");
  ServerOptions options;
  std::string error;
  if (!config.empty() && !LoadConfig(config, options, &error)) return Fail(error);
  // The environment wins over the file, even when the variable is set but empty.
  if (const char* env = std::getenv("DODORI_ACCESS_KEY")) options.access_key = env;
  if (options.access_key.empty())
    return Fail("no access_key is set (DODORI_ACCESS_KEY or access_key in [server] of --config)");
  if (const std::string problem = AccessKeyProblem(options.access_key); !problem.empty()) return Fail(problem);
  const std::string ticket = MintTicket(options.access_key, claims, int64_t(std::time(nullptr)), ttl);
  if (ticket.empty()) {
    std::fputs("dodori-server ticket: the ticket could not be signed\n", stderr);
    return 1;
  }
  std::printf("%s\n", ticket.c_str());
  return 0;
}

}  // namespace dodori::servers
