// A node's name: one rule for the command line, the load reports and the presences.
#include <gtest/gtest.h>

#include <string>

#include "cluster/LoadReport.h"
#include "cluster/NodeName.h"
#include "cluster/RoomState.h"

namespace dodori::servers::cluster {
namespace {

TEST(NodeName, OneRuleWhereverANameComesIn) {
  struct Case {
    std::string name;
    bool valid;
  };
  for (const Case& c : std::vector<Case>{
           {"n1", true},
           {"node-1.a_b", true},
           {"Z", true},
           {std::string(63, 'n'), true},
           {"", false},
           {std::string(64, 'n'), false},
           {"n 1", false},
           {"n.*", false},
           {"n>", false},
           {"n/1", false},
           {"n\t1", false},
           {"n\xc3\xa9", false},  // a letter, but not ASCII
           // Dots that would leave an empty token in the node's keys in NATS.
           {".n1", false},
           {"n1.", false},
           {"n..1", false},
           {".", false},
           {std::string("n\0", 2), false},
       }) {
    EXPECT_EQ(ValidNodeName(c.name), c.valid) << c.name;
    const NodeLoadReport report{c.name, "10.0.0.1", 7, {{1001, 40001, 1, 10}}};
    EXPECT_EQ(DecodeLoadReport(EncodeLoadReport(report)).has_value(), c.valid) << "report from " << c.name;
    const Presence p{1001, 100, c.name, "run", 5, "学生", 0, 1700000000};
    EXPECT_EQ(DecodePresence(PresenceKey(1001, 100), EncodePresence(p)).has_value(), c.valid)
        << "presence on " << c.name;
  }
}

}  // namespace
}  // namespace dodori::servers::cluster
