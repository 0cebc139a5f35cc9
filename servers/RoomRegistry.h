#pragma once
// Every known room, its stored state and its running chat-room peer. Shared by
// the centre (lookups, schedule resets) and the rooms (state changes).

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChatRoom.h"
#include "RoomDirectory.h"
#include "RoomStore.h"
#include "ServerLog.h"
#include "ServerOptions.h"
#include "Types.h"

namespace dodori::servers {

class RoomRegistry : public RoomDirectory {
public:
  // Loads the stored rooms and merges in the configured ones.
  RoomRegistry(const ServerOptions& options, RoomStore& store, ServerLog& log);
  ~RoomRegistry() override;

  // Starts the peers of the configured rooms and of every room that was serving
  // when the server last stopped, each on its stored port, so that clients that
  // knew a room find it again; then closes idle auto-created rooms as they go
  // empty. False with a one-line reason when a room cannot listen.
  bool StartServing(std::string* error);
  // The record a lookup answers with, starting the room's peer when it is not
  // running; an unknown room is created from the lookup when auto_rooms is on.
  // nullopt: no such room (or its peer cannot start).
  std::optional<RoomRecord> Lookup(uint32_t id, const Schedule& schedule, uint32_t max_connections) override;
  // Stores a confirmed schedule and hands it to the running room. False for an unknown room.
  bool ResetSchedule(uint32_t id, const Schedule& schedule) override;
  // A copy of the stored room (tests and the administrator's view).
  std::optional<Room> Find(uint32_t id);
  // Copies of every room it knows, stored and configured (the seed of a cluster).
  std::vector<Room> Rooms();
  // Closes and forgets the rooms created by lookups that have had no connection
  // for auto_room_idle seconds. Returns how many it closed.
  size_t CloseIdleRooms();
  void StopAll();

private:
  ChatRoom* Running(Room& room, bool keep_port);
  size_t LiveAutoRooms() const;
  void Save(const Room& room);
  std::string Advertised() const;
  // The one-line reason a room cannot start on `port` (0: on a free one).
  std::string CannotListen(uint32_t id, uint16_t port) const;

  const ServerOptions& options_;
  RoomStore& store_;
  ServerLog& log_;
  std::mutex mutex_;
  std::map<uint32_t, Room> rooms_;
  std::map<uint32_t, std::unique_ptr<ChatRoom>> running_;
  std::set<uint32_t> configured_;
  bool stopped_ = false;
  std::thread sweeper_;  // runs CloseIdleRooms about once a second
  std::condition_variable stop_sweeping_;
};

}  // namespace dodori::servers
