// Access tickets as a chat-room server reads them from anyone. An input is one of
//   'j' HEADER '\n' CLAIMS    two JSON texts, signed here with our key (HS256), so
//                             that the checks behind the signature are reached;
//   'r' SIGNING-INPUT         the same for segments as given ("xxx.yyy");
//   'm' USER ROOM ROLE TTL NAME  claims to mint (u32, u32, u8, u16 minutes, big-endian;
//                             the rest, up to a NUL, is the name);
//   anything else             a ticket as a client sends it.
// Whatever the verifier accepts must be what our key signed with HS256, with
// claims in range and as the ticket states them; a ticket of sound claims signed
// with our key must be accepted; a minted ticket verifies back to its claims.

#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AccessTicket.h"
#include "FuzzCheck.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"
#include "TextCut.h"
#include "Types.h"

using namespace dodori::servers;

namespace {

// The seeds (make_seeds.py) are signed with this key, and dated for this time.
constexpr std::string_view kKey = "fuzz-access-key-0123456789abcdef-0123456789";
constexpr std::string_view kOtherKey = "fuzz-other-key-0123456789abcdef-0123456789";
constexpr int64_t kNow = 1700000000;
constexpr size_t kNameBytes = 63;

const TicketVerifier& Ours() {
  static const TicketVerifier v{std::string(kKey)};
  return v;
}

const TicketVerifier& Others() {
  static const TicketVerifier v{std::string(kOtherKey)};
  return v;
}

bool Same(const TicketClaims& a, const TicketClaims& b) {
  return a.userid == b.userid && a.room == b.room && a.role == b.role && a.name == b.name && a.expires == b.expires;
}

// The oracle's own encoding and signature, from OpenSSL rather than the verifier's library.
std::string Base64Url(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

// The bytes of a segment in its one canonical base64url form; nullopt for anything else.
std::optional<std::string> FromBase64Url(std::string_view segment) {
  if (segment.size() % 4 == 1) return std::nullopt;
  std::string standard;
  for (char c : segment) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) standard += c;
    else if (c == '-') standard += '+';
    else if (c == '_') standard += '/';
    else return std::nullopt;
  }
  const size_t pad = (4 - standard.size() % 4) % 4;
  standard.append(pad, '=');
  std::string out(standard.size() / 4 * 3 + 1, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(standard.data()), int(standard.size()));
  if (n < 0 || size_t(n) < pad) return std::nullopt;
  out.resize(size_t(n) - pad);
  if (Base64Url(out) != segment) return std::nullopt;  // stray bits in the last character
  return out;
}

std::string HmacSha256(std::string_view key, std::string_view input) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t length = 0;
  FUZZ_REQUIRE(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, sizeof mac,
                         &length) != nullptr);
  return std::string(reinterpret_cast<const char*>(mac), length);
}

std::string Signed(std::string_view signing_input) {
  return std::string(signing_input) + "." + Base64Url(HmacSha256(kKey, signing_input));
}

// A JSON object as the issuer wrote it; null when it is none.
std::optional<rapidjson::Document> Object(std::string_view text) {
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
  return doc;
}

// The last member of that name: where a name repeats, the verifier's JSON reader keeps the last.
const rapidjson::Value* Member(const rapidjson::Value& object, std::string_view name) {
  const rapidjson::Value* found = nullptr;
  for (const auto& m : object.GetObject())
    if (std::string_view(m.name.GetString(), m.name.GetStringLength()) == name) found = &m.value;
  return found;
}

bool Unique(const rapidjson::Value& object) {
  for (auto a = object.MemberBegin(); a != object.MemberEnd(); ++a)
    for (auto b = a + 1; b != object.MemberEnd(); ++b)
      if (a->name == b->name) return false;
  return true;
}

std::optional<int64_t> Integer(const rapidjson::Value* v) {
  if (!v) return std::nullopt;
  if (v->IsInt64()) return v->GetInt64();
  // "-0" reads as a double here and as the integer 0 there.
  if (v->IsDouble() && v->GetDouble() == 0 && std::signbit(v->GetDouble())) return 0;
  return std::nullopt;
}

std::optional<std::string_view> String(const rapidjson::Value* v) {
  if (!v || !v->IsString()) return std::nullopt;
  return std::string_view(v->GetString(), v->GetStringLength());
}

bool NamesUs(const rapidjson::Value* aud) {
  if (String(aud) == kTicketAudience) return true;
  if (!aud || !aud->IsArray()) return false;
  for (const auto& a : aud->GetArray())
    if (String(&a) == kTicketAudience) return true;
  return false;
}

// The user id a `sub` stands for: decimal, 1 to 4294967295, no sign or leading zero.
std::optional<uint32_t> UserId(std::optional<std::string_view> sub) {
  if (!sub || sub->empty() || sub->size() > 10 || (*sub)[0] == '0') return std::nullopt;
  uint64_t v = 0;
  for (char c : *sub) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
  }
  return v <= UINT32_MAX ? std::optional<uint32_t>(uint32_t(v)) : std::nullopt;
}

// An accepted ticket's claims agree with what its payload states.
void CheckClaimsStated(const rapidjson::Value& p, const TicketClaims& c) {
  FUZZ_REQUIRE(UserId(String(Member(p, "sub"))) == c.userid);
  FUZZ_REQUIRE(Integer(Member(p, "room")) == int64_t(c.room));
  FUZZ_REQUIRE(Integer(Member(p, "role")) == int64_t(c.role));
  FUZZ_REQUIRE(Integer(Member(p, "exp")) == c.expires);
  FUZZ_REQUIRE(NamesUs(Member(p, "aud")));
  for (const char* time : {"nbf", "iat"}) {
    if (!Member(p, time)) continue;
    const std::optional<int64_t> t = Integer(Member(p, time));
    FUZZ_REQUIRE(t && *t <= kNow + kTicketClockSkew);
  }
  const std::optional<std::string_view> name = String(Member(p, "name"));
  FUZZ_REQUIRE(c.name == (name ? dodori::CutUtf8(*name, kNameBytes) : std::string()));
}

// What holds for every ticket the verifier accepts.
void CheckAccepted(std::string_view ticket, const TicketClaims& c) {
  FUZZ_REQUIRE(c.userid >= 1 && c.room >= 1 && c.room <= dodori::kMaxRoomId);
  FUZZ_REQUIRE(c.name.size() <= kNameBytes);
  FUZZ_REQUIRE(c.expires >= kNow - kTicketClockSkew);
  FUZZ_REQUIRE(ticket.size() <= kMaxTicketBytes);
  // Nothing passes unsigned, or signed with anything but our key.
  FUZZ_REQUIRE(Others().Verify(ticket, kNow, nullptr) != TicketProblem::kNone);
  // Three segments, the last the HS256 signature of the first two.
  const size_t dot = ticket.find('.'), last_dot = ticket.rfind('.');
  FUZZ_REQUIRE(dot != std::string_view::npos && ticket.find('.', dot + 1) == last_dot && last_dot != dot);
  FUZZ_REQUIRE(ticket.substr(last_dot + 1) == Base64Url(HmacSha256(kKey, ticket.substr(0, last_dot))));
  // Segments that this oracle can read on its own must say the same.
  if (const auto header = FromBase64Url(ticket.substr(0, dot)))
    if (const auto h = Object(*header)) FUZZ_REQUIRE(String(Member(*h, "alg")) == "HS256");
  if (const auto payload = FromBase64Url(ticket.substr(dot + 1, last_dot - dot - 1)))
    if (const auto p = Object(*payload)) CheckClaimsStated(*p, c);
}

// Verifies twice, which must agree; true when accepted.
bool VerifyTicket(std::string_view ticket, TicketClaims* claims) {
  const TicketProblem problem = Ours().Verify(ticket, kNow, claims);
  FUZZ_REQUIRE(problem <= TicketProblem::kClaims);
  if (ticket.empty()) FUZZ_REQUIRE(problem == TicketProblem::kMissing);
  if (ticket.size() > kMaxTicketBytes) FUZZ_REQUIRE(problem == TicketProblem::kOversized);
  TicketClaims again;
  FUZZ_REQUIRE(Ours().Verify(ticket, kNow, &again) == problem);
  if (problem != TicketProblem::kNone) return false;
  FUZZ_REQUIRE(Same(*claims, again));
  CheckAccepted(ticket, *claims);
  return true;
}

// JSON that every reader takes alike: no NUL in a string, no integer past 64 bits
// (which reads as a double here), however deep.
bool Plain(const rapidjson::Value& root) {
  std::vector<const rapidjson::Value*> todo{&root};
  const auto has_nul = [](const rapidjson::Value& s) {
    return std::string_view(s.GetString(), s.GetStringLength()).find('\0') != std::string_view::npos;
  };
  while (!todo.empty()) {
    const rapidjson::Value& v = *todo.back();
    todo.pop_back();
    if (v.IsString() && has_nul(v)) return false;
    if (v.IsDouble() && std::fabs(v.GetDouble()) >= 9.2e18) return false;
    if (v.IsArray())
      for (const auto& e : v.GetArray()) todo.push_back(&e);
    if (v.IsObject())
      for (const auto& m : v.GetObject()) {
        if (has_nul(m.name)) return false;
        todo.push_back(&m.value);
      }
  }
  return true;
}

// Claims any issuer may send and we must take: each as the table in the README names it.
bool SoundClaims(const rapidjson::Value& p) {
  if (!Unique(p) || !Plain(p) || !UserId(String(Member(p, "sub")))) return false;
  const auto room = Integer(Member(p, "room")), role = Integer(Member(p, "role")), exp = Integer(Member(p, "exp"));
  if (!room || *room < 1 || *room > int64_t(dodori::kMaxRoomId) || !role || *role < 0 || *role > 255) return false;
  if (!exp || *exp < kNow - kTicketClockSkew) return false;
  if (!NamesUs(Member(p, "aud"))) return false;
  for (const char* time : {"nbf", "iat"}) {
    if (!Member(p, time)) continue;
    const auto t = Integer(Member(p, time));
    if (!t || *t > kNow + kTicketClockSkew) return false;
  }
  const rapidjson::Value* name = Member(p, "name");
  return !name || name->IsString();
}

void FuzzSignedJson(std::string_view rest) {
  const size_t nl = rest.find('\n');
  if (nl == std::string_view::npos) return;
  const std::string_view header = rest.substr(0, nl), payload = rest.substr(nl + 1);
  const std::string ticket = Signed(Base64Url(header) + "." + Base64Url(payload));
  TicketClaims c;
  const bool accepted = VerifyTicket(ticket, &c);
  if (ticket.size() > kMaxTicketBytes) return;
  // A plain HS256 header over sound claims: refusing it would shut out a correct issuer.
  const auto h = Object(header);
  const auto p = Object(payload);
  if (!h || !p || !Unique(*h) || String(Member(*h, "alg")) != "HS256" || !SoundClaims(*p)) return;
  for (const auto& m : h->GetObject())
    if (m.name != "alg" && !(m.name == "typ" && String(&m.value) == "JWT")) return;
  FUZZ_REQUIRE(accepted);
}

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (b < 0x80) n = 1, cp = b;
    else if ((b & 0xE0) == 0xC0) n = 2, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) n = 3, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) n = 4, cp = b & 0x07;
    else return false;
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void FuzzMint(const uint8_t* data, size_t size) {
  if (size < 11) return;
  TicketClaims claims;
  claims.userid = U32(data);
  claims.room = U32(data + 4);
  claims.role = data[8];
  const int64_t ttl = int64_t(uint32_t(data[9]) << 8 | data[10]) * 60 + 1;
  std::string_view name(reinterpret_cast<const char*>(data + 11), std::min<size_t>(size - 11, 200));
  name = name.substr(0, name.find('\0'));
  claims.name = std::string(name);
  const std::string ticket = MintTicket(kKey, claims, kNow, ttl);
  if (ValidUtf8(name)) FUZZ_REQUIRE(!ticket.empty());
  if (ticket.empty()) return;
  TicketClaims got;
  const bool accepted = VerifyTicket(ticket, &got);
  if (claims.userid == 0 || claims.room == 0 || claims.room > dodori::kMaxRoomId) {
    FUZZ_REQUIRE(Ours().Verify(ticket, kNow, nullptr) == TicketProblem::kClaims);
    return;
  }
  FUZZ_REQUIRE(accepted);
  FUZZ_REQUIRE(got.userid == claims.userid && got.room == claims.room && got.role == claims.role);
  FUZZ_REQUIRE(got.expires == kNow + ttl && got.name == dodori::CutUtf8(name, kNameBytes));
  // Its lifetime to the second, the clock skew allowed at either end.
  FUZZ_REQUIRE(Ours().Verify(ticket, kNow + ttl + kTicketClockSkew, nullptr) == TicketProblem::kNone);
  FUZZ_REQUIRE(Ours().Verify(ticket, kNow + ttl + kTicketClockSkew + 1, nullptr) == TicketProblem::kExpired);
  FUZZ_REQUIRE(Ours().Verify(ticket, kNow - kTicketClockSkew, nullptr) == TicketProblem::kNone);
  FUZZ_REQUIRE(Ours().Verify(ticket, kNow - kTicketClockSkew - 1, nullptr) == TicketProblem::kNotYetValid);
}

}  // namespace

int FuzzAccessTicket(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  TicketClaims claims;
  switch (size ? data[0] : 0) {
    case 'j':
      FuzzSignedJson(all.substr(1));
      break;
    case 'r':
      VerifyTicket(Signed(all.substr(1)), &claims);
      break;
    case 'm':
      FuzzMint(data + 1, size - 1);
      break;
    default:
      VerifyTicket(all, &claims);
      break;
  }
  return 0;
}

DODORI_FUZZ_MAIN(FuzzAccessTicket)
