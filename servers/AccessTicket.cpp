/*
 * Checks and issues JSON Web Tokens signed with HS256, using libjwt. Verify is a chain of early
 * returns: cheap checks on the raw bytes, then signature and algorithm, audience, times, and last
 * the claims that say who, where and as what; the first failure decides the answer. Claims gather
 * in a local struct and reach the caller only when all checks have passed, so a refused ticket
 * leaves the caller's struct untouched. MintTicket writes the claims in the very forms that the
 * readers here accept.
 */
#include "AccessTicket.h"

#include <jwt.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "StoreName.h"
#include "TextCut.h"
#include "Types.h"

namespace dodori::servers {

namespace {

// A longer name claim does not refuse the ticket; Verify shortens it to this limit.
constexpr size_t kMaxTicketName = 63;  // a nickname's bytes on the wire

// Releases the library's token object on every early return of Verify and MintTicket.
struct JwtDeleter {
  void operator()(jwt_t* j) const { jwt_free(j); }
};
using Jwt = std::unique_ptr<jwt_t, JwtDeleter>;

// For the strings libjwt allocates and hands over (jwt_get_grants_json, jwt_encode_str). What
// jwt_get_grant returns still belongs to the token and must not be freed.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// With a key the library checks the signature while decoding; with a null key it only parses. Null
// comes back for either failure, which is why Verify decodes a second time to tell a bad signature
// from an unreadable token.
Jwt Decode(const std::string& token, const std::string* key) {
  jwt_t* j = nullptr;
  const int rc = key ? jwt_decode(&j, token.c_str(), reinterpret_cast<const unsigned char*>(key->data()),
                                  static_cast<int>(key->size()))
                     : jwt_decode(&j, token.c_str(), nullptr, 0);
  if (rc != 0) {
    jwt_free(j);
    return nullptr;
  }
  return Jwt(j);
}

// An integer claim; nullopt when absent or not an integer. The library reads a
// string, a fraction or a boolean as 0, so the claim's own JSON decides.
std::optional<long> IntClaim(jwt_t* j, const char* name) {
  std::unique_ptr<char, FreeDeleter> json(jwt_get_grants_json(j, name));
  if (!json) return std::nullopt;
  rapidjson::Document doc;
  // The iterative parser keeps its nesting off the call stack, so deeply nested JSON in a ticket
  // cannot exhaust it.
  doc.Parse<rapidjson::kParseIterativeFlag>(json.get());
  // The number 12 passes; "12" in quotes, 1.5 and true do not.
  if (doc.HasParseError() || !doc.IsInt64()) return std::nullopt;
  return long(doc.GetInt64());
}

// aud is one string or an array of strings (RFC 7519, 4.1.3).
bool AudienceMatches(jwt_t* j) {
  // The library gives text only for a string claim. For an array it returns null, and the JSON
  // below is read instead.
  if (const char* aud = jwt_get_grant(j, "aud")) return kTicketAudience == aud;
  std::unique_ptr<char, FreeDeleter> json(jwt_get_grants_json(j, "aud"));
  if (!json) return false;
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(json.get());
  if (doc.HasParseError() || !doc.IsArray()) return false;
  for (const auto& v : doc.GetArray())
    if (v.IsString() && kTicketAudience == std::string_view(v.GetString(), v.GetStringLength())) return true;
  return false;
}

// sub as a decimal user id from 1 to 4294967295, without sign, spaces or leading zeros.
std::optional<uint32_t> UserIdClaim(jwt_t* j) {
  const char* sub = jwt_get_grant(j, "sub");
  // Refusing a leading zero also refuses the id 0 itself.
  if (!sub || !*sub || *sub == '0') return std::nullopt;
  uint64_t v = 0;
  for (const char* c = sub; *c; ++c) {
    // The eleventh character is refused, so v stays at or below 9999999999 and cannot overflow 64
    // bits. The range check after the loop then turns away ten-digit values such as 4294967296.
    if (*c < '0' || *c > '9' || c - sub >= 10) return std::nullopt;
    v = v * 10 + uint64_t(*c - '0');
  }
  if (v > UINT32_MAX) return std::nullopt;
  return uint32_t(v);
}

TicketProblem CheckTimes(jwt_t* j, int64_t now, TicketClaims* claims) {
  const std::optional<long> exp = IntClaim(j, "exp");
  // With a skew of 30, a ticket whose exp is 1000 is still accepted at 1030 and expired at 1031.
  if (!exp || now - kTicketClockSkew > *exp) return TicketProblem::kExpired;
  for (const char* name : {"nbf", "iat"}) {
    if (!std::unique_ptr<char, FreeDeleter>(jwt_get_grants_json(j, name))) continue;  // optional
    const std::optional<long> t = IntClaim(j, name);
    // An absent nbf or iat is skipped above, but one that is present and not an integer refuses
    // the ticket.
    if (!t) return TicketProblem::kClaims;
    // An nbf of 1000 is accepted from 970 on.
    if (*t > now + kTicketClockSkew) return TicketProblem::kNotYetValid;
  }
  claims->expires = *exp;
  return TicketProblem::kNone;
}

}  // namespace

const char* TicketProblemText(TicketProblem problem) {
  switch (problem) {
    case TicketProblem::kNone:
      return "valid";
    case TicketProblem::kMissing:
      return "missing";
    case TicketProblem::kOversized:
      return "oversized";
    case TicketProblem::kMalformed:
      return "malformed";
    case TicketProblem::kAlgorithm:
      return "algorithm not allowed";
    case TicketProblem::kBadSignature:
      return "bad signature";
    case TicketProblem::kAudience:
      return "wrong audience";
    case TicketProblem::kExpired:
      return "expired";
    case TicketProblem::kNotYetValid:
      return "not yet valid";
    case TicketProblem::kClaims:
      return "bad claims";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so compilers can
  // warn when a new problem lacks its text.
  return "invalid";
}

TicketVerifier::TicketVerifier(std::string key) : key_(std::move(key)) {}

TicketProblem TicketVerifier::Verify(std::string_view ticket, int64_t now, TicketClaims* claims) const {
  if (ticket.empty()) return TicketProblem::kMissing;
  if (ticket.size() > kMaxTicketBytes) return TicketProblem::kOversized;
  const std::string token(ticket);
  // Decode passes a C string, which would end at the first zero byte: the library would then judge
  // only a part of what was sent.
  if (token.find('\0') != std::string::npos) return TicketProblem::kMalformed;
  Jwt j = Decode(token, &key_);
  if (!j) {
    // Only to say why: what an unverified reading says is never used.
    Jwt unverified = Decode(token, nullptr);
    if (!unverified) return TicketProblem::kMalformed;
    // Read without a key, the library reports no algorithm; the header still names it.
    const char* alg = jwt_get_header(unverified.get(), "alg");
    return alg && std::string_view(alg) == "HS256" ? TicketProblem::kBadSignature : TicketProblem::kAlgorithm;
  }
  // The library verifies by the algorithm the ticket names, and "none" by nothing;
  // it also reads the name without regard to case, which RFC 7515 does not allow.
  const char* alg = jwt_get_header(j.get(), "alg");
  if (jwt_get_alg(j.get()) != JWT_ALG_HS256 || !alg || std::string_view(alg) != "HS256")
    return TicketProblem::kAlgorithm;
  if (!AudienceMatches(j.get())) return TicketProblem::kAudience;
  TicketClaims c;
  if (const TicketProblem p = CheckTimes(j.get(), now, &c); p != TicketProblem::kNone) return p;
  const std::optional<uint32_t> userid = UserIdClaim(j.get());
  const std::optional<long> room = IntClaim(j.get(), "room");
  const std::optional<long> role = IntClaim(j.get(), "role");
  // These ranges make the narrowing casts below lossless: a role of 256 is refused here rather
  // than becoming 0.
  if (!userid || !room || *room < 1 || *room > long(kMaxRoomId) || !role || *role < 0 || *role > 255)
    return TicketProblem::kClaims;
  c.userid = *userid;
  c.room = uint32_t(*room);
  c.role = uint8_t(*role);
  if (const char* name = jwt_get_grant(j.get(), "name")) c.name = CutUtf8(name, kMaxTicketName);
  // The caller may pass null to learn only whether the ticket holds.
  if (claims) *claims = std::move(c);
  return TicketProblem::kNone;
}

// Judges the length alone: 32 to 1024 bytes pass, both ends included.
std::string AccessKeyProblem(std::string_view key) {
  if (key.size() < kMinAccessKeyBytes)
    return "access_key must be at least " + std::to_string(kMinAccessKeyBytes) + " bytes";
  if (key.size() > 1024) return "access_key must be at most 1024 bytes";
  return {};
}

// Once one step fails, `ok` short-circuits the rest and the result is empty. The sub claim is
// written as a string and room and role as integers, because UserIdClaim and IntClaim accept
// nothing else.
std::string MintTicket(std::string_view key, const TicketClaims& claims, int64_t now, int64_t ttl) {
  jwt_t* raw = nullptr;
  if (jwt_new(&raw) != 0) return {};
  Jwt j(raw);
  const std::string k(key);
  bool ok = jwt_set_alg(j.get(), JWT_ALG_HS256, reinterpret_cast<const unsigned char*>(k.data()), int(k.size())) == 0;
  ok = ok && jwt_add_grant(j.get(), "sub", std::to_string(claims.userid).c_str()) == 0;
  ok = ok && jwt_add_grant_int(j.get(), "room", long(claims.room)) == 0;
  ok = ok && jwt_add_grant_int(j.get(), "role", long(claims.role)) == 0;
  ok = ok && jwt_add_grant(j.get(), "aud", std::string(kTicketAudience).c_str()) == 0;
  ok = ok && jwt_add_grant_int(j.get(), "iat", long(now)) == 0;
  // At now 1000 with a ttl of 60, exp is 1060, and Verify accepts the ticket until 1090 because of
  // the skew.
  ok = ok && jwt_add_grant_int(j.get(), "exp", long(now + ttl)) == 0;
  if (!claims.name.empty()) ok = ok && jwt_add_grant(j.get(), "name", claims.name.c_str()) == 0;
  if (!ok) return {};
  std::unique_ptr<char, FreeDeleter> out(jwt_encode_str(j.get()));
  return out ? std::string(out.get()) : std::string();
}

std::string RandomAccessKey() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  unsigned char bytes[48];
  if (!RandomBytes(bytes, sizeof bytes)) throw std::runtime_error("no random source for the access key");
  std::string key;
  // The alphabet has 64 characters, so the low six bits of a byte pick one without bias: 200 & 63
  // is 8, the letter I. The 48 characters carry 288 random bits.
  for (unsigned char b : bytes) key += kAlphabet[b & 63];
  return key;
}

}  // namespace dodori::servers
