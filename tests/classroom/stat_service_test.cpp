// The reference statistics service over HTTP: its three endpoints, and JSON
// errors for every request it cannot serve.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <sstream>

#include "Config.h"
#include "LocalServers.h"
#include "StatService.h"

using namespace dodori;

namespace {

namespace srv = dodori::servers;

// `status` stays 0 when no HTTP response arrived, so a failed transfer shows up as a wrong status
// in the tests that compare it.
struct Answer {
  long status = 0;
  std::string body;
};

// libcurl may call this several times for one body and passes bytes without a terminating NUL,
// hence the append with a length. Returning any other number than the bytes received would make it
// abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Sends one request on a handle of its own and blocks until the reply is in or 8 seconds have
// passed. The result of the transfer is not returned separately; callers judge by `status` and
// `body`.
Answer Fetch(uint16_t port, const std::string& method, const std::string& path, const std::string& body = "") {
  Answer a;
  CURL* easy = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // This changes only the method word of the request. The body of a POST comes from the two
  // options below.
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "POST") {
    // libcurl keeps the pointer and does not copy the bytes, so `body` has to live until
    // curl_easy_perform returns. The options are variadic and the size is read as a long, hence
    // the cast.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(body.size()));
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &a.body);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 8000L);
  curl_easy_perform(easy);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &a.status);
  curl_easy_cleanup(easy);
  return a;
}

// "result" of a reply; nullopt when the reply is no object with an integer "result".
std::optional<int> Result(const std::string& body) {
  rapidjson::Document doc;
  doc.Parse(body.c_str());
  // The order matters: RapidJSON asserts when HasMember is called on something other than an
  // object, or when a missing member is read. IsInt also refuses "0" as a string and numbers
  // outside 32 bits.
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("result") || !doc["result"].IsInt()) return std::nullopt;
  return doc["result"].GetInt();
}

// Each test gets servers of its own, so question ids and roll calls do not carry over from one
// test to the next.
class StatServiceTest : public testing::Test {
protected:
  void SetUp() override {
    srv::ServerOptions o = srv::LocalDefaults();
    o.log = [](const std::string&) {};
    o.run_store = false;
    // A room whose id and live id differ, so that a lookup by the wrong one of the two cannot pass
    // unnoticed.
    srv::RoomConfig renamed;
    renamed.id = 3003;
    renamed.anchor = 30;
    renamed.live_id = 777;
    o.rooms.push_back(renamed);
    std::string error;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test sends requests to
    // port 0.
    ASSERT_TRUE(servers_.Start(o, &error)) << error;
    port_ = servers_.stat_port();
  }
  srv::LocalServers servers_;
  uint16_t port_ = 0;
};

TEST_F(StatServiceTest, ListsTheFourMainTypesWithTheirSubTypes) {
  const Answer a = Fetch(port_, "GET", "/statistic/qst/GetQstTypeList");
  EXPECT_EQ(a.status, 200);
  rapidjson::Document doc;
  doc.Parse(a.body.c_str());
  ASSERT_TRUE(doc.IsObject()) << a.body;
  EXPECT_EQ(doc["result"].GetInt(), 0);
  const auto& data = doc["data"];
  // Fatal, because the loop below indexes up to element 3.
  ASSERT_EQ(data.Size(), 4u);
  const char* names[] = {"判断题", "单选题", "多选题", "填空题"};
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_STREQ(data[i]["type_name"].GetString(), names[i]);
    ASSERT_GT(data[i]["sub_type"].Size(), 0u);
    for (const auto& sub : data[i]["sub_type"].GetArray()) {
      // Each sub-type names the type it is nested in, so a client that flattens the lists can
      // still find the way back.
      EXPECT_EQ(sub["main_id"].GetInt(), data[i]["type_id"].GetInt());
      EXPECT_TRUE(sub["choice_num"].IsInt());
    }
  }
}

// The same body is sent twice on purpose: equal questions are not merged, each gets a positive id
// of its own.
TEST_F(StatServiceTest, CreatedQuestionsGetIdsOfTheirOwn) {
  const std::string body = R"({"live_id":1001,"creator":1,"qst_type_id":23,"qst_content":""})";
  const Answer first = Fetch(port_, "POST", "/statistic/qst/CreateQst", body);
  const Answer second = Fetch(port_, "POST", "/statistic/qst/CreateQst", body);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(Result(first.body), 0) << first.body;
  rapidjson::Document a, b;
  a.Parse(first.body.c_str());
  b.Parse(second.body.c_str());
  // GetInt asserts on anything that is not an integer, so the kinds are checked before the values.
  ASSERT_TRUE(a["data"].IsInt() && b["data"].IsInt());
  EXPECT_GT(a["data"].GetInt(), 0);
  EXPECT_NE(a["data"].GetInt(), b["data"].GetInt());
}

TEST_F(StatServiceTest, RequestsItCannotServeGetAJsonError) {
  // Well-formed and with a known question type, so its size is the only reason left to refuse it.
  const std::string big =
      R"({"live_id":1,"creator":1,"qst_type_id":23,"qst_content":")" + std::string(100000, 'x') + "\"}";
  // Besides the status, each reply must be a JSON object with a non-zero "result". The value
  // 4294967296 is 2^32 and must be refused rather than wrapped to 0, and 12ab must not be read as
  // 12. The 100000 brackets expect 413 and not 400: the size decides before the syntax. A known
  // path with the wrong method is 405, an unknown path 404.
  const struct {
    const char* method;
    const char* path;
    std::string body;
    long status;
  } cases[] = {
      {"POST", "/statistic/qst/CreateQst", "not json", 400},
      {"POST", "/statistic/qst/CreateQst", "[1]", 400},
      {"POST", "/statistic/qst/CreateQst", R"({"creator":1,"qst_type_id":23,"qst_content":""})", 400},
      {"POST", "/statistic/qst/CreateQst", R"({"live_id":"1","creator":1,"qst_type_id":23,"qst_content":""})", 400},
      {"POST", "/statistic/qst/CreateQst", R"({"live_id":1,"creator":1,"qst_type_id":23,"qst_content":5})", 400},
      {"POST", "/statistic/qst/CreateQst", R"({"live_id":1,"creator":1,"qst_type_id":99,"qst_content":""})", 400},
      {"POST", "/statistic/qst/CreateQst", R"({"live_id":4294967296,"creator":1,"qst_type_id":23,"qst_content":""})",
       400},
      {"POST", "/statistic/qst/CreateQst", std::string(100000, '['), 413},
      {"POST", "/statistic/qst/CreateQst", big, 413},
      {"GET", "/statistic/qst/CreateQst", "", 405},
      {"POST", "/statistic/qst/GetQstTypeList", "{}", 405},
      {"GET", "/statistic/statistic/GetLiveRollCall", "", 400},
      {"GET", "/statistic/statistic/GetLiveRollCall?liveId=-1", "", 400},
      {"GET", "/statistic/statistic/GetLiveRollCall?liveId=4294967296", "", 400},
      {"GET", "/statistic/statistic/GetLiveRollCall?liveId=12ab", "", 400},
      {"GET", "/nothing/here", "", 404},
      {"GET", "/statistic/qst/GetQstTypeList/extra", "", 404},
  };
  for (const auto& c : cases) {
    const Answer a = Fetch(port_, c.method, c.path, c.body);
    // Cut to 60 bytes because two of the bodies are around 100000 long.
    const std::string what = std::string(c.method) + " " + c.path + " " + c.body.substr(0, 60);
    EXPECT_EQ(a.status, c.status) << what;
    const std::optional<int> result = Result(a.body);
    // Fatal, since the next check dereferences `result`.
    ASSERT_TRUE(result) << what << ": " << a.body;
    EXPECT_NE(*result, 0) << what;
  }
  // Still serving.
  EXPECT_EQ(Result(Fetch(port_, "GET", "/statistic/qst/GetQstTypeList").body), 0);
}

TEST_F(StatServiceTest, RollCallOfARoomByItsLiveId) {
  rapidjson::Document doc;
  // Room 3003 is configured with live id 777; its own id is no live id.
  const Answer known = Fetch(port_, "GET", "/statistic/statistic/GetLiveRollCall?liveId=777");
  doc.Parse(known.body.c_str());
  // Has to pass before "data" is read as a string below.
  ASSERT_EQ(Result(known.body), 0) << known.body;
  EXPECT_NE(std::string(doc["data"].GetString()).find("直播 777"), std::string::npos);
  // No room has live id 5. The refusal carries result 3 and a message that repeats the number
  // asked for.
  const Answer unknown = Fetch(port_, "GET", "/statistic/statistic/GetLiveRollCall?liveId=5");
  doc.Parse(unknown.body.c_str());
  EXPECT_EQ(Result(unknown.body), 3);
  ASSERT_TRUE(doc["msg"].IsString());
  EXPECT_NE(std::string(doc["msg"].GetString()).find("5"), std::string::npos);
}

// The config is parsed on top of LocalDefaults, yet the list then holds 2 types and not the
// defaults plus 2: naming any question type drops the built-in ones. The spaces around 82 and its
// name are there to be trimmed.
TEST(StatServiceConfig, QuestionTypesFromTheConfigReplaceTheDefaults) {
  std::istringstream config(
      "[qst_type 7]\nname = 是非\nsub_types = 71:对错:2\n"
      "[qst_type 8]\nname = 选择\nchoice_num = 4\nsub_types = 81:二选一:2, 82 : 三选一 : 3\n");
  srv::ServerOptions o = srv::LocalDefaults();
  std::string error;
  ASSERT_TRUE(srv::ParseConfig(config, "test.ini", o, &error)) << error;
  o.log = [](const std::string&) {};
  o.run_store = false;
  srv::LocalServers servers;
  ASSERT_TRUE(servers.Start(o, &error)) << error;
  rapidjson::Document doc;
  const Answer a = Fetch(servers.stat_port(), "GET", "/statistic/qst/GetQstTypeList");
  doc.Parse(a.body.c_str());
  ASSERT_TRUE(doc.IsObject()) << a.body;
  const auto& data = doc["data"];
  ASSERT_EQ(data.Size(), 2u);
  EXPECT_STREQ(data[1]["type_name"].GetString(), "选择");
  EXPECT_EQ(data[1]["choice_num"].GetInt(), 4);
  ASSERT_EQ(data[1]["sub_type"].Size(), 2u);
  EXPECT_STREQ(data[1]["sub_type"][1]["type_name"].GetString(), "三选一");
  EXPECT_EQ(data[1]["sub_type"][1]["type_id"].GetInt(), 82);
  // The 8 comes from the section header; the sub_types line itself gives only id, name and number
  // of choices.
  EXPECT_EQ(data[1]["sub_type"][1]["main_id"].GetInt(), 8);
  // A question of a configured sub-type is created; one of the defaults' is not.
  EXPECT_EQ(Result(Fetch(servers.stat_port(), "POST", "/statistic/qst/CreateQst",
                         R"({"live_id":1,"creator":1,"qst_type_id":82,"qst_content":""})")
                       .body),
            0);
  EXPECT_NE(Result(Fetch(servers.stat_port(), "POST", "/statistic/qst/CreateQst",
                         R"({"live_id":1,"creator":1,"qst_type_id":23,"qst_content":""})")
                       .body),
            0);
}

// Each text breaks one rule, and `says` is the part of the message that tells which. 27 is the
// first choice_num past the range. A sub-type with a missing part, an empty name, id 0 or 99
// choices gets the same message about the expected form, and so does an empty list.
TEST(StatServiceConfig, BadQuestionTypeLinesNameTheirLine) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"[qst_type 0]\n", "[qst_type ID]"},
      {"[qst_type x]\n", "[qst_type ID]"},
      {"[qst_type 1]\n[qst_type 1]\n", "given twice"},
      {"[qst_type 1]\ncolour = red\n", "unknown key"},
      {"[qst_type 1]\nchoice_num = 27\n", "0 to 26"},
      {"[qst_type 1]\nsub_types = 11:判断\n", "ID:NAME:CHOICES"},
      {"[qst_type 1]\nsub_types = 11::2\n", "ID:NAME:CHOICES"},
      {"[qst_type 1]\nsub_types = 0:判断:2\n", "ID:NAME:CHOICES"},
      {"[qst_type 1]\nsub_types = 11:判断:99\n", "ID:NAME:CHOICES"},
      {"[qst_type 1]\nsub_types = \n", "ID:NAME:CHOICES"},
  };
  for (const auto& c : cases) {
    std::istringstream config(c.text);
    // New options for each text, so that nothing set by an earlier one carries over.
    srv::ServerOptions o;
    std::string error;
    EXPECT_FALSE(srv::ParseConfig(config, "t.ini", o, &error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the message begins with the file name.
    EXPECT_EQ(error.rfind("t.ini:", 0), 0u) << error;
  }
}

// Visits are added up per person, and the calls need not be in time order across people: 乙 enters
// at 1020 after 甲 came back at 1100. The teacher and 甲 are present, 乙 has left.
TEST(RollCallText, WhoIsHereWhoLeftAndHowLong) {
  srv::AttendanceBook book;
  book.Entered(9, 1, "王老师", 1, 1000);
  book.Entered(9, 7, "甲", 0, 1010);
  book.Left(9, 7, 1070);
  book.Entered(9, 7, "甲", 0, 1100);
  book.Entered(9, 8, "乙", 0, 1020);
  book.Left(9, 8, 1200);
  book.Left(9, 8, 1300);  // a second leave changes nothing
  const std::string text = srv::RollCallText(9, book.Room(9), 1160);
  EXPECT_NE(text.find("在线 2 人"), std::string::npos) << text;
  EXPECT_NE(text.find("王老师（1）[主播]"), std::string::npos) << text;
  // 60 seconds of the first visit and 60 of the present one.
  EXPECT_NE(text.find("甲（7）"), std::string::npos) << text;
  // This can only be 甲: (1070 - 1010) + (1160 - 1100) = 120 seconds, while the teacher's 1160 -
  // 1000 makes 2 minutes 40.
  EXPECT_NE(text.find("已在线 2分0秒"), std::string::npos) << text;
  EXPECT_NE(text.find("已离开 1 人"), std::string::npos) << text;
  // For 乙, 1200 - 1020 = 180 seconds. Had the second leave counted, it would be 280, or 4 minutes
  // 40.
  EXPECT_NE(text.find("共在线 3分0秒"), std::string::npos) << text;
  // A room nobody entered gives an empty record, not an error.
  EXPECT_TRUE(book.Room(10).empty());
}

}  // namespace
