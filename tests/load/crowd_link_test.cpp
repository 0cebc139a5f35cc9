/*
 * Checks the text forms that describe and report on a load crowd: its command line, status line,
 * start line and port counts. Command line, status and ports are encoded, decoded and compared
 * with what went in, while start lines are only parsed. Malformed text must give an empty
 * optional, and for a command line also a reason. The tests share no state and can run in any
 * order.
 */
#include "CrowdLink.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace dodori::load;

namespace {

// Puts a program name in front, as argv has one. The pointers borrow from args, which outlives the
// call.
std::optional<CrowdArgs> Parse(const std::vector<std::string>& args, std::string* why) {
  std::vector<const char*> argv{"dodori-load-crowd"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return ParseCrowdArgs(int(argv.size()), argv.data(), why);
}

}  // namespace

// The numbers all differ, so two fields swapped on the way out or back would show.
TEST(CrowdLink, ACommandLineParsesBackToWhatMadeIt) {
  CrowdArgs a;
  a.port = 7000;
  a.room = 900123;
  a.capacity = 20008;
  a.first = 200;
  a.count = 4950;
  a.total = 20001;
  a.rate = 10;
  a.seconds = 60;
  a.threads = 3;
  a.join_rate = 250;
  a.join_window = 125;
  a.nice = 5;
  for (bool raw : {false, true}) {
    a.raw = raw;
    std::string why;
    const auto back = Parse(CrowdCommandLine(a), &why);
    ASSERT_TRUE(back.has_value()) << why;
    EXPECT_EQ(back->raw, raw);
    EXPECT_EQ(back->port, 7000);
    EXPECT_EQ(back->room, raw ? 0u : 900123u);  // a raw crowd looks nothing up
    EXPECT_EQ(back->capacity, 20008u);
    EXPECT_EQ(back->first, 200u);
    EXPECT_EQ(back->count, 4950u);
    EXPECT_EQ(back->total, 20001u);
    EXPECT_EQ(back->rate, 10);
    EXPECT_EQ(back->seconds, 60);
    EXPECT_EQ(back->threads, 3u);
    EXPECT_EQ(back->join_rate, 250);
    EXPECT_EQ(back->join_window, 125u);
    EXPECT_EQ(back->nice, 5);
  }
}

// The base has no server to join. From "viewers past the class" on, each case names one with --raw
// 7000, so the refusal has to come from what follows: there, first 11 plus count 10 makes 21, past
// the total of 20.
TEST(CrowdLink, RefusesCommandLinesThatCannotMakeACrowd) {
  const std::vector<std::string> base{"--count", "10", "--total", "20", "--rate", "5", "--seconds", "3"};
  struct Case {
    const char* name;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"no server to join", {}},
      {"centre without a room", {"--centre", "7000"}},
      {"port zero", {"--raw", "0"}},
      {"viewers past the class", {"--raw", "7000", "--first", "11"}},
      {"a value missing", {"--raw", "7000", "--threads"}},
      {"not a number", {"--raw", "7000", "--threads", "4x"}},
      {"too many threads", {"--raw", "7000", "--threads", "65"}},
      {"an unknown argument", {"--raw", "7000", "--loud", "1"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::string why;
    EXPECT_FALSE(Parse(args, &why).has_value()) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(CrowdLink, StatusLinesRoundTripAndMalformedOnesAreRefused) {
  // 19800 viewers times 600 messages give the 11'880'000 delivered, and the last delivery time
  // needs more than 32 bits.
  CrowdStatus s{19800, 1, 2, 600, 11'880'000, 42, 1234567890123, true};
  const auto back = DecodeStatus(EncodeStatus(s));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->joined, 19800u);
  EXPECT_EQ(back->failed, 1u);
  EXPECT_EQ(back->lost, 2u);
  EXPECT_EQ(back->sent, 600u);
  EXPECT_EQ(back->delivered, 11'880'000u);
  EXPECT_EQ(back->events, 42u);
  EXPECT_EQ(back->last_delivery_ns, 1234567890123);
  EXPECT_TRUE(back->sending_over);
  // The keys have a fixed order and none may be left out: a line without "over", or with "failed"
  // before "joined", is refused. So are a flag other than 0 or 1 and a negative count.
  for (const char* line : {"", "status", "status joined 1", "failed 3 full",
                           "status joined 1 failed 0 lost 0 sent 0 delivered 0 events 0 last 0",
                           "status joined 1 failed 0 lost 0 sent 0 delivered 0 events 0 last 0 over 2",
                           "status failed 0 joined 1 lost 0 sent 0 delivered 0 events 0 last 0 over 0",
                           "status joined -1 failed 0 lost 0 sent 0 delivered 0 events 0 last 0 over 0"})
    EXPECT_FALSE(DecodeStatus(line).has_value()) << line;
}

TEST(CrowdLink, StartLines) {
  // The number must be above zero and run to the end of the line, so "12x" is not read as 12.
  EXPECT_EQ(ParseStart("start 123456789"), 123456789);
  for (const char* line : {"start", "start ", "start 0", "start -5", "start 12x", "begin 5"})
    EXPECT_FALSE(ParseStart(line).has_value()) << line;
}

TEST(CrowdLink, PortLines) {
  const std::map<uint16_t, uint64_t> ports{{40001, 5000}, {40002, 4999}};
  EXPECT_EQ(DecodePorts(EncodePorts(ports)), ports);
  // The bare word is a valid line for no ports at all, unlike an entry with a missing or
  // unreadable half.
  EXPECT_EQ(DecodePorts("ports"), (std::map<uint16_t, uint64_t>{}));
  // 0 and 65536 lie just outside the port range on either side.
  for (const char* line : {"port 1:2", "ports 0:5", "ports 65536:1", "ports 7000", "ports 7000:x", "ports :3"})
    EXPECT_FALSE(DecodePorts(line).has_value()) << line;
}
