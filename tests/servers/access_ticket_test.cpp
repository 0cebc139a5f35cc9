// Tickets as the servers read them: what passes, and why each forgery or stale
// ticket is refused.
#include <gtest/gtest.h>

#include "AccessTicket.h"
#include "support/Tickets.h"

namespace dodori::servers {
namespace {

using test::SignedTicket;
using test::TicketClaimsJson;

// Checks tickets made with one shared key against a fixed clock. Time is an argument to minting
// and verifying, so no result depends on when the tests run. One test sends claims through
// MintTicket and back, a table expects one exact TicketProblem for each bad ticket, and the rest
// pin the edges of what still passes. Apart from that first ticket, the tickets come from
// SignedTicket, which can build ones the minting code would not.
const std::string kKey = "0123456789abcdef0123456789abcdef-school";
// Some times in the claims are literals tied to this value: 1800000100 is kNow + 100, 1800000030
// is kNow + 30, and 1900000000 lies far ahead. Change them together.
constexpr int64_t kNow = 1800000000;

TEST(AccessTicket, MintedTicketCarriesItsClaims) {
  // The claims go in with 0 as their last value; the expiry read back is kNow + 3600 = 1800003600,
  // so it comes from the time and lifetime arguments.
  const std::string t = MintTicket(kKey, TicketClaims{42, 1001, 1, "王老师", 0}, kNow, 3600);
  TicketClaims c;
  ASSERT_EQ(TicketVerifier(kKey).Verify(t, kNow, &c), TicketProblem::kNone);
  EXPECT_EQ(c.userid, 42u);
  EXPECT_EQ(c.room, 1001u);
  EXPECT_EQ(c.role, 1);
  EXPECT_EQ(c.name, "王老师");
  EXPECT_EQ(c.expires, kNow + 3600);
}

TEST(AccessTicket, RefusesEachForgeryAndStaleTicket) {
  // The valid starting point from which the oversized, cut and RS256 rows are made.
  const std::string good = SignedTicket(kKey, JWT_ALG_HS256, TicketClaimsJson(5, 1001, 0, kNow + 60));
  struct Case {
    const char* what;
    std::string ticket;
    TicketProblem problem;
  };
  // Each row pins one reason, so it also fixes which check wins. The oversized row appends
  // kMaxTicketBytes characters, which breaks the limit whatever the length of the good ticket, and
  // must report the size rather than the signature. Numeric rows sit just past an edge: kNow - 31
  // is one second beyond the skew, 4294967296 is 2^32, and 256 does not fit in a byte. A missing
  // or non-numeric exp counts as expired, while a non-numeric nbf is a claims problem.
  const std::vector<Case> cases = {
      {"none", "", TicketProblem::kMissing},
      {"garbage", "not.a.ticket", TicketProblem::kMalformed},
      {"two parts", "abc.def", TicketProblem::kMalformed},
      {"oversized", good + std::string(kMaxTicketBytes, 'A'), TicketProblem::kOversized},
      {"another key", SignedTicket(std::string(40, 'x'), JWT_ALG_HS256, TicketClaimsJson(5, 1001, 0, kNow + 60)),
       TicketProblem::kBadSignature},
      {"signature cut", good.substr(0, good.size() - 3), TicketProblem::kBadSignature},
      {"alg none", SignedTicket("", JWT_ALG_NONE, TicketClaimsJson(5, 1001, 1, kNow + 60)), TicketProblem::kAlgorithm},
      {"HS512 with our key", SignedTicket(kKey, JWT_ALG_HS512, TicketClaimsJson(5, 1001, 0, kNow + 60)),
       TicketProblem::kAlgorithm},
      {"RS256 header", test::WithRs256Header(good), TicketProblem::kAlgorithm},
      {"expired beyond the skew", SignedTicket(kKey, JWT_ALG_HS256, TicketClaimsJson(5, 1001, 0, kNow - 31)),
       TicketProblem::kExpired},
      {"not yet valid",
       SignedTicket(kKey, JWT_ALG_HS256, TicketClaimsJson(5, 1001, 0, kNow + 600, "\"nbf\":1800000100")),
       TicketProblem::kNotYetValid},
      {"no exp", SignedTicket(kKey, JWT_ALG_HS256, R"({"sub":"5","room":1001,"role":0,"aud":"dodori"})"),
       TicketProblem::kExpired},
      {"exp a string",
       SignedTicket(kKey, JWT_ALG_HS256, R"({"sub":"5","room":1001,"role":0,"aud":"dodori","exp":"1900000000"})"),
       TicketProblem::kExpired},
      {"other audience",
       SignedTicket(kKey, JWT_ALG_HS256, R"({"sub":"5","room":1001,"role":0,"aud":"mail","exp":1900000000})"),
       TicketProblem::kAudience},
      {"no audience", SignedTicket(kKey, JWT_ALG_HS256, R"({"sub":"5","room":1001,"role":0,"exp":1900000000})"),
       TicketProblem::kAudience},
      {"sub a number",
       SignedTicket(kKey, JWT_ALG_HS256, R"({"sub":5,"room":1001,"role":0,"aud":"dodori","exp":1900000000})"),
       TicketProblem::kClaims},
      {"sub past 32 bits",
       SignedTicket(kKey, JWT_ALG_HS256,
                    R"({"sub":"4294967296","room":1001,"role":0,"aud":"dodori","exp":1900000000})"),
       TicketProblem::kClaims},
      {"room 0", SignedTicket(kKey, JWT_ALG_HS256, TicketClaimsJson(5, 0, 0, 1900000000)), TicketProblem::kClaims},
      {"role 256", SignedTicket(kKey, JWT_ALG_HS256, TicketClaimsJson(5, 1001, 256, 1900000000)),
       TicketProblem::kClaims},
      {"no role", SignedTicket(kKey, JWT_ALG_HS256, R"({"sub":"5","room":1001,"aud":"dodori","exp":1900000000})"),
       TicketProblem::kClaims},
      // The library reads these as 0; the claims' own JSON decides.
      {"role as text",
       SignedTicket(kKey, JWT_ALG_HS256, R"({"sub":"5","room":1001,"role":"1","aud":"dodori","exp":1900000000})"),
       TicketProblem::kClaims},
      {"nbf as text",
       SignedTicket(kKey, JWT_ALG_HS256, TicketClaimsJson(5, 1001, 0, kNow + 600, "\"nbf\":\"1800000100\"")),
       TicketProblem::kClaims},
      {"iat a fraction", SignedTicket(kKey, JWT_ALG_HS256, TicketClaimsJson(5, 1001, 0, kNow + 600, "\"iat\":1.5")),
       TicketProblem::kClaims},
  };
  const TicketVerifier verifier(kKey);
  for (const Case& c : cases) {
    TicketClaims claims;
    // EXPECT lets the remaining rows run after a failure, and the label tells which row it was.
    EXPECT_EQ(verifier.Verify(c.ticket, kNow, &claims), c.problem) << c.what;
  }
}

// Adding the 30 seconds of skew to INT64_MAX would overflow a signed integer, which is undefined
// in C++, so the comparison has to avoid that sum.
TEST(AccessTicket, ExpiryAtTheEndOfTimeIsNoOverflow) {
  TicketClaims c;
  EXPECT_EQ(
      TicketVerifier(kKey).Verify(SignedTicket(kKey, JWT_ALG_HS256, TicketClaimsJson(5, 1001, 0, INT64_MAX)), kNow, &c),
      TicketProblem::kNone);
}

// Both edges are inclusive: an expiry of kNow - 30 and an nbf of kNow + 30 still pass. The table
// above holds the refused side, with kNow - 31 and kNow + 100.
TEST(AccessTicket, AllowsThirtySecondsOfClockSkew) {
  const TicketVerifier verifier(kKey);
  TicketClaims c;
  EXPECT_EQ(verifier.Verify(SignedTicket(kKey, JWT_ALG_HS256, TicketClaimsJson(5, 1001, 0, kNow - 30)), kNow, &c),
            TicketProblem::kNone);
  EXPECT_EQ(
      verifier.Verify(SignedTicket(kKey, JWT_ALG_HS256, TicketClaimsJson(5, 1001, 0, kNow + 60, "\"nbf\":1800000030")),
                      kNow, &c),
      TicketProblem::kNone);
}

TEST(AccessTicket, AudienceMayBeAnArrayAndNameIsCutToANickname) {
  const std::string long_name(40, '\x41');
  // One matching entry in the audience array is enough. The name is 30 one-byte letters and 11
  // three-byte characters, 30 + 33 = 63 bytes.
  const std::string t = SignedTicket(
      kKey, JWT_ALG_HS256,
      R"({"sub":"7","room":2,"role":2,"aud":["lms","dodori"],"exp":1900000000,"name":")" + std::string(30, 'a') +
          "\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d" + "\"}");
  TicketClaims c;
  ASSERT_EQ(TicketVerifier(kKey).Verify(t, kNow, &c), TicketProblem::kNone);
  EXPECT_EQ(c.role, 2);
  EXPECT_LE(c.name.size(), 63u);
  // A cut inside a character would leave one or two stray bytes and a remainder of 1 or 2.
  EXPECT_EQ(c.name.size() % 3, 0u);  // 30 ASCII bytes and whole three-byte characters
}

TEST(AccessTicket, KeyMustBeLongEnough) {
  // An empty answer means the key is acceptable, so the shortest allowed key is 32 bytes.
  EXPECT_FALSE(AccessKeyProblem(std::string(31, 'k')).empty());
  EXPECT_TRUE(AccessKeyProblem(std::string(32, 'k')).empty());
  EXPECT_EQ(RandomAccessKey().size(), 48u);
  EXPECT_NE(RandomAccessKey(), RandomAccessKey());
}

}  // namespace
}  // namespace dodori::servers
