// The statistics service of a school that sets an access key: the question
// types stay open, while creating a question and reading a roll call need the
// ticket of someone who runs that class. Refusals are the service's JSON error
// with status 401, and leave nothing stored.
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include <mutex>
#include <optional>
#include <sstream>

#include "AccessTicket.h"
#include "LocalServers.h"
#include "support/Tickets.h"

namespace dodori::servers {
namespace {

// Signs the good tickets and is given to the server as its access key, so both sides must use this
// one constant.
const std::string kAccessKey = "stat-test-access-key-0123456789abcdefghij";

// Room 1001's live id is its own; room 3003 broadcasts as live 777.
constexpr uint32_t kRoom = 1001, kOtherRoom = 2002, kRenamedRoom = 3003, kRenamedLive = 777;

// The default expiry is worked out at each call, an hour from that moment. What goes in extra is
// one more claim as JSON text, such as "nbf":123, without braces.
std::string Ticket(uint32_t user, uint32_t room, int role, int64_t exp = test::Now() + 3600,
                   const std::string& extra = "") {
  return test::SignedTicket(kAccessKey, JWT_ALG_HS256, test::TicketClaimsJson(user, room, role, exp, extra));
}

// Question type 23 is what the kind test later reads back; the creator in the body is fixed at 1,
// whoever's ticket goes with the request.
std::string Question(uint32_t live) {
  return R"({"live_id":)" + std::to_string(live) + R"(,"creator":1,"qst_type_id":23,"qst_content":""})";
}

struct Reply {
  // Stays -1 when no HTTP answer came at all, which sets a lost connection apart from a refusal.
  int status = -1;
  std::optional<int> result;  // nullopt: no object with an integer "result"
  std::string msg;
  std::string data;  // "data" as JSON text
  std::string www_authenticate;
};

// Flattens an answer into plain fields and gives up quietly: a body that is not the expected JSON
// leaves result empty but keeps the status and the header, so a test can still report them.
Reply Read(const httplib::Result& res) {
  Reply r;
  if (!res) return r;
  r.status = res->status;
  r.www_authenticate = res->get_header_value("WWW-Authenticate");
  rapidjson::Document doc;
  doc.Parse(res->body.c_str());
  // The order of these checks matters. rapidjson asserts when HasMember is called on something
  // that is not an object, so IsObject has to come first, and likewise HasMember before the index.
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("result") || !doc["result"].IsInt()) return r;
  r.result = doc["result"].GetInt();
  if (doc.HasMember("msg") && doc["msg"].IsString()) r.msg = doc["msg"].GetString();
  if (doc.HasMember("data")) {
    const rapidjson::Value& data = doc["data"];
    if (data.IsInt()) {
      r.data = std::to_string(data.GetInt());
    } else if (data.IsObject() && data.HasMember("qst_type_id") && data.HasMember("main_id") &&
               data.HasMember("choice_num")) {
      // Gives one comparable string, for example "23 of 2, 4 options" for qst_type_id 23, main_id
      // 2 and choice_num 4.
      r.data = std::to_string(data["qst_type_id"].GetInt()) + " of " + std::to_string(data["main_id"].GetInt()) + ", " +
               std::to_string(data["choice_num"].GetInt()) + " options";
    } else {
      // Data of another shape gets a fixed text, so it differs from the empty string that stands
      // for no data.
      r.data = "(not a number)";
    }
  }
  return r;
}

class StatTicketsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ServerOptions o = LocalDefaults();
    // With the centre and the store switched off, the requests below concern the statistics
    // service alone.
    o.run_centre = false;
    o.run_store = false;
    o.access_key = kAccessKey;
    // The log can be called from a thread other than the test's, so lines are added under the same
    // mutex LogLines takes.
    o.log = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
    for (const uint32_t id : {kOtherRoom, kRenamedRoom}) {
      RoomConfig room;
      room.id = id;
      // Just this room gets a live id that differs from its room id, so a mix-up of the two shows
      // up in the cases that use 777.
      if (id == kRenamedRoom) room.live_id = kRenamedLive;
      o.rooms.push_back(room);
    }
    std::string error;
    ASSERT_TRUE(servers_.Start(o, &error)) << error;
  }
  // Makes a new client for each request, so no connection or header carries over from one case to
  // the next. The port is known once Start has succeeded.
  httplib::Client Client() { return httplib::Client("127.0.0.1", servers_.stat_port()); }
  // nullopt sends no Authorization header at all, which is a different case from a header holding
  // "Bearer " and no ticket.
  static httplib::Headers Auth(const std::optional<std::string>& authorization) {
    if (!authorization) return {};
    return {{"Authorization", *authorization}};
  }
  Reply Create(const std::optional<std::string>& authorization, uint32_t live) {
    return Read(Client().Post("/statistic/qst/CreateQst", Auth(authorization), Question(live), "application/json"));
  }
  Reply RollCall(const std::optional<std::string>& authorization, uint32_t live) {
    return Read(Client().Get(("/statistic/statistic/GetLiveRollCall?liveId=" + std::to_string(live)).c_str(),
                             Auth(authorization)));
  }
  Reply Kind(const std::optional<std::string>& authorization, const std::string& id) {
    return Read(Client().Get(("/statistic/qst/GetQst?id=" + id).c_str(), Auth(authorization)));
  }
  std::vector<std::string> LogLines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // Members are destroyed in reverse order, so servers_ must stay last: it goes first, while the
  // mutex and the lines its log callback writes to still exist.
  std::mutex mutex_;
  std::vector<std::string> lines_;
  LocalServers servers_;
};

TEST_F(StatTicketsTest, RefusedTicketsGetTheJsonErrorWith401) {
  const std::string anchor = Ticket(1, kRoom, 1);
  const int64_t now = test::Now();
  struct Case {
    const char* what;
    std::optional<std::string> authorization;
    uint32_t live;
  };
  // Most rows spoil one thing in an otherwise good ticket. The not-yet-valid one expires in an
  // hour but starts 600 seconds from now, so nothing but nbf can refuse it; the expired one is 31
  // seconds past its end. In the last rows the ticket is genuine and the role or the live id does
  // not fit.
  const std::vector<Case> cases = {
      {"none", std::nullopt, kRoom},
      {"empty bearer", "Bearer ", kRoom},
      {"bad signature",
       "Bearer " +
           test::SignedTicket(std::string(40, 'x'), JWT_ALG_HS256, test::TicketClaimsJson(1, kRoom, 1, now + 60)),
       kRoom},
      {"alg none", "Bearer " + test::SignedTicket("", JWT_ALG_NONE, test::TicketClaimsJson(1, kRoom, 1, now + 60)),
       kRoom},
      {"HS512",
       "Bearer " + test::SignedTicket(kAccessKey, JWT_ALG_HS512, test::TicketClaimsJson(1, kRoom, 1, now + 60)), kRoom},
      {"RS256 header", "Bearer " + test::WithRs256Header(anchor), kRoom},
      {"expired", "Bearer " + Ticket(1, kRoom, 1, now - 31), kRoom},
      {"not yet valid", "Bearer " + Ticket(1, kRoom, 1, now + 3600, "\"nbf\":" + std::to_string(now + 600)), kRoom},
      {"garbage", "Bearer not.a.ticket", kRoom},
      {"oversized", "Bearer " + anchor + std::string(kMaxTicketBytes, 'A'), kRoom},
      {"viewer", "Bearer " + Ticket(100, kRoom, 0), kRoom},
      {"another room's live id", "Bearer " + anchor, kOtherRoom},
      {"no such live id", "Bearer " + anchor, 424242},
      {"the live id of another room", "Bearer " + Ticket(30, kRenamedRoom, 1), kRoom},
  };
  for (const Case& c : cases) {
    for (const bool create : {true, false}) {
      const Reply r = create ? Create(c.authorization, c.live) : RollCall(c.authorization, c.live);
      const std::string what = std::string(c.what) + (create ? " CreateQst" : " roll call");
      EXPECT_EQ(r.status, 401) << what;
      // Asserted, not expected, because the next line dereferences the optional.
      ASSERT_TRUE(r.result) << what;
      EXPECT_NE(*r.result, 0) << what;
      EXPECT_FALSE(r.msg.empty()) << what;
      EXPECT_EQ(r.www_authenticate, "Bearer") << what;
    }
  }
  // Not one refused request stored a question: the first one allowed is number 1.
  const Reply first = Create("Bearer " + anchor, kRoom);
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(first.data, "1");
  for (const Case& c : cases) {
    if (!c.authorization) continue;
    // Checks that no piece of a ticket reached the log. An empty piece would be found in every
    // line, so TicketParts must not return one, even for the empty bearer.
    for (const std::string& part : test::TicketParts(*c.authorization))
      for (const std::string& line : LogLines())
        EXPECT_EQ(line.find(part), std::string::npos) << c.what << ": " << line;
  }
}

// A refused CreateQst is answered from its header, before a body past the limit is read.
TEST_F(StatTicketsTest, QuestionWithoutTicketIsRefusedBeforeItsBody) {
  const std::string big =
      R"({"live_id":1001,"creator":1,"qst_type_id":23,"qst_content":")" + std::string(100000, 'x') + "\"}";
  const Reply r = Read(Client().Post("/statistic/qst/CreateQst", big, "application/json"));
  EXPECT_EQ(r.status, 401);
  // A missing result is counted as 0 and so fails here, instead of passing as a code that differs
  // from 0.
  EXPECT_NE(r.result.value_or(0), 0);
}

TEST_F(StatTicketsTest, ThoseWhoRunTheClassCreateQuestionsAndCallTheRoll) {
  struct Case {
    const char* what;
    std::string authorization;
    uint32_t live;
  };
  // The live id has to be the one the ticket's room broadcasts as: room 3003 is asked for as 777.
  // The scheme word is matched without regard to case.
  const std::vector<Case> cases = {
      {"anchor", "Bearer " + Ticket(1, kRoom, 1), kRoom},
      {"another managing role", "Bearer " + Ticket(5, kRoom, 2), kRoom},
      {"room with a live id of its own", "Bearer " + Ticket(30, kRenamedRoom, 1), kRenamedLive},
      {"scheme in capitals", "BEARER " + Ticket(1, kRoom, 1), kRoom},
  };
  for (const Case& c : cases) {
    const std::string& authorization = c.authorization;
    const Reply created = Create(authorization, c.live);
    EXPECT_EQ(created.status, 200) << c.what;
    EXPECT_EQ(created.result, 0) << c.what << ": " << created.msg;
    const Reply roll = RollCall(authorization, c.live);
    EXPECT_EQ(roll.status, 200) << c.what;
    EXPECT_EQ(roll.result, 0) << c.what << ": " << roll.msg;
  }
  // The question types stay open to everyone.
  const Reply types = Read(Client().Get("/statistic/qst/GetQstTypeList"));
  EXPECT_EQ(types.status, 200);
  EXPECT_EQ(types.result, 0);
}

// A pupil's card needs the kind of question it answers: any member of the class
// may read it, while a ticket for another class finds no such question.
TEST_F(StatTicketsTest, MembersOfTheClassReadTheKindOfItsQuestion) {
  const Reply created = Create("Bearer " + Ticket(1, kRoom, 1), kRoom);
  ASSERT_EQ(created.result, 0) << created.msg;
  // The id stays text, as Read made it, since it goes straight into the query string.
  const std::string id = created.data;
  struct Case {
    const char* what;
    std::optional<std::string> authorization;
    std::string id;
    int status;
    int result;
    std::string data;
  };
  // A question of another class gets the same answer as a missing one, status 200 with result 4,
  // so the asker cannot tell the two apart. An id that is malformed, zero or too large is a 400
  // with result 1; 4294967296 is one past 32 bits and would turn into 0 if cut down.
  const std::vector<Case> cases = {
      {"pupil", "Bearer " + Ticket(100, kRoom, 0), id, 200, 0, "23 of 2, 4 options"},
      {"anchor", "Bearer " + Ticket(1, kRoom, 1), id, 200, 0, "23 of 2, 4 options"},
      {"pupil of another class", "Bearer " + Ticket(100, kOtherRoom, 0), id, 200, 4, ""},
      {"no such question", "Bearer " + Ticket(100, kRoom, 0), "999", 200, 4, ""},
      {"not a number", "Bearer " + Ticket(100, kRoom, 0), "2x", 400, 1, ""},
      {"zero", "Bearer " + Ticket(100, kRoom, 0), "0", 400, 1, ""},
      {"past 32 bits", "Bearer " + Ticket(100, kRoom, 0), "4294967296", 400, 1, ""},
      {"no ticket", std::nullopt, id, 401, -1, ""},
      {"expired", "Bearer " + Ticket(100, kRoom, 0, test::Now() - 31), id, 401, -1, ""},
  };
  for (const Case& c : cases) {
    const Reply r = Kind(c.authorization, c.id);
    EXPECT_EQ(r.status, c.status) << c.what;
    ASSERT_TRUE(r.result) << c.what;
    // A negative result in the table means that some nonzero code is expected, whichever it is.
    if (c.result >= 0) {
      EXPECT_EQ(*r.result, c.result) << c.what << ": " << r.msg;
    } else {
      EXPECT_NE(*r.result, 0) << c.what;
    }
    EXPECT_EQ(r.data, c.data) << c.what;
    if (c.result != 0) {
      EXPECT_FALSE(r.msg.empty()) << c.what;
    }
  }
  // This request carries no ticket and still gets 405 rather than 401, so the method is judged
  // before the ticket.
  EXPECT_EQ(Read(Client().Post(("/statistic/qst/GetQst?id=" + id).c_str(), "", "text/plain")).status, 405);
}

}  // namespace
}  // namespace dodori::servers
