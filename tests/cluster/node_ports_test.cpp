// The ports a node's rooms had, kept in NATS for the node's next run.
#include <gtest/gtest.h>

#include "cluster/NodePorts.h"
#include "support/NatsServerProcess.h"

namespace dodori::servers::cluster {
namespace {

// The whole text must be digits: signs, spaces and trailing letters are refused, though common
// number parsers let some of them pass. 99999999 must not wrap round into a valid port.
TEST(NodePortValue, ADecimalPortOrNothing) {
  EXPECT_EQ(DecodeNodePort("40001"), 40001);
  EXPECT_EQ(DecodeNodePort("1"), 1);
  EXPECT_EQ(DecodeNodePort("65535"), 65535);
  for (const char* bad : {"", "0", "65536", "99999999", "-1", "+1", " 1", "1 ", "40001x", "0x10"})
    EXPECT_EQ(DecodeNodePort(bad), std::nullopt) << bad;
}

TEST(NodePortsInNats, ANodeRunningAgainFindsItsOwnPortsOnly) {
  test::NatsServerProcess nats;
  ASSERT_TRUE(nats.Start()) << nats.LogPath();
  NatsBusOptions o;
  o.url = nats.url();
  std::string error;
  auto bus = NatsBus::Connect(o, &error);
  ASSERT_TRUE(bus) << error;
  {
    auto first_run = NodePorts::Open(*bus, "n1", &error);
    ASSERT_TRUE(first_run) << error;
    EXPECT_EQ(first_run->Last(1001), std::nullopt);
    first_run->Remember(1001, 40001);
    first_run->Remember(1002, 40002);
    first_run->Remember(1002, 40012);                    // the room moved
    auto other = NodePorts::Open(*bus, "n1.b", &error);  // a name that n1's keys start like
    ASSERT_TRUE(other) << error;
    other->Remember(1001, 50001);
    auto bucket = bus->Bucket(kNodePortsBucket);
    ASSERT_TRUE(bucket);
    // One unreadable value must not keep the next run from opening; only room 1003 then counts as
    // unknown.
    ASSERT_TRUE(bucket->Put(NodePortKey("n1", 1003), "not a port"));
    // The writes must have reached NATS before the next run reads them.
    ASSERT_TRUE(bus->Flush(std::chrono::seconds(2)));
  }
  // The first run's object is gone, so whatever is found here came from NATS.
  auto next_run = NodePorts::Open(*bus, "n1", &error);
  ASSERT_TRUE(next_run) << error;
  EXPECT_EQ(next_run->Last(1001), 40001);
  EXPECT_EQ(next_run->Last(1002), 40012);
  EXPECT_EQ(next_run->Last(1003), std::nullopt);
  // Room 1001 has a port under each name, 40001 for n1 and 50001 here, so mixed-up keys would
  // show.
  EXPECT_EQ(NodePorts::Open(*bus, "n1.b", &error)->Last(1001), 50001);
}

}  // namespace
}  // namespace dodori::servers::cluster
