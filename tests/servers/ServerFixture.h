#pragma once
// The real servers on loopback inside the test process, with a clock the test
// moves and every log line kept, plus helpers that join rooms over the wire.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "LocalServers.h"
#include "RawPeer.h"

namespace dodori::test {

// Rooms of the fixture: the demo room (anchor 1) and a small staffed room.
constexpr uint32_t kDemo = servers::kDemoRoomId;
constexpr uint32_t kStaffed = 2002;  // anchor 10, members 20 and 21, capacity 3

class ServersTest : public ::testing::Test {
protected:
  void SetUp() override { StartServers(); }
  void TearDown() override { servers_.Stop(); }

  virtual servers::ServerOptions Options() {
    servers::ServerOptions o = servers::LocalDefaults();
    o.peer_timeout_ms = 3000;
    o.clock = [this] { return now_.load(); };
    o.log = [this](const std::string& line) {
      std::lock_guard lock(log_mutex_);
      log_.push_back(line);
    };
    servers::RoomConfig staffed;
    staffed.id = kStaffed;
    staffed.name = "小班";
    staffed.anchor = 10;
    staffed.members = {20, 21};
    staffed.capacity = 3;
    o.rooms.push_back(staffed);
    return o;
  }
  void StartServers() {
    std::string error;
    ASSERT_TRUE(servers_.Start(Options(), &error)) << error;
  }
  std::vector<std::string> LogLines() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }

  // Connects to the centre with the local password and announces a role.
  std::unique_ptr<RawPeer> Centre(uint8_t role = 0) {
    auto p = std::make_unique<RawPeer>();
    EXPECT_EQ(p->Connect(servers_.centre_port(), servers::kLocalCentrePassword), ID_CONNECTION_REQUEST_ACCEPTED);
    p->Send(Role(role));
    auto reply = p->WaitApp(SUB_SET_ROLE_REPLY);
    EXPECT_TRUE(reply && reply->Body().U8() == 0);
    return p;
  }
  // The centre's answer to a lookup: result byte, and the record when it is 0.
  std::pair<int, RoomRecord> LookupRoom(uint32_t room, const Schedule& s = {}, uint32_t max_connections = 0) {
    auto c = Centre();
    c->Send(Lookup(room, s, max_connections));
    auto info = c->WaitApp(SUB_ROOM_INFO_A);
    if (!info) return {-1, {}};
    PacketReader r = info->Body();
    const int result = r.U8();
    return {result, result == 0 ? RoomRecord::Read(r) : RoomRecord{}};
  }
  // Connects to the room's peer, announces the role and enters: the enter result, -1 when none came.
  int Join(RawPeer& p, const RoomRecord& rec, uint32_t userid, const std::string& nickname, uint8_t role) {
    if (p.Connect(rec.port, rec.password) != ID_CONNECTION_REQUEST_ACCEPTED) return -1;
    p.Send(Role(role));
    if (!p.WaitApp(SUB_SET_ROLE_REPLY)) return -1;
    p.Send(Enter(userid, nickname));
    auto reply = p.WaitApp(SUB_ENTER_ROOM_REPLY);
    return reply ? reply->Body().U8() : -1;
  }
  // A member that has entered `room`, its welcome packets already read.
  std::unique_ptr<RawPeer> Member(uint32_t room, uint32_t userid, const std::string& nickname, uint8_t role) {
    auto [result, rec] = LookupRoom(room);
    EXPECT_EQ(result, 0);
    auto p = std::make_unique<RawPeer>();
    EXPECT_EQ(Join(*p, rec, userid, nickname, role), 0);
    EXPECT_TRUE(p->WaitApp(SUB_PERMISSION));
    p->Clear();
    return p;
  }

  servers::LocalServers servers_;
  std::atomic<int64_t> now_{1'800'000'000};
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

// The texts of the SUB_TEXT / SUB_EXT_TEXT packets among `packets`.
inline std::vector<std::string> Texts(const std::vector<Received>& packets) {
  std::vector<std::string> out;
  for (const Received& r : packets)
    if (r.sub() == SUB_TEXT || r.sub() == SUB_EXT_TEXT) out.push_back(r.Body().String());
  return out;
}

}  // namespace dodori::test
