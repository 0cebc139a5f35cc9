// The event-driven HTTP layer under the store: deadlines for slow headers,
// the per-address connection limit, a port in use.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "HttpHeaderDeadlines.h"
#include "HttpRaw.h"
#include "HttpServer.h"

namespace dodori::servers {
namespace {

using namespace std::chrono_literals;
using testing::RawHttp;
using testing::StatusOf;

// Answers GET with "ok" and POST with the body it read.
class EchoBody : public HttpBodyReader {
public:
  bool Write(const char* data, size_t size) override {
    body_.append(data, size);
    return true;
  }
  HttpResponse Finish(bool) override { return HttpResponse::Text(200, body_); }

private:
  std::string body_;
};

HttpReply Echo(const HttpRequest& req) {
  if (req.method == "POST") return std::make_unique<EchoBody>();
  return HttpResponse::Text(200, "ok\n");
}

class HttpServerTest : public ::testing::Test {
protected:
  void Start(HttpServerLimits limits) {
    server_ = std::make_unique<HttpServer>(limits, Echo);
    std::string error;
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, &error)) << error;
  }
  int Get(const char* source = "127.0.0.1") {
    RawHttp raw(server_->port(), source);
    if (!raw.Send("GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n")) return 0;
    return StatusOf(raw.Read(3s));
  }
  // Sends `line` every 100 ms until the server closes the connection; false if it never does.
  static bool TrickledUntilClosed(RawHttp& raw, const std::string& line, int max_lines) {
    for (int i = 0; i < max_lines; ++i) {
      if (raw.ClosedNow() || !raw.Send(line)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return raw.ClosedNow();
  }

  std::unique_ptr<HttpServer> server_;
};

HttpServerLimits ShortHeaderDeadline() {
  HttpServerLimits limits;
  limits.header_deadline_ms = 500;
  limits.idle_timeout_s = 30;  // so that only the header deadline can close
  return limits;
}

TEST_F(HttpServerTest, AHeaderSentALineAtATimeIsCutAtTheDeadline) {
  Start(ShortHeaderDeadline());
  RawHttp slow(server_->port());
  ASSERT_TRUE(slow.Send("GET /x HTTP/1.1\r\n"));
  // Every line restarts an idle time-out; the deadline counts from the first byte.
  EXPECT_TRUE(TrickledUntilClosed(slow, "X-Slow: 1\r\n", 40));
  EXPECT_EQ(Get(), 200);
}

TEST_F(HttpServerTest, AnIdleConnectionIsCutAtTheHeaderDeadline) {
  Start(ShortHeaderDeadline());
  RawHttp idle(server_->port());
  idle.Read(4s);
  EXPECT_TRUE(idle.closed());
}

TEST_F(HttpServerTest, TheDeadlineStartsAgainForTheNextRequestOnAConnection) {
  Start(ShortHeaderDeadline());
  RawHttp raw(server_->port());
  ASSERT_TRUE(raw.Send("GET /x HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_EQ(StatusOf(raw.Read(300ms)), 200);
  ASSERT_FALSE(raw.closed());
  ASSERT_TRUE(raw.Send("GET /x HTTP/1.1\r\n"));
  EXPECT_TRUE(TrickledUntilClosed(raw, "X-Slow: 1\r\n", 40));
}

// Once the header is whole, a body that keeps coming is not cut by the header deadline.
TEST_F(HttpServerTest, ASlowBodyAfterAWholeHeaderIsRead) {
  Start(ShortHeaderDeadline());
  RawHttp raw(server_->port());
  ASSERT_TRUE(raw.Send("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 12\r\n\r\n"));
  for (char c : std::string("slow body 12")) {
    ASSERT_TRUE(raw.Send(std::string(1, c)));
    std::this_thread::sleep_for(100ms);
  }
  const std::string response = raw.Read(2s);
  EXPECT_EQ(StatusOf(response), 200);
  EXPECT_NE(response.find("slow body 12"), std::string::npos);
}

TEST_F(HttpServerTest, OneAddressHoldsAtMostItsShareOfConnections) {
  HttpServerLimits limits;
  limits.connections_per_address = 3;
  Start(limits);
  std::vector<std::unique_ptr<RawHttp>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawHttp>(server_->port(), "127.0.0.3"));
    ASSERT_TRUE(held.back()->connected());
  }
  std::this_thread::sleep_for(100ms);  // accepted by now
  EXPECT_EQ(Get("127.0.0.3"), 0);      // closed unanswered
  EXPECT_EQ(Get("127.0.0.4"), 200);    // another address is served
  held.pop_back();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Get("127.0.0.3"), 200);
}

TEST_F(HttpServerTest, APortInUseIsNamed) {
  Start(HttpServerLimits{});
  HttpServer second(HttpServerLimits{}, Echo);
  std::string error;
  EXPECT_FALSE(second.Start("127.0.0.1", server_->port(), &error));
  EXPECT_EQ(error, "port " + std::to_string(server_->port()) + " is in use");
  EXPECT_FALSE(second.Start("not-an-address", 0, &error));
  EXPECT_NE(error.find("not an IPv4 address"), std::string::npos) << error;
  EXPECT_EQ(Get(), 200);
}

TEST(HttpHeaderDeadlines, SweepShutsOnlyConnectionsWaitingPastTheirDeadline) {
  // A deadline of an hour keeps the sweeper's own thread out of the way; the test sweeps.
  HttpHeaderDeadlines deadlines(std::chrono::hours(1));
  int waiting[2], answered[2], forgotten[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, waiting), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, answered), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, forgotten), 0);
  const int a = 0, b = 0, c = 0;  // any distinct addresses serve as keys
  deadlines.Opened(&a, waiting[0]);
  deadlines.Opened(&b, answered[0]);
  deadlines.Opened(&c, forgotten[0]);
  deadlines.HeaderDone(&b);
  deadlines.Closed(&c);
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(deadlines.Sweep(now), 0);
  EXPECT_EQ(deadlines.Sweep(now + std::chrono::hours(2)), 1);
  EXPECT_EQ(deadlines.Sweep(now + std::chrono::hours(2)), 0);  // once is enough
  char byte;
  EXPECT_EQ(::recv(waiting[1], &byte, 1, MSG_DONTWAIT), 0);  // end of stream
  EXPECT_EQ(::recv(answered[1], &byte, 1, MSG_DONTWAIT), -1);
  EXPECT_EQ(::recv(forgotten[1], &byte, 1, MSG_DONTWAIT), -1);
  // The next request on the answered connection has a deadline of its own.
  deadlines.RequestDone(&b);
  EXPECT_EQ(deadlines.Sweep(std::chrono::steady_clock::now() + std::chrono::hours(2)), 1);
  EXPECT_EQ(::recv(answered[1], &byte, 1, MSG_DONTWAIT), 0);
  for (int* pair : {waiting, answered, forgotten}) {
    ::close(pair[0]);
    ::close(pair[1]);
  }
}

}  // namespace
}  // namespace dodori::servers
