// Senders that finish RakNet's two open-connection steps and never send the
// connection request (half-open connections): they must not hold the places
// members join through, however many come and however fast.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <list>
#include <thread>

#include "ClientUser.h"
#include "OpenRequests.h"
#include "ServerFixture.h"

namespace dodori::test {
namespace {

// The servers' bounds for a room: half-open connections at once, and from one address.
constexpr int kRoomHalfOpen = 128;
constexpr int kRoomHalfOpenPerAddress = 32;

// A room the size of a class, so that a flood has many slots to take.
constexpr uint32_t kLecture = 3003;  // anchor 1, capacity 100

uint64_t FreshGuid() {
  static std::atomic<uint64_t> next{0xF100D00000000000ull};
  return next++;
}

// One UDP socket of its own that goes through the open-connection steps and stops there.
class HalfOpenSocket {
public:
  // `local` is any loopback address: each stands for one sender's address.
  explicit HalfOpenSocket(uint16_t server_port, const char* local = "127.0.0.1") : server_port_(server_port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ::inet_addr(local);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << local;
  }
  ~HalfOpenSocket() { ::close(fd_); }
  HalfOpenSocket(const HalfOpenSocket&) = delete;
  HalfOpenSocket& operator=(const HalfOpenSocket&) = delete;

  // Both requests at once: the server keeps nothing between them, so it makes no difference.
  void Open(uint64_t guid = FreshGuid()) {
    Send(OpenRequest1());
    Send(OpenRequest2(server_port_, guid));
  }
  // The answer to the second request: ID_OPEN_CONNECTION_REPLY_2 when a slot is kept
  // for this socket, ID_ALREADY_CONNECTED when one is kept already under another guid.
  uint8_t OpenAndAnswer(uint64_t guid = FreshGuid()) {
    Open(guid);
    return NextAnswer(std::chrono::milliseconds(1000));
  }
  // Whether the server still keeps this socket's slot: a second guid from the same
  // address and port is told that it is taken (and changes nothing).
  bool Held() {
    Send(OpenRequest2(server_port_, FreshGuid()));
    return NextAnswer(std::chrono::milliseconds(1000)) == ID_ALREADY_CONNECTED;
  }
  // The identifier of the next datagram that is not the first step's reply; 0 when none came.
  uint8_t NextAnswer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return 0;
      const uint8_t id = Poll(int(left.count()));
      if (id != 0 && id != ID_OPEN_CONNECTION_REPLY_1) return id;
    }
  }
  // The identifier of a datagram that came within `ms`, 0 when none.
  uint8_t Poll(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return 0;
    uint8_t buf[2048];
    return ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0 ? buf[0] : 0;
  }

private:
  void Send(const std::vector<uint8_t>& d) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server_port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  uint16_t server_port_;
  int fd_ = -1;
};

// Half-open senders from one address at a steady rate, each on a fresh socket,
// until destroyed; counts the slots the server granted them.
class HalfOpenFlood {
public:
  HalfOpenFlood(uint16_t server_port, int per_second) : port_(server_port), per_second_(per_second) {
    thread_ = std::thread([this] { Run(); });
  }
  ~HalfOpenFlood() {
    stop_ = true;
    thread_.join();
  }
  int Sent() const { return sent_; }
  int Granted() const { return granted_; }

private:
  struct Sender {
    std::unique_ptr<HalfOpenSocket> socket;
    std::chrono::steady_clock::time_point opened;
  };
  void Run() {
    const auto start = std::chrono::steady_clock::now();
    std::list<Sender> open;
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      const auto due = per_second_ * std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count() / 1000;
      for (; sent_ < due; ++sent_) {
        open.push_back(Sender{std::make_unique<HalfOpenSocket>(port_), now});
        open.back().socket->Open();
      }
      for (auto it = open.begin(); it != open.end();) {
        for (uint8_t id; (id = it->socket->Poll(0)) != 0;)
          if (id == ID_OPEN_CONNECTION_REPLY_2) ++granted_;
        // The sender goes away without a word; the server's slot for it stays.
        it = now - it->opened > std::chrono::milliseconds(300) ? open.erase(it) : std::next(it);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  uint16_t port_;
  int per_second_;
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  std::atomic<int> granted_{0};
  std::thread thread_;
};

class HalfOpenTest : public ServersTest {
protected:
  servers::ServerOptions Options() override {
    servers::ServerOptions o = ServersTest::Options();
    servers::RoomConfig lecture;
    lecture.id = kLecture;
    lecture.name = "大课";
    lecture.anchor = 1;
    lecture.capacity = 100;
    o.rooms.push_back(lecture);
    return o;
  }
  uint16_t RoomPort(uint32_t room) {
    auto [result, rec] = LookupRoom(room);
    EXPECT_EQ(result, 0);
    return rec.port;
  }
  // The clients' clock agrees with the servers'.
  ManualClock clock_{1'800'000'000};
};

enum class Target { kCentre, kRoom };
const char* Name(Target t) { return t == Target::kCentre ? "centre" : "room"; }
void PrintTo(Target t, std::ostream* os) { *os << Name(t); }

// A flood at the rate that, from one address, made real joins fail: each join must
// go through within 2 s, and a member who was in before goes on chatting.
struct FloodCase {
  const char* name;
  Target target;
  int per_second;
};
void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

struct HalfOpenFloods : HalfOpenTest, ::testing::WithParamInterface<FloodCase> {};

TEST_P(HalfOpenFloods, JoinWithinTwoSecondsWhileMembersChatOn) {
  ClientUser anchor(clock_, servers_.centre_port(), kLecture, 1, "老师", 1);
  ASSERT_TRUE(anchor.Entered());
  const uint16_t port = GetParam().target == Target::kRoom ? RoomPort(kLecture) : servers_.centre_port();

  HalfOpenFlood flood(port, GetParam().per_second);
  // Longer than slots without a bound of their own take to fill up (the room's 100,
  // the centre's 1024) and shorter than RakNet's own 10 s time-out.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  ASSERT_GT(flood.Granted(), flood.Sent() / 2) << "the server held few of the flood's connections";

  std::vector<std::unique_ptr<ClientUser>> viewers;
  for (uint32_t i = 0; i < 8; ++i) {
    viewers.push_back(
        std::make_unique<ClientUser>(clock_, servers_.centre_port(), kLecture, 100 + i, "学生" + std::to_string(i), 0));
    EXPECT_TRUE(viewers.back()->WaitText("现在可以尽情聊天了", std::chrono::seconds(2)))
        << "join " << i << " did not go through within 2 s";
  }

  EXPECT_EQ(anchor.chat().SendText("大家都进来了吗"), 0);
  EXPECT_TRUE(viewers.back()->WaitText("大家都进来了吗"));
  EXPECT_EQ(viewers.front()->chat().SendText("进来了"), 0);
  EXPECT_TRUE(anchor.WaitText("进来了"));
}

INSTANTIATE_TEST_SUITE_P(Rates, HalfOpenFloods,
                         ::testing::Values(FloodCase{"room_40_a_second", Target::kRoom, 40},
                                           FloodCase{"centre_1100_every_3_s", Target::kCentre, 367}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HalfOpenTest, SendersThatNeverFinishTakeNoMembersPlace) {
  auto [result, rec] = LookupRoom(kStaffed);  // capacity 3
  ASSERT_EQ(result, 0);
  std::vector<std::unique_ptr<HalfOpenSocket>> senders;
  for (int i = 0; i < 10; ++i) {
    senders.push_back(std::make_unique<HalfOpenSocket>(rec.port));
    ASSERT_EQ(senders.back()->OpenAndAnswer(), ID_OPEN_CONNECTION_REPLY_2) << i;
  }

  // Five connect at once: the room's three places go to three of them, and the
  // other two are told that it is full, not left waiting.
  const uint16_t port = rec.port;
  const std::string password = rec.password;
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 5; ++i) peers.push_back(std::make_unique<RawPeer>());
  std::vector<std::future<uint8_t>> answers;
  for (auto& p : peers)
    answers.push_back(std::async(std::launch::async, [&p, port, &password] { return p->Connect(port, password); }));
  int accepted = 0, full = 0;
  for (auto& a : answers) {
    const uint8_t id = a.get();
    accepted += id == ID_CONNECTION_REQUEST_ACCEPTED;
    full += id == ID_NO_FREE_INCOMING_CONNECTIONS;
  }
  EXPECT_EQ(accepted, 3);
  EXPECT_EQ(full, 2);
}

TEST_F(HalfOpenTest, OneAddressKeepsAtMostItsBoundItsOldestGivingWay) {
  const uint16_t port = RoomPort(kLecture);
  HalfOpenSocket bystander(port, "127.0.0.9");
  ASSERT_EQ(bystander.OpenAndAnswer(), ID_OPEN_CONNECTION_REPLY_2);
  std::vector<std::unique_ptr<HalfOpenSocket>> flood;
  for (int i = 0; i <= kRoomHalfOpenPerAddress; ++i) {
    flood.push_back(std::make_unique<HalfOpenSocket>(port, "127.0.0.2"));
    ASSERT_EQ(flood.back()->OpenAndAnswer(), ID_OPEN_CONNECTION_REPLY_2) << i;
  }
  EXPECT_TRUE(flood[1]->Held());
  EXPECT_TRUE(bystander.Held()) << "another address's connection gave way";
  EXPECT_FALSE(flood[0]->Held()) << "one address holds more than its bound";
}

TEST_F(HalfOpenTest, PastTheBoundOfAllAddressesTheOldestGivesWay) {
  const uint16_t port = RoomPort(kLecture);
  std::vector<std::unique_ptr<HalfOpenSocket>> senders;
  for (int i = 0; i <= kRoomHalfOpen; ++i) {
    const std::string address = "127.0.1." + std::to_string(1 + i);  // an address each
    senders.push_back(std::make_unique<HalfOpenSocket>(port, address.c_str()));
    ASSERT_EQ(senders.back()->OpenAndAnswer(), ID_OPEN_CONNECTION_REPLY_2) << i;
  }
  EXPECT_TRUE(senders[1]->Held());
  EXPECT_FALSE(senders[0]->Held()) << "more half-open connections than the bound";
}

// Held for its 2 s, not for RakNet's 10 s, on every peer a client opens.
struct HalfOpenTimeOut : HalfOpenTest, ::testing::WithParamInterface<Target> {};

TEST_P(HalfOpenTimeOut, IsForgottenAfterTwoSeconds) {
  const uint16_t port = GetParam() == Target::kRoom ? RoomPort(kDemo) : servers_.centre_port();
  HalfOpenSocket sender(port);
  ASSERT_EQ(sender.OpenAndAnswer(), ID_OPEN_CONNECTION_REPLY_2);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(sender.Held()) << "dropped before its time";
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_FALSE(sender.Held()) << "still held 2.6 s after it opened";
}

INSTANTIATE_TEST_SUITE_P(Peers, HalfOpenTimeOut, ::testing::Values(Target::kCentre, Target::kRoom),
                         [](const auto& info) { return std::string(Name(info.param)); });

}  // namespace
}  // namespace dodori::test
