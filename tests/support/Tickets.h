#pragma once
// Tickets for tests, good and bad, made with the same JWT library the servers
// verify with: a claims object signed by any algorithm the library knows, or a
// good ticket whose header claims another algorithm than it was signed with.

#include <jwt.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace dodori::test {

// The claims of a ticket, as JSON; `extra` is added inside the braces.
inline std::string TicketClaimsJson(uint32_t user, uint32_t room, int role, int64_t exp,
                                    const std::string& extra = "") {
  std::string json = "{\"sub\":\"" + std::to_string(user) + "\",\"room\":" + std::to_string(room) +
                     ",\"role\":" + std::to_string(role) + ",\"aud\":\"dodori\",\"exp\":" + std::to_string(exp);
  if (!extra.empty()) json += "," + extra;
  return json + "}";
}

// `claims_json` signed with `alg` (JWT_ALG_NONE: unsigned) by `key`.
inline std::string SignedTicket(const std::string& key, jwt_alg_t alg, const std::string& claims_json) {
  jwt_t* j = nullptr;
  if (jwt_new(&j) != 0) return {};
  std::string out;
  const bool ok =
      jwt_add_grants_json(j, claims_json.c_str()) == 0 &&
      jwt_set_alg(j, alg, alg == JWT_ALG_NONE ? nullptr : reinterpret_cast<const unsigned char*>(key.data()),
                  alg == JWT_ALG_NONE ? 0 : int(key.size())) == 0;
  if (ok) {
    char* s = jwt_encode_str(j);
    if (s) out = s;
    std::free(s);
  }
  jwt_free(j);
  return out;
}

// A ticket whose header is replaced by {"alg":"RS256","typ":"JWT"}: signed with
// the shared key, but saying it was signed with a public-key algorithm.
inline std::string WithRs256Header(const std::string& ticket) {
  return "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9" + ticket.substr(ticket.find('.'));
}

inline int64_t Now() { return int64_t(std::time(nullptr)); }

// The parts of an Authorization value's token (header, claims, signature) long
// enough to tell, none of which may reach a log.
inline std::vector<std::string> TicketParts(const std::string& authorization) {
  std::vector<std::string> parts;
  std::stringstream in(authorization.substr(authorization.find(' ') + 1));
  for (std::string part; std::getline(in, part, '.');)
    if (part.size() >= 8) parts.push_back(part);
  return parts;
}

}  // namespace dodori::test
