#pragma once
// What other threads hand a chat room: the schedule the centre confirmed and,
// for a room on several nodes, the other nodes' packets, shared state and kicks.
// Kept under one lock until the room's own thread takes it.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Room.h"
#include "ServerLog.h"

namespace dodori::servers {

class RoomInbox {
public:
  // `tag` begins the inbox's log lines (the room's own tag).
  RoomInbox(ServerLog& log, std::string tag) : log_(log), tag_(std::move(tag)) {}

  // Any thread.
  void PostSchedule(const Schedule& s);
  void PostRelayed(std::string packet, bool staff_only);
  void PostSharedState(const Room& shared);
  void PostKick(uint32_t userid, uint64_t guid);

  // The room's thread: what was posted since it last took it.
  std::optional<Schedule> TakeSchedule();
  struct ClusterPosts {
    std::vector<std::pair<std::string, bool>> relayed;  // packet, staff_only
    std::optional<Room> shared;
    std::vector<std::pair<uint32_t, uint64_t>> kicks;  // userid, guid
  };
  ClusterPosts TakeCluster();

private:
  ServerLog& log_;
  const std::string tag_;
  std::mutex mutex_;
  std::optional<Schedule> schedule_;
  // From the other nodes; a relay that outruns the room's thread is cut at this many packets.
  static constexpr size_t kMaxRelayedWaiting = 65536;
  std::vector<std::pair<std::string, bool>> relayed_;
  std::optional<Room> shared_;
  std::vector<std::pair<uint32_t, uint64_t>> kicks_;
  bool relay_overflow_logged_ = false;
};

}  // namespace dodori::servers
