#pragma once
// Access tickets: JSON Web Tokens signed with HS256 by the school's own system,
// with the key it shares with our servers (access_key). A ticket names who may
// enter (sub), where (room), as what (role) and under which nickname (name),
// until when (exp). The servers trust these claims, never the client's own.
//
// A ticket is a secret: nothing here logs or returns its text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dodori::servers {

// A key shorter than this gives too little to guess for HS256.
constexpr size_t kMinAccessKeyBytes = 32;
// A longer ticket is refused before it is read.
constexpr size_t kMaxTicketBytes = 4096;
// How far the issuer's clock may be from ours.
constexpr int64_t kTicketClockSkew = 30;
// The audience every ticket names.
constexpr std::string_view kTicketAudience = "dodori";

struct TicketClaims {
  uint32_t userid = 0;  // sub
  uint32_t room = 0;    // room
  uint8_t role = 0;     // broadcast role granted: 0 viewer, 1 anchor, others members
  std::string name;     // nickname others see; empty: the client's own
  int64_t expires = 0;  // exp, seconds since 1970
};

// Why a ticket is refused. The order is that of the checks.
enum class TicketProblem : uint8_t {
  kNone,
  kMissing,       // no ticket at all
  kOversized,     // longer than kMaxTicketBytes
  kMalformed,     // not a JWT, or unreadable claims
  kAlgorithm,     // any algorithm but HS256, "none" included
  kBadSignature,  // not signed with our key
  kAudience,      // aud is not "dodori"
  kExpired,       // exp passed (beyond the skew), or missing
  kNotYetValid,   // nbf (or iat) still ahead, beyond the skew
  kClaims,        // sub, room or role missing or out of range
};

// A few words for logs and terminal messages ("expired", "bad signature").
const char* TicketProblemText(TicketProblem problem);

// Checks tickets against one key; safe to share between threads.
class TicketVerifier {
public:
  // `key` at least kMinAccessKeyBytes (see AccessKeyProblem).
  explicit TicketVerifier(std::string key);

  // Checks the ticket at `now` (seconds since 1970); on kNone, fills `claims`.
  TicketProblem Verify(std::string_view ticket, int64_t now, TicketClaims* claims) const;

private:
  std::string key_;
};

// Why a configured key cannot be used (empty: it can). Never repeats the key.
std::string AccessKeyProblem(std::string_view key);

// A ticket with these claims, valid from `now` for `ttl` seconds (claims.expires
// is ignored); empty when the key cannot sign. For `dodori-server ticket`, the
// embedded class and tests; a school's own system makes its own.
std::string MintTicket(std::string_view key, const TicketClaims& claims, int64_t now, int64_t ttl);

// A fresh random key of 48 characters from the kernel's random source (for a
// class whose servers and clients all run in one process).
std::string RandomAccessKey();

}  // namespace dodori::servers
