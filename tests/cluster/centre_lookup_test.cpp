// A centre's lookups over a real NATS: nodes' reports in, records out. The
// nodes here are their reporters and open responders alone, with the rooms
// they serve made up by the test; the centres are ClusterLookup.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "cluster/ClusterLookup.h"
#include "cluster/LoadReporter.h"
#include "cluster/RoomOpening.h"
#include "support/NatsServerProcess.h"

namespace dodori::servers::cluster {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRoom = 1001;
const Schedule kSchedule{1900000000, 1900003600, 1899999000, 1899998000, 0, 0};

std::unique_ptr<NatsBus> ConnectBus(const test::NatsServerProcess& nats, const std::string& name) {
  NatsBusOptions options;
  options.url = nats.url();
  options.name = name;
  std::string error;
  auto bus = NatsBus::Connect(options, &error);
  EXPECT_TRUE(bus) << error;
  return bus;
}

// The cluster's room state as the centres see it: one for all of them, like the bucket.
class FakeRoomState : public CentreRoomState {
public:
  void Add(const Room& r) {
    std::lock_guard lock(mutex_);
    rooms_[r.id] = r;
  }
  std::optional<Room> Find(uint32_t id) override {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(id);
    return it == rooms_.end() ? std::nullopt : std::optional<Room>(it->second);
  }
  bool Create(const Room& r) override {
    std::lock_guard lock(mutex_);
    return rooms_.emplace(r.id, r).second;
  }
  bool SetSchedule(uint32_t id, const Schedule& s) override {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(id);
    if (it == rooms_.end()) return false;
    it->second.schedule = s;
    return true;
  }
  size_t AutoRooms() override { return AutoRoomIds().size(); }
  std::vector<uint32_t> AutoRoomIds() override {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> ids;
    for (const auto& [id, r] : rooms_)
      if (r.auto_anchor) ids.push_back(id);
    return ids;
  }
  bool Remove(uint32_t id) override {
    std::lock_guard lock(mutex_);
    return rooms_.erase(id) == 1;
  }

private:
  std::mutex mutex_;
  std::map<uint32_t, Room> rooms_;
};

// A node's reporting and opening side, on a NATS connection of its own.
class FakeNode {
public:
  FakeNode(const test::NatsServerProcess& nats, const std::string& name, uint16_t port, bool opens = true,
           std::chrono::milliseconds interval = 1s)
      : bus_(ConnectBus(nats, name)),
        identity_{name, "127.0.0." + std::to_string(port % 200 + 1), uint32_t(port) * 10},
        port_(port),
        reporter_(
            *bus_, identity_, [this] { return Loads(); }, interval),
        responder_(*bus_, [this, opens](uint32_t room) -> std::optional<NodeLoadReport> {
          if (!opens) return std::nullopt;
          Open(room);
          return LoadReporter::Build(identity_, Loads());
        }) {
    responder_.Start();
  }
  void Serve(uint32_t room, uint32_t members) {
    std::lock_guard lock(mutex_);
    rooms_[room] = {room, port_, members, 5000};
  }
  void Open(uint32_t room) {
    std::lock_guard lock(mutex_);
    rooms_.try_emplace(room, RoomLoad{room, port_, 0, 5000});
  }
  void Start() { reporter_.Start(); }
  void Stop() { reporter_.Stop(); }
  std::vector<RoomLoad> Loads() {
    std::lock_guard lock(mutex_);
    std::vector<RoomLoad> out;
    for (const auto& [id, l] : rooms_) out.push_back(l);
    return out;
  }
  uint16_t port() const { return port_; }
  std::string address() const { return identity_.address; }

private:
  std::unique_ptr<NatsBus> bus_;
  const NodeIdentity identity_;
  const uint16_t port_;
  std::mutex mutex_;
  std::map<uint32_t, RoomLoad> rooms_;
  LoadReporter reporter_;
  RoomOpenResponder responder_;
};

class CentreLookup : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(nats_.Start()) << nats_.LogPath();
    options_.auto_rooms = true;
    Room configured;
    configured.id = kRoom;
    configured.name = "数学课";
    configured.password = "room-password-0001";
    configured.capacity = 5000;
    configured.schedule = kSchedule;
    state_.Add(configured);
  }
  // A centre on its own NATS connection, subscribed to the reports.
  std::unique_ptr<ClusterLookup> Centre() {
    buses_.push_back(ConnectBus(nats_, "centre"));
    auto c = std::make_unique<ClusterLookup>(*buses_.back(), state_, options_, log_);
    EXPECT_TRUE(c->Start());
    return c;
  }
  // Until a lookup lands on `port` (the centre has that node's report).
  static bool LandsOn(ClusterLookup& c, uint16_t port, uint32_t room = kRoom) {
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
      auto rec = c.Lookup(room, {}, 0);
      if (rec && rec->port == port) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  test::NatsServerProcess nats_;
  ServerOptions options_;
  FakeRoomState state_;
  ServerLog log_{[](const std::string&) {}};
  std::vector<std::unique_ptr<NatsBus>> buses_;
};

TEST_F(CentreLookup, ABurstOfLookupsSpreadsOverTheNodesByTheirLoad) {
  auto centre = Centre();
  // Reported once (the next report is an hour away): the burst alone levels the nodes.
  FakeNode a(nats_, "a", 40001, true, 1h), b(nats_, "b", 40002, true, 1h), c(nats_, "c", 40003, true, 1h);
  a.Serve(kRoom, 30);
  b.Serve(kRoom, 0);
  c.Serve(kRoom, 20);
  for (FakeNode* n : {&a, &b, &c}) n->Start();
  // The burst starts once the centre has the three reports.
  for (auto until = std::chrono::steady_clock::now() + 5s;
       centre->LiveNodes().size() < 3 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(centre->LiveNodes(), (std::vector<std::string>{"a", "b", "c"}));
  std::map<uint16_t, int> got;
  for (int i = 0; i < 100; ++i) {
    auto rec = centre->Lookup(kRoom, {}, 0);
    ASSERT_TRUE(rec);
    ++got[rec->port];
    if (i == 0) {
      EXPECT_EQ(rec->DottedAddress(), b.address());
      EXPECT_EQ(rec->pid, 400020u);
      EXPECT_EQ(rec->name, "数学课");
      EXPECT_EQ(rec->password, "room-password-0001");
      EXPECT_EQ(rec->schedule, kSchedule);
      EXPECT_EQ(rec->max_connections, 5000u);
    }
  }
  // 150 members in all: 50 on each node.
  EXPECT_EQ(got[a.port()], 20);
  EXPECT_EQ(got[b.port()], 50);
  EXPECT_EQ(got[c.port()], 30);
}

TEST_F(CentreLookup, ANodeThatStopsIsOutAtOnceAndASilentOneAfterThreeSeconds) {
  auto centre = Centre();
  FakeNode a(nats_, "a", 40001), b(nats_, "b", 40002);
  a.Serve(kRoom, 0);
  b.Serve(kRoom, 1000);
  a.Start();
  b.Start();
  ASSERT_TRUE(LandsOn(*centre, a.port()));
  a.Stop();  // a leaving node says so
  ASSERT_TRUE(LandsOn(*centre, b.port()));

  // A node that reported once and went silent, as a killed one does.
  auto silent_bus = ConnectBus(nats_, "silent");
  const NodeLoadReport silent{"s", "127.0.0.9", 9, {{kRoom, 40009, 0, 5000}}};
  ASSERT_TRUE(silent_bus->Publish(kLoadSubject, EncodeLoadReport(silent)));
  const auto reported = std::chrono::steady_clock::now();
  ASSERT_TRUE(LandsOn(*centre, 40009));
  ASSERT_TRUE(LandsOn(*centre, b.port()));
  const auto out_after = std::chrono::steady_clock::now() - reported;
  EXPECT_GE(out_after, 2900ms);
  EXPECT_LT(out_after, 4500ms);
}

TEST_F(CentreLookup, WhileNatsIsAwayTheCentreAnswersFromWhatItLastKnew) {
  auto centre = Centre();
  FakeNode a(nats_, "a", 40001);
  a.Serve(kRoom, 0);
  a.Start();
  ASSERT_TRUE(LandsOn(*centre, a.port()));
  nats_.Stop();
  std::this_thread::sleep_for(3500ms);  // past the time a silent node is out
  auto rec = centre->Lookup(kRoom, {}, 0);
  ASSERT_TRUE(rec) << "the node cannot report without NATS, but it still serves";
  EXPECT_EQ(rec->port, a.port());
  ASSERT_TRUE(nats_.Start());
  EXPECT_TRUE(LandsOn(*centre, a.port())) << "reports again once NATS is back";
}

TEST_F(CentreLookup, AnUnknownRoomIsCreatedAndOpenedOnTheNodes) {
  auto centre = Centre();
  FakeNode a(nats_, "a", 40001);
  a.Serve(kRoom, 0);
  a.Start();
  ASSERT_TRUE(LandsOn(*centre, a.port())) << "the node is up";
  constexpr uint32_t kNew = 777;
  auto rec = centre->Lookup(kNew, kSchedule, 300);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->port, a.port());
  EXPECT_EQ(rec->name, "聊天室777");
  EXPECT_EQ(rec->max_connections, 300u);
  EXPECT_EQ(rec->schedule, kSchedule);
  const auto stored = state_.Find(kNew);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->auto_anchor);
  EXPECT_EQ(stored->password, rec->password);
  EXPECT_EQ(stored->password.size(), 22u);
  // Another centre against the same NATS answers the same room.
  auto other = Centre();
  auto again = other->Lookup(kNew, {}, 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->password, rec->password);
  EXPECT_EQ(again->port, a.port());
}

TEST_F(CentreLookup, NoRoomWithoutAutoRoomsOrWhenNoNodeOpensIt) {
  options_.auto_rooms = false;
  auto centre = Centre();
  FakeNode a(nats_, "a", 40001, /*opens=*/false);
  Room other;
  other.id = 4040;
  state_.Add(other);
  a.Serve(4040, 0);
  a.Start();
  ASSERT_TRUE(LandsOn(*centre, a.port(), 4040)) << "the node is up";
  EXPECT_EQ(centre->Lookup(555, {}, 0), std::nullopt);
  EXPECT_EQ(state_.Find(555), std::nullopt);
  // A known room that no node will serve: refused once the wait is over.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(centre->Lookup(kRoom, {}, 0), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, ClusterLookup::kOpenTimeout + 1s);
}

TEST_F(CentreLookup, LookupsCreateNoMoreRoomsThanTheLimit) {
  options_.max_auto_rooms = 2;
  auto centre = Centre();
  FakeNode a(nats_, "a", 40001);
  a.Serve(kRoom, 0);
  a.Start();
  ASSERT_TRUE(LandsOn(*centre, a.port())) << "the node is up";
  EXPECT_TRUE(centre->Lookup(1, {}, 0));
  EXPECT_TRUE(centre->Lookup(2, {}, 0));
  EXPECT_EQ(centre->Lookup(3, {}, 0), std::nullopt);
  EXPECT_EQ(state_.Find(3), std::nullopt);
  EXPECT_TRUE(centre->Lookup(2, {}, 0)) << "a room that exists is still found";
}

TEST_F(CentreLookup, RoomsMadeByLookupsCloseOnceEmptyOnEveryNodeForTheirIdleTime) {
  int64_t now = 1000;
  options_.clock = [&] { return now; };
  options_.auto_room_idle = 600;
  auto centre = Centre();
  FakeNode a(nats_, "a", 40001);
  a.Serve(kRoom, 0);
  a.Start();
  ASSERT_TRUE(LandsOn(*centre, a.port()));
  ASSERT_TRUE(centre->Lookup(777, {}, 0));
  ASSERT_TRUE(centre->Lookup(778, {}, 0));
  a.Serve(778, 2);
  Room unserved;  // made by a lookup, but no node reports it now: nobody knows it is empty
  unserved.id = 779;
  unserved.auto_anchor = true;
  state_.Add(unserved);
  // A report after the lookups' clients had their time to join: they are settled by it.
  auto next_report = [] { std::this_thread::sleep_for(LoadTable::kHandedOutGrace + 1200ms); };
  next_report();
  EXPECT_EQ(centre->CloseIdleRooms(), 0u);
  now = 1599;
  EXPECT_EQ(centre->CloseIdleRooms(), 0u);
  now = 1600;
  EXPECT_EQ(centre->CloseIdleRooms(), 1u);
  EXPECT_EQ(state_.Find(777), std::nullopt);
  EXPECT_TRUE(state_.Find(778)) << "it has members";
  EXPECT_TRUE(state_.Find(779));
  EXPECT_TRUE(state_.Find(kRoom)) << "a configured room is never closed";
  // Its members gone, 778 waits its own idle time from then.
  a.Serve(778, 0);
  now = 1700;
  next_report();
  EXPECT_EQ(centre->CloseIdleRooms(), 0u);
  now = 2299;
  EXPECT_EQ(centre->CloseIdleRooms(), 0u);
  now = 2300;
  EXPECT_EQ(centre->CloseIdleRooms(), 1u);
  EXPECT_EQ(state_.Find(778), std::nullopt);
  EXPECT_TRUE(state_.Find(779));
  EXPECT_TRUE(centre->Lookup(777, {}, 0)) << "a later lookup makes it anew";
}

TEST_F(CentreLookup, AScheduleResetGoesToTheRoomState) {
  auto centre = Centre();
  const Schedule reset{1900000100, 1900007200, 1899999000, 1899998000, 0, 0};
  EXPECT_TRUE(centre->ResetSchedule(kRoom, reset));
  EXPECT_EQ(state_.Find(kRoom)->schedule, reset);
  EXPECT_FALSE(centre->ResetSchedule(4040, reset));
}

}  // namespace
}  // namespace dodori::servers::cluster
