// The nodes' load reports as they travel on NATS: what a node writes reads
// back the same, and anything else is refused whole.
#include <gtest/gtest.h>

#include "cluster/LoadReport.h"
#include "cluster/LoadReporter.h"
#include "cluster/RoomOpening.h"

namespace dodori::servers::cluster {
namespace {

// The values sit on the edges of the format: the largest 32-bit room id, the largest port, and a
// room with 0 members and a single slot. All of them must survive encoding and decoding.
TEST(LoadReportCodec, ARoundTripKeepsEveryField) {
  const NodeLoadReport report{
      "node-1.a_b", "192.168.1.20", 4242, {{1001, 40001, 120, 5000}, {4294967295u, 65535, 0, 1}}};
  EXPECT_EQ(DecodeLoadReport(EncodeLoadReport(report)), report);
  // A report without rooms is valid and must not be taken for a broken one: a node that is leaving
  // sends it.
  const NodeLoadReport leaving{"n2", "127.0.0.1", 1, {}};
  EXPECT_EQ(DecodeLoadReport(EncodeLoadReport(leaving)), leaving);
}

// Puts room objects into an otherwise valid report, so that only the rooms can be the reason for a
// refusal.
std::string WithRooms(const std::string& rooms) {
  return R"({"node":"n1","address":"10.0.0.1","pid":7,"rooms":[)" + rooms + "]}";
}

// Every payload must come back as nullopt, never as a report with the bad part dropped.
TEST(LoadReportCodec, RefusesWhatBreaksTheFormat) {
  const std::string room = R"({"id":1,"port":40001,"members":2,"capacity":10})";
  // One room more than the limit, with ids counting up from 1, so the rule against a room listed
  // twice cannot be what refuses it.
  std::string many;
  for (size_t i = 1; i <= kMaxReportRooms + 1; ++i)
    many += std::string(i > 1 ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"port":1,"members":0,"capacity":1})";
  struct Case {
    const char* what;
    std::string payload;
  };
  // The NUL case holds a JSON escape, so the decoded address is a valid one followed by a NUL and
  // more text; a check that stops at the NUL would accept it. The "too long" case is valid JSON
  // with spaces after it, so only its length is against it.
  for (const Case& c : std::vector<Case>{
           {"not JSON", "node n1"},
           {"not an object", "[1,2]"},
           {"no rooms", R"({"node":"n1","address":"10.0.0.1","pid":7})"},
           {"rooms not a list", R"({"node":"n1","address":"10.0.0.1","pid":7,"rooms":{}})"},
           {"empty name", R"({"node":"","address":"10.0.0.1","pid":7,"rooms":[]})"},
           {"name with a space", R"({"node":"n 1","address":"10.0.0.1","pid":7,"rooms":[]})"},
           {"name with a subject's wildcard", R"({"node":"n.*","address":"10.0.0.1","pid":7,"rooms":[]})"},
           {"name too long", R"({"node":")" + std::string(64, 'n') + R"(","address":"10.0.0.1","pid":7,"rooms":[]})"},
           {"address not IPv4", R"({"node":"n1","address":"localhost","pid":7,"rooms":[]})"},
           {"address with a NUL", std::string(R"({"node":"n1","address":"10.0.0.1\u0000x","pid":7,"rooms":[]})")},
           {"pid negative", R"({"node":"n1","address":"10.0.0.1","pid":-7,"rooms":[]})"},
           {"pid a text", R"({"node":"n1","address":"10.0.0.1","pid":"7","rooms":[]})"},
           {"room id 0", WithRooms(R"({"id":0,"port":40001,"members":2,"capacity":10})")},
           {"room id past 32 bits", WithRooms(R"({"id":4294967296,"port":40001,"members":2,"capacity":10})")},
           {"port 0", WithRooms(R"({"id":1,"port":0,"members":2,"capacity":10})")},
           {"port past 16 bits", WithRooms(R"({"id":1,"port":65536,"members":2,"capacity":10})")},
           {"more members than slots", WithRooms(R"({"id":1,"port":40001,"members":11,"capacity":10})")},
           {"capacity 0", WithRooms(R"({"id":1,"port":40001,"members":0,"capacity":0})")},
           {"members a fraction", WithRooms(R"({"id":1,"port":40001,"members":1.5,"capacity":10})")},
           {"a room missing its port", WithRooms(R"({"id":1,"members":2,"capacity":10})")},
           {"a room twice", WithRooms(room + "," + room)},
           {"too many rooms", WithRooms(many)},
           {"too long", WithRooms(room) + std::string(kMaxReportBytes, ' ')},
           {"deep nesting", std::string(100000, '[')},
       }) {
    EXPECT_EQ(DecodeLoadReport(c.payload), std::nullopt) << c.what;
  }
  // Without this check, a decoder that refuses everything would pass the loop above.
  EXPECT_NE(DecodeLoadReport(WithRooms(room)), std::nullopt) << "the well-formed base of the cases";
}

TEST(LoadReporterBuild, AReportANodeBuildsIsOneACentreTakes) {
  const NodeIdentity me{"n1", "10.0.0.1", 7};
  std::vector<RoomLoad> rooms;
  // Ten rooms over the limit and in falling order, so keeping the first entries as they come would
  // keep the wrong rooms.
  for (uint32_t id = uint32_t(kMaxReportRooms) + 10; id >= 1; --id) rooms.push_back({id, 40000, 3, 100});
  rooms.push_back({5, 40005, 9, 100});    // a room twice
  rooms.push_back({1, 40001, 250, 200});  // more connections than slots, for a moment
  const NodeLoadReport report = LoadReporter::Build(me, rooms);
  ASSERT_EQ(report.rooms.size(), kMaxReportRooms);
  EXPECT_EQ(report.rooms.front().room_id, 1u) << "the first rooms by id are kept";
  EXPECT_EQ(report.rooms.back().room_id, uint32_t(kMaxReportRooms));
  // The decoder refuses more members than slots, so 250 of 200 may not go out as counted.
  EXPECT_LE(report.rooms.front().members, report.rooms.front().capacity);
  EXPECT_EQ(DecodeLoadReport(EncodeLoadReport(report)), report);
}

TEST(OpenRequestCodec, TheRoomOrNothing) {
  // The largest id shows that neither direction narrows it to a signed number.
  EXPECT_EQ(DecodeOpenRequest(EncodeOpenRequest(4294967295u)), 4294967295u);
  // The last text is a valid request behind 300 spaces, which JSON allows, so it is refused for
  // its length.
  for (const std::string& bad :
       std::vector<std::string>{"", "{}", "{\"room\":0}", "{\"room\":-1}", "{\"room\":4294967296}", "{\"room\":\"7\"}",
                                "[7]", "{\"room\":7", std::string(300, ' ') + "{\"room\":7}"})
    EXPECT_EQ(DecodeOpenRequest(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace dodori::servers::cluster
