// The statistics client's access ticket, as a service receives it: an
// "Authorization: Bearer" header on the requests that name a class (the roll
// call, a question's creation), never on the question types, and nothing that
// could split a header.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "CChatDlg.h"
#include "ClassroomFixture.h"
#include "ClassroomTools.h"
#include "HttpServer.h"
#include "StatClient.h"

namespace {

namespace srv = dodori::servers;

constexpr const char* kNone = "<none>";

// A stand-in service that answers every request and keeps, by path, the
// Authorization headers it was sent.
class HeaderRecorder {
public:
  HeaderRecorder()
      : server_(srv::HttpServerLimits{}, [this](const srv::HttpRequest& req) -> srv::HttpReply {
          {
            std::lock_guard lock(mutex_);
            seen_[req.path].push_back(req.Header("Authorization").value_or(kNone));
          }
          if (req.method == "POST") return std::make_unique<Swallow>();
          return srv::HttpResponse::Text(200, R"({"result":0})");
        }) {}
  bool Start() {
    std::string error;
    return server_.Start("127.0.0.1", 0, &error);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

  // The Authorization header of the one request to `path`, once it came (8 s at most).
  std::string HeaderOf(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < deadline) {
      QApplication::processEvents();
      {
        std::lock_guard lock(mutex_);
        auto it = seen_.find(path);
        if (it != seen_.end()) return it->second.size() == 1 ? it->second[0] : "<several requests>";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "<no request>";
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

private:
  // Reads a body to its end and answers success.
  struct Swallow : srv::HttpBodyReader {
    bool Write(const char*, size_t) override { return true; }
    srv::HttpResponse Finish(bool) override { return srv::HttpResponse::Text(200, R"({"result":0,"data":1})"); }
  };

  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> seen_;
  srv::HttpServer server_;
};

constexpr const char* kTypes = "/statistic/qst/GetQstTypeList";
constexpr const char* kCreate = "/statistic/qst/CreateQst";
constexpr const char* kRollCall = "/statistic/statistic/GetLiveRollCall";

// Every request of `client` once, with `target` taking the replies.
void RequestAll(StatClient& client, QObject* target) {
  client.RequestQstTypeList(target);
  client.RequestCreateQst(target, 1001, 1, 11);
  client.RequestLiveRollCall(target, 1001);
}

TEST(StatClientTicket, ABearerHeaderGoesWithTheRequestsThatNameAClass) {
  classroom_test::InitCurlOnce();
  HeaderRecorder service;
  ASSERT_TRUE(service.Start());
  const std::string ticket = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln-_";
  const struct {
    std::string ticket;
    std::string types, create, rollCall;
  } cases[] = {
      {"", kNone, kNone, kNone},
      {ticket, kNone, "Bearer " + ticket, "Bearer " + ticket},
      // A line break would let the ticket's holder add headers of their own: none is sent.
      {"abc\r\nX-Injected: 1", kNone, kNone, kNone},
      {"abc\ndef", kNone, kNone, kNone},
  };
  QObject target;
  for (const auto& c : cases) {
    StatClient client(service.Url());
    client.SetTicket(c.ticket);
    RequestAll(client, &target);
    EXPECT_EQ(service.HeaderOf(kTypes), c.types) << c.ticket;
    EXPECT_EQ(service.HeaderOf(kCreate), c.create) << c.ticket;
    EXPECT_EQ(service.HeaderOf(kRollCall), c.rollCall) << c.ticket;
    service.Clear();
  }
}

TEST(StatClientTicket, TheWindowsTicketReachesItsClassroomToolsWhicheverComesFirst) {
  classroom_test::InitCurlOnce();
  HeaderRecorder service;
  ASSERT_TRUE(service.Start());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Settings settings;
  settings.data_dir = (dir.path() + "/data").toStdString();
  CChatDlg window(settings, nullptr);
  window.SetTicket("before.the.tools");
  InstallClassroom(window, service.Url());
  StatClient& client = static_cast<ClassroomTools*>(window.Classroom())->Client();
  QObject target;
  client.RequestLiveRollCall(&target, 1001);
  EXPECT_EQ(service.HeaderOf(kRollCall), "Bearer before.the.tools");
  service.Clear();
  window.SetTicket("after.the.tools");
  client.RequestCreateQst(&target, 1001, 1, 11);
  EXPECT_EQ(service.HeaderOf(kCreate), "Bearer after.the.tools");
}

}  // namespace
