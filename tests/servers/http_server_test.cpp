// The event-driven HTTP layer under the store: deadlines for slow headers,
// the per-address connection limit, refused bodies, the connection total under
// the open-file limit, a port in use.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cstdint>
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

// Takes 100 000 bytes of a body, then refuses the rest as a full store does.
class SmallRoom : public HttpBodyReader {
public:
  bool Write(const char*, size_t size) override { return (taken_ += size) <= 100000; }
  HttpResponse Finish(bool complete) override {
    return complete ? HttpResponse::Text(201, "kept\n") : HttpResponse::Text(507, "full\n");
  }

private:
  size_t taken_ = 0;
};

HttpReply Echo(const HttpRequest& req) {
  if (req.method == "POST" && req.path == "/small") return std::make_unique<SmallRoom>();
  if (req.method == "POST") return std::make_unique<EchoBody>();
  return HttpResponse::Text(200, "ok\n");
}

// One piece of a chunked body.
std::string Chunk(const std::string& bytes) {
  char size[24];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + bytes + "\r\n";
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
  // Every line restarts an idle time-out; the deadline counts from the accept.
  EXPECT_TRUE(TrickledUntilClosed(slow, "X-Slow: 1\r\n", 40));
  EXPECT_EQ(Get(), 200);
}

TEST_F(HttpServerTest, AnIdleConnectionIsCutAtTheHeaderDeadline) {
  Start(ShortHeaderDeadline());
  RawHttp idle(server_->port());
  idle.Read(4s);
  EXPECT_TRUE(idle.closed());
}

// Silence before the first byte buys no time: the deadline runs from the accept.
TEST_F(HttpServerTest, AHeaderThatStartsLateHasOnlyWhatIsLeftOfTheDeadline) {
  HttpServerLimits limits = ShortHeaderDeadline();
  limits.header_deadline_ms = 1000;
  Start(limits);
  RawHttp late(server_->port());
  const auto accepted = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(800ms);
  ASSERT_TRUE(late.Send("GET /x HTTP/1.1\r\n"));
  EXPECT_TRUE(TrickledUntilClosed(late, "X-Slow: 1\r\n", 40));
  // Counted from the first byte, it would have lived until 1.8 s.
  EXPECT_LT(std::chrono::steady_clock::now() - accepted, 1500ms);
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

// A refused body is answered as soon as it is refused, whether the client reads
// as it sends or only once it has sent everything.
TEST_F(HttpServerTest, ARefusedBodyIsAnsweredAtOnceThenClosed) {
  Start(HttpServerLimits{});
  const std::string piece = Chunk(std::string(64 * 1024, 'b'));
  const std::string head = "POST /small HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";

  RawHttp reading(server_->port());
  ASSERT_TRUE(reading.Send(head + piece + piece));  // past the 100 000 bytes, with more to come
  const std::string early = reading.Read(2s);
  EXPECT_EQ(StatusOf(early), 507) << early;
  EXPECT_NE(early.find("full\n"), std::string::npos);
  EXPECT_TRUE(reading.closed());

  // The rest of a body within refused_body_drain is still read, so that the answer is not lost to a reset.
  RawHttp writing(server_->port());
  std::string body = head;
  for (int i = 0; i < 12; ++i) body += piece;
  ASSERT_TRUE(writing.Send(body + "0\r\n\r\n"));
  EXPECT_EQ(StatusOf(writing.Read(2s)), 507);
  EXPECT_TRUE(writing.closed());
  EXPECT_EQ(Get(), 200);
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

TEST(OpenFileLimit, IsRaisedToTheHardLimit) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max <= 256) GTEST_SKIP() << "a hard limit of " << before.rlim_max << " leaves nothing to raise";
  const rlimit lowered{256, before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const uint64_t raised = RaiseOpenFileLimit();
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_EQ(raised, uint64_t(after.rlim_cur));
}

TEST(HttpConnectionCap, TakesHalfOfWhatTheOpenFileLimitLeaves) {
  struct Case {
    unsigned wanted;
    uint64_t open_files;
    unsigned cap;
  };
  for (const Case& c : {Case{10000, 1048576, 10000},  // a server's usual hard limit: all it asks for
                        Case{10000, 20000, 9872},     // (20000 - 256) / 2
                        Case{10000, 1024, 384},       // a desktop's soft limit, not raised
                        Case{3, 1024, 3},             // never more than asked for
                        Case{10000, 200, 16},         // a limit too low for anything still serves a few
                        Case{10000, UINT64_MAX, 10000}}) {
    EXPECT_EQ(HttpConnectionCap(c.wanted, c.open_files), c.cap) << c.wanted << " under " << c.open_files;
  }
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
