// The store's HTTP side among many connections, as dodori-server starts it: a
// flood of header-trickling connections from a dozen addresses, a class behind
// one school address, and the per-address limit as a [server] setting.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Config.h"
#include "HttpRaw.h"
#include "HttpServer.h"
#include "LocalServers.h"

namespace dodori::servers {
namespace {

using namespace std::chrono_literals;
using testing::RawHttp;
using testing::StatusOf;

constexpr const char* kKey = "test-upload-key-0123456789";
const std::string kPicture(100 * 1024, 'p');

int Connect(const std::string& source, uint16_t port, bool blocking) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);  // non-blocking: EINPROGRESS
  return fd;
}

// Connections from 127.0.0.2 and up that send a request header one line every
// half second and come back as soon as the server closes them, as a flood does.
class TricklingFlood {
public:
  TricklingFlood(uint16_t port, int addresses, int per_address) : port_(port) {
    for (int a = 0; a < addresses; ++a)
      for (int i = 0; i < per_address; ++i) conns_.push_back(Conn{"127.0.0." + std::to_string(2 + a), -1, 0});
    for (Conn& c : conns_) Open(c);
    thread_ = std::thread([this] { Run(); });
  }
  ~TricklingFlood() {
    stop_ = true;
    thread_.join();
    for (const Conn& c : conns_) ::close(c.fd);
  }
  // Connections the server closed (and the flood opened again).
  int cut() const { return cut_; }

private:
  struct Conn {
    std::string source;
    int fd;
    int lines;
  };
  void Open(Conn& c) {
    c.fd = Connect(c.source, port_, false);
    c.lines = 0;
  }
  void Run() {
    std::vector<pollfd> fds(conns_.size());
    auto next_line = std::chrono::steady_clock::now();
    while (!stop_) {
      for (size_t i = 0; i < conns_.size(); ++i) fds[i] = pollfd{conns_[i].fd, POLLIN, 0};
      ::poll(fds.data(), fds.size(), 50);
      for (size_t i = 0; i < conns_.size(); ++i) {
        if (!fds[i].revents) continue;
        char buf[512];
        const ssize_t n = ::recv(conns_[i].fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0 || (n < 0 && errno == EAGAIN)) continue;
        ::close(conns_[i].fd);
        Open(conns_[i]);
        ++cut_;
      }
      if (std::chrono::steady_clock::now() < next_line) continue;
      next_line += 500ms;
      for (Conn& c : conns_) {
        const std::string line = c.lines == 0 ? "GET /rest/dl/p.png HTTP/1.1\r\n" : "X-Slow: 1\r\n";
        if (::send(c.fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0)
          ++c.lines;  // else still connecting
      }
    }
  }

  const uint16_t port_;
  std::vector<Conn> conns_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> cut_{0};
};

class StoreConnectionsTest : public ::testing::Test {
protected:
  // The store alone (and the statistics service when asked), from options as a config gives them.
  void StartStore(ServerOptions o = ServerOptions{}) {
    o.run_centre = false;
    o.store_upload_key = kKey;
    o.log = [](const std::string&) {};
    std::string error;
    ASSERT_TRUE(servers_.Start(o, &error)) << error;
    httplib::Client client("127.0.0.1", servers_.store_port());
    const auto up =
        client.Post("/rest/ul?name=p.png", {{"Authorization", std::string("Bearer ") + kKey}}, kPicture, "image/png");
    ASSERT_TRUE(up && up->status == 201);
  }
  // A GET of the picture from 127.0.0.1 on a fresh connection: its status, 0 without an answer.
  int Download(std::chrono::milliseconds* took) {
    const auto start = std::chrono::steady_clock::now();
    httplib::Client client("127.0.0.1", servers_.store_port());
    client.set_connection_timeout(5s);
    client.set_read_timeout(5s);
    const auto res = client.Get("/rest/dl/p.png");
    *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return res && res->body == kPicture ? res->status : 0;
  }
  // `n` downloads from `source`, all connected before any asks: how many got the whole picture.
  int DownloadsAtOnce(int n, const std::string& source) {
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) fds.push_back(Connect(source, servers_.store_port(), true));
    const std::string ask = "GET /rest/dl/p.png HTTP/1.1\r\nHost: store\r\nConnection: close\r\n\r\n";
    for (int fd : fds) ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
    int whole = 0;
    for (int fd : fds) {
      std::string got;
      char buf[65536];
      pollfd p{fd, POLLIN, 0};
      while (::poll(&p, 1, 5000) == 1) {
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) break;
        got.append(buf, size_t(r));
      }
      whole += StatusOf(got) == 200 && got.size() > kPicture.size() && got.ends_with(kPicture);
      ::close(fd);
    }
    return whole;
  }

  LocalServers servers_;
};

// Twelve addresses each holding 125 connections that trickle their headers
// (1500, more than the 1000 the store once took in all): a picture download
// from elsewhere is still served at once, across the moment the header
// deadline cuts the whole flood and it comes back.
TEST_F(StoreConnectionsTest, ADownloadIsServedWhileADozenAddressesTrickleHeaders) {
  const uint64_t open_files = RaiseOpenFileLimit();  // as dodori-server does at start
  if (open_files < 8192) GTEST_SKIP() << "the flood and the store need 3000 descriptors in one process";
  StartStore();
  TricklingFlood flood(servers_.store_port(), 12, 125);
  std::this_thread::sleep_for(500ms);
  for (int i = 0; i < 8; ++i) {
    std::chrono::milliseconds took{};
    EXPECT_EQ(Download(&took), 200) << "download " << i;
    EXPECT_LT(took, 2s) << "download " << i;
    std::this_thread::sleep_for(1s);
  }
  // Each was cut by the 5-second header deadline and came back.
  EXPECT_GE(flood.cut(), 1500);
}

// More than a hundred pupils behind one NAT address fetch the picture just shown.
TEST_F(StoreConnectionsTest, AClassBehindOneAddressGetsEveryPicture) {
  StartStore();
  EXPECT_EQ(DownloadsAtOnce(200, "127.0.0.9"), 200);
}

TEST_F(StoreConnectionsTest, TheLimitPerAddressIsASettingOfBothHttpServers) {
  std::istringstream config("[server]\nhttp_per_address = 3\n");
  ServerOptions o;
  std::string error;
  ASSERT_TRUE(ParseConfig(config, "school.ini", o, &error)) << error;
  EXPECT_EQ(o.http_per_address, 3u);
  StartStore(o);
  EXPECT_EQ(DownloadsAtOnce(5, "127.0.0.10"), 3);
  for (const uint16_t port : {servers_.store_port(), servers_.stat_port()}) {
    std::vector<std::unique_ptr<RawHttp>> held;
    for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawHttp>(port, "127.0.0.11"));
    std::this_thread::sleep_for(100ms);  // accepted by now
    RawHttp fourth(port, "127.0.0.11");
    ASSERT_TRUE(fourth.Send("GET /statistic/qst/GetQstTypeList HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(StatusOf(fourth.Read(2s)), 0) << port;  // closed unanswered
    RawHttp elsewhere(port, "127.0.0.12");
    ASSERT_TRUE(elsewhere.Send("GET /statistic/qst/GetQstTypeList HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
    EXPECT_NE(StatusOf(elsewhere.Read(2s)), 0) << port;
  }
}

TEST(HttpPerAddressSetting, DefaultsTo512AndRefusesWhatIsNoCount) {
  EXPECT_EQ(ServerOptions{}.http_per_address, 512u);
  for (const char* bad : {"0", "65536", "many", "-1", ""}) {
    std::istringstream config(std::string("[server]\nhttp_per_address = ") + bad + "\n");
    ServerOptions o;
    std::string error;
    EXPECT_FALSE(ParseConfig(config, "school.ini", o, &error)) << bad;
    EXPECT_NE(error.find("school.ini:2: "), std::string::npos) << error;
    EXPECT_NE(error.find("http_per_address"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace dodori::servers
