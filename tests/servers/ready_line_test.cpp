// The servers' ready lines: what each endpoint prints, read back as printed, and
// every other line (a log line, a damaged or unknown ready line) read as none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReadyLine.h"

namespace dodori::servers {
namespace {

struct Printed {
  ReadyLine line;
  std::string text;
};

class ReadyLinePrinted : public testing::TestWithParam<Printed> {};

TEST_P(ReadyLinePrinted, IsReadBackAsPrinted) {
  const Printed& p = GetParam();
  EXPECT_EQ(p.line.Text(), p.text);
  EXPECT_EQ(ReadyLine::Parse(p.text), p.line);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadyLinePrinted,
    testing::Values(Printed{ReadyLine::Centre("127.0.0.1", 7000), "ready centre 127.0.0.1:7000"},
                    Printed{ReadyLine::Store("127.0.0.1", 7080), "ready store http://127.0.0.1:7080"},
                    Printed{ReadyLine::Stat("0.0.0.0", 65535), "ready stat http://0.0.0.0:65535"},
                    Printed{ReadyLine::Node("n1"), "ready node n1"},
                    Printed{ReadyLine::Node("load.b-2_x"), "ready node load.b-2_x"},
                    Printed{ReadyLine::Room(1001, "10.0.0.12", 50001), "ready room 1001 10.0.0.12:50001"},
                    Printed{ReadyLine::Room(4294967295u, "127.0.0.1", 1), "ready room 4294967295 127.0.0.1:1"},
                    Printed{ReadyLine::Raw("127.0.0.1", 40000), "ready raw 127.0.0.1:40000"}));

class ReadyLineRefused : public testing::TestWithParam<std::string> {};

TEST_P(ReadyLineRefused, IsNoReadyLine) { EXPECT_EQ(ReadyLine::Parse(GetParam()), std::nullopt) << GetParam(); }

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadyLineRefused,
    testing::Values("", "ready", "ready centre", "Ready centre 127.0.0.1:7000",
                    "dodori-server: room 1001: serving on port 50001", "ready lobby 127.0.0.1:7000",
                    // the endpoint
                    "ready centre 127.0.0.1", "ready centre 127.0.0.1:", "ready centre :7000",
                    "ready centre 127.0.0.1:0", "ready centre 127.0.0.1:65536", "ready centre 127.0.0.1:70x",
                    "ready centre 127.0.0.1:+7000", "ready centre 127.0.0.1:-1",
                    // the words
                    "ready centre 127.0.0.1:7000 more", "ready centre  127.0.0.1:7000", "ready centre 127.0.0.1:7000 ",
                    " ready centre 127.0.0.1:7000", "ready centre 127.0.0.1:7000\r",
                    // the HTTP ones' base address
                    "ready store 127.0.0.1:7080", "ready stat https://127.0.0.1:7090", "ready store http://",
                    // a node's name, a room's id
                    "ready node", "ready node n1 n2", "ready room 1001", "ready room 0 127.0.0.1:5000",
                    "ready room x 127.0.0.1:5000", "ready room -1 127.0.0.1:5000",
                    "ready room 4294967296 127.0.0.1:5000", "ready room 1001 127.0.0.1:5000 x"));

// A server's output as a reader meets it: a log line and another server's lines
// among its own; it is complete with the statistics service's line, not before.
TEST(ServerEndpoints, GathersTheThreeAmongOtherLines) {
  ServerEndpoints ready;
  const std::vector<std::string> before_stat{"dodori-server: room 1001: serving on port 50001",
                                             "ready centre 127.0.0.1:7000", "ready node n1",
                                             "ready room 1001 127.0.0.1:50001", "ready store http://127.0.0.1:7080"};
  for (const std::string& line : before_stat) EXPECT_FALSE(ready.Take(line)) << line;
  EXPECT_FALSE(ready.Complete());
  EXPECT_TRUE(ready.Take("ready stat http://127.0.0.1:7090"));
  ASSERT_TRUE(ready.Complete());
  EXPECT_EQ(ready.centre->port, 7000);
  EXPECT_EQ(ready.centre->Endpoint(), "127.0.0.1:7000");
  EXPECT_EQ(ready.store->Url(), "http://127.0.0.1:7080");
  EXPECT_EQ(ready.stat->Url(), "http://127.0.0.1:7090");
}

}  // namespace
}  // namespace dodori::servers
