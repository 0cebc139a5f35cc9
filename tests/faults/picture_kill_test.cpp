// The server killed while a viewer uploads a picture and announces it: the
// upload either completes and the picture reaches everyone once the server is
// back, or the uploader learns that it failed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <filesystem>

#include "Classroom.h"
#include "ServerProcess.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;
using bench::Classroom;
using bench::Pupil;

constexpr const char* kKey = "fault-test-upload-key-0002";
constexpr uint32_t kRoom = 4343;

std::string Picture(size_t size) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  for (size_t i = 0; bytes.size() < size; ++i) bytes += char('a' + i % 26);
  return bytes;
}

// Files of the store folder whose names begin with `prefix`.
std::vector<std::string> Files(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().filename().string());
  return out;
}

httplib::Result Upload(uint16_t port, const std::string& name, const std::string& body) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(10, 0);
  return c.Post(("/rest/ul?name=" + name).c_str(), {{"Authorization", std::string("Bearer ") + kKey}}, body,
                "image/png");
}

std::optional<std::string> Download(uint16_t port, const std::string& name) {
  httplib::Client c("127.0.0.1", port);
  auto r = c.Get(("/rest/dl/" + name).c_str());
  if (!r || r->status != 200) return std::nullopt;
  return r->body;
}

// An upload whose body stops halfway: a socket left open with the header and half the bytes sent.
int StartHalfUpload(uint16_t port, const std::string& name, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return -1;
  const std::string head = "POST /rest/ul?name=" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                           kKey + "\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n";
  const std::string sent = head + body.substr(0, body.size() / 2);
  ::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
  return fd;
}

// What the uploader's socket reads until it closes.
std::string ReadToClose(int fd) {
  std::string out;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 5000) == 1) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return out;
}

TEST(PictureServerKilled, AnUploadCutOffIsNoSuccessAndLeavesNothingBehind) {
  TempFolder dir("faults-upload");
  ServerProcess server(dir.path(), kKey);
  ASSERT_TRUE(server.Start());
  const ServerPorts ports = server.ports();
  const std::string store = dir.path() + "/store";
  const std::string picture = Picture(400000);

  const int fd = StartHalfUpload(ports.store, "homework.png", picture);
  ASSERT_GE(fd, 0);
  // Killed once the store is writing the upload.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (Files(store, ".upload-").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_FALSE(Files(store, ".upload-").empty());
  server.Kill();
  EXPECT_EQ(ReadToClose(fd).find("HTTP/1.1 2"), std::string::npos) << "the uploader must not read a success";

  ASSERT_TRUE(server.Start(ports));
  EXPECT_FALSE(Download(ports.store, "homework.png")) << "half a picture is served as if whole";
  EXPECT_TRUE(Files(store, ".upload-").empty()) << "the killed upload's part stays in the store";
  // The uploader tries again and the store has it whole.
  auto again = Upload(ports.store, "homework.png", picture);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 201);
  EXPECT_EQ(Download(ports.store, "homework.png"), picture);
}

// Without a word from its client, the host would think the announcement went
// out: the transport takes it and drops it with the connection ten seconds later.
TEST(PictureServerKilled, AnAnnouncementTheCrashSwallowsReachesEveryoneOrItsSenderIsTold) {
  TempFolder dir("faults-announce");
  ServerProcess server(dir.path(), kKey);
  ASSERT_TRUE(server.Start());
  const ServerPorts ports = server.ports();

  Classroom room(ports.centre, kRoom);
  const std::vector<Pupil> pupils{{1, "王老师", 1}, {100, "小明", 0}, {101, "小刚", 0}};
  for (const Pupil& p : pupils) room.Join(p);
  ASSERT_TRUE(room.AllSaw("现在可以尽情聊天了", 1, 15s));
  room[0].Chat().SendPermission(1, 0);  // pictures allowed
  ASSERT_TRUE(room.PumpUntil([&] { return room[1].Chat().ForbidMask() == 12; }, 5s));

  const std::string picture = Picture(200000);
  auto up = Upload(ports.store, "homework.png", picture);
  ASSERT_TRUE(up);
  ASSERT_EQ(up->status, 201);
  // The crash comes between the upload and its announcement, which the host sends
  // before its client can have noticed anything.
  server.Kill();
  const std::string announce = R"(<zt_chat_ext>{"Type":"image","Name":"homework.png","Width":200,"Height":150})";
  const bool taken = room[1].Chat().SendText(announce) == 0;
  room.PumpFor(1s);
  ASSERT_TRUE(server.Start(ports));
  ASSERT_TRUE(room.AllSaw("现在可以尽情聊天了", 2, 45s));
  room.PumpFor(1s);

  EXPECT_EQ(Download(ports.store, "homework.png"), picture) << "the completed upload did not survive the crash";
  const bool told = !taken || room.seen(1).Count("消息可能没有发出") == 1;
  for (size_t r : {size_t(0), size_t(2)})
    EXPECT_TRUE(told || room.seen(r).Count("homework.png") == 1)
        << "the announcement did not reach userid " << pupils[r].userid << " and the host was not told";
}

}  // namespace
}  // namespace dodori::test
