/*
 * Owns the known rooms and the running chat-room peers, and starts a peer at startup or when a
 * lookup needs one. rooms_ holds the stored state and running_ the live peers, so a room can be
 * known without running. Both are guarded by mutex_, which the rooms' persist callback also takes;
 * peers are therefore stopped only after the lock is released. A sweeper thread closes idle rooms
 * that lookups created. StopAll ends the sweeper first and then the peers, and the destructor
 * calls it.
 */
#include "RoomRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "RoomLookup.h"
#include "Wire.h"

namespace dodori::servers {

RoomRegistry::RoomRegistry(const ServerOptions& options, RoomStore& store, ServerLog& log)
    : options_(options), store_(store), log_(log) {
  for (Room& r : store_.LoadAll()) rooms_[r.id] = std::move(r);
  for (const RoomConfig& c : options_.rooms) {
    // try_emplace leaves a stored room in place, so its mutes, mask and port survive a restart
    // while the configuration overrides the fields set below.
    auto [it, created] = rooms_.try_emplace(c.id);
    Room& r = it->second;
    r.id = c.id;
    if (!c.name.empty()) r.name = c.name;
    if (r.name.empty()) r.name = "聊天室" + std::to_string(c.id);
    r.anchor = c.anchor;
    r.auto_anchor = false;
    r.members = c.members;
    if (c.capacity) r.capacity = *c.capacity;
    // A stored room whose configuration gives no capacity keeps the stored one; the default is for
    // a new room.
    if (created && !c.capacity) r.capacity = options_.default_capacity;
    if (!c.password.empty()) r.password = c.password;
    // The configured schedule seeds a new room, and wins over resets only when the
    // administrator changed it since the last start.
    if (c.schedule && (created || r.config_schedule != c.schedule)) r.schedule = *c.schedule;
    r.config_schedule = c.schedule;
    // Generated once and then stored by Save, so the password stays the same over restarts.
    if (r.password.empty()) r.password = NewRoomPassword();
    configured_.insert(c.id);
    Save(r);
  }
}

RoomRegistry::~RoomRegistry() { StopAll(); }

bool RoomRegistry::StartServing(std::string* error) {
  {
    std::lock_guard lock(mutex_);
    // Rooms with a port of their own first, so that no room new to this database
    // takes one of those ports as its free one.
    for (bool with_port : {true, false}) {
      for (auto& [id, room] : rooms_) {
        // Skips rooms that were neither serving nor configured, and those that belong to the other
        // pass. A room on port 0 waits for the second pass, where it gets a port.
        if ((!room.serving && !configured_.count(id)) || (room.port != 0) != with_port) continue;
        const uint16_t port = room.port;
        if (!Running(room, true)) {
          if (error) *error = CannotListen(id, port);
          return false;
        }
      }
    }
  }
  sweeper_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
      // The wait releases the mutex. It may also end early, which does no harm: the sweep then
      // merely runs sooner.
      stop_sweeping_.wait_for(lock, std::chrono::seconds(1));
      if (stopped_) break;
      // CloseIdleRooms locks the same mutex, which is not recursive, so the sweeper would deadlock
      // if it kept it.
      lock.unlock();
      CloseIdleRooms();
      lock.lock();
    }
  });
  return true;
}

std::string RoomRegistry::Advertised() const {
  if (!options_.advertise.empty()) return options_.advertise;
  if (options_.bind.empty() || options_.bind == "0.0.0.0") return "127.0.0.1";
  return options_.bind;
}

std::string RoomRegistry::CannotListen(uint32_t id, uint16_t port) const {
  const std::string what = "room " + std::to_string(id);
  // A fixed port, or no configured range, gives the plain listen failure; otherwise the room was
  // to get a port from the range, and the text names its limits.
  if (port != 0 || options_.room_port_first == 0) return ListenFailure(what, options_.bind, port);
  return what + " cannot listen on " + options_.bind + ": no port from " + std::to_string(options_.room_port_first) +
         " to " + std::to_string(options_.room_port_last) + " is free";
}

void RoomRegistry::Save(const Room& room) {
  if (!store_.Save(room)) log_.Line("error: cannot store room " + std::to_string(room.id));
}

size_t RoomRegistry::LiveAutoRooms() const {
  size_t live = 0;
  for (const auto& [id, chat] : running_) {
    auto r = rooms_.find(id);
    live += r != rooms_.end() && r->second.auto_anchor;
  }
  return live;
}

// The caller must hold mutex_. Returns the room's peer, starting it when there is none, or null
// when it cannot listen.
ChatRoom* RoomRegistry::Running(Room& room, bool keep_port) {
  auto it = running_.find(room.id);
  if (it != running_.end()) return it->second.get();
  room.capacity = ServedCapacity(room, options_);
  room.serving = true;
  ChatRoomSettings settings = ChatRoomSettings::From(options_);
  settings.attendance = options_.attendance;
  // Takes mutex_ itself, so a thread that already holds the lock must not call it.
  settings.persist = [this](const Room& changed) {
    std::lock_guard lock(mutex_);
    rooms_[changed.id] = changed;
    Save(changed);
  };
  auto chat = std::make_unique<ChatRoom>(room, settings, log_);
  if (!chat->Start(keep_port)) return nullptr;
  room.port = chat->port();
  // Stores the port the peer really got along with the serving flag, which is how StartServing
  // reopens the room after a restart.
  Save(room);
  return running_.emplace(room.id, std::move(chat)).first->second.get();
}

std::optional<RoomRecord> RoomRegistry::Lookup(uint32_t id, const Schedule& schedule, uint32_t max_connections) {
  std::lock_guard lock(mutex_);
  if (stopped_) return std::nullopt;
  auto it = rooms_.find(id);
  // A slot is needed for a room about to be created, or for an auto-created one that is known but
  // not running. A running room and a configured one never count against max_auto_rooms here.
  const bool needs_auto_slot = it == rooms_.end() ? options_.auto_rooms : it->second.auto_anchor && !running_.count(id);
  // The id range is checked just for unknown rooms; id 0 cannot be created.
  if (it == rooms_.end() && (!options_.auto_rooms || id == 0 || id > kMaxRoomId)) return std::nullopt;
  if (needs_auto_slot && LiveAutoRooms() >= options_.max_auto_rooms) {
    log_.Line("room " + std::to_string(id) + ": refused to open it, " + std::to_string(options_.max_auto_rooms) +
              " rooms created by lookups are open already");
    return std::nullopt;
  }
  if (it == rooms_.end()) {
    // The lookup's schedule and capacity wish matter only at this point: a room that exists
    // already keeps its own.
    const Room r = RoomFromLookup(id, schedule, max_connections, options_);
    it = rooms_.emplace(id, r).first;
    log_.Line("room " + std::to_string(id) + ": created on lookup, capacity " + std::to_string(r.capacity));
  }
  Room& room = it->second;
  ChatRoom* chat = Running(room, false);
  if (!chat) {
    log_.Line("error: " + CannotListen(id, room.port));
    return std::nullopt;
  }
  return RecordOfRoom(room, Advertised(), chat->port(), uint32_t(getpid()));
}

bool RoomRegistry::ResetSchedule(uint32_t id, const Schedule& schedule) {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(id);
  if (it == rooms_.end()) return false;
  it->second.schedule = schedule;
  Save(it->second);
  auto r = running_.find(id);
  // A room that is not running needs no post, since it is started from the stored copy and so
  // finds the new schedule there.
  if (r != running_.end()) r->second->PostSchedule(schedule);
  return true;
}

std::optional<Room> RoomRegistry::Find(uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(id);
  if (it == rooms_.end()) return std::nullopt;
  return it->second;
}

std::vector<Room> RoomRegistry::Rooms() {
  std::lock_guard lock(mutex_);
  std::vector<Room> out;
  for (const auto& [id, room] : rooms_) out.push_back(room);
  return out;
}

size_t RoomRegistry::CloseIdleRooms() {
  std::vector<std::pair<uint32_t, std::unique_ptr<ChatRoom>>> idle;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return 0;
    const int64_t now = options_.clock();
    for (auto it = running_.begin(); it != running_.end();) {
      auto room = rooms_.find(it->first);
      const std::optional<int64_t> since = it->second->EmptySince();
      // Configured rooms are never closed here, and a room with connections has no empty time.
      // With an idle limit of 600, a room empty since 1000 closes once the clock reads 1600.
      if (room != rooms_.end() && room->second.auto_anchor && since && now - *since >= options_.auto_room_idle) {
        // Taken out of running_ under the lock, so a lookup from now on starts a new peer instead
        // of returning one that is being stopped.
        idle.emplace_back(it->first, std::move(it->second));
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Outside the lock: a room's thread may be waiting for it to store a change.
  for (auto& [id, chat] : idle) chat->Stop();
  std::lock_guard lock(mutex_);
  for (auto& [id, chat] : idle) {
    if (running_.count(id)) continue;  // looked up again meanwhile: it serves on
    rooms_.erase(id);
    if (!store_.Remove(id)) log_.Line("error: cannot remove room " + std::to_string(id) + " from the database");
    log_.Line("room " + std::to_string(id) + ": closed, empty for " + std::to_string(options_.auto_room_idle) + " s");
  }
  return idle.size();
}

void RoomRegistry::StopAll() {
  std::map<uint32_t, std::unique_ptr<ChatRoom>> running;
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so that the sweeper sees it before its next wait and a later Lookup
    // opens no new peer.
    stopped_ = true;
    running.swap(running_);
  }
  stop_sweeping_.notify_all();
  // The sweeper may be inside CloseIdleRooms, so it is waited for before the peers stop. A thread
  // cannot join itself, hence the id test.
  if (sweeper_.joinable() && sweeper_.get_id() != std::this_thread::get_id()) sweeper_.join();
  // Outside the lock: a room's thread may be waiting for it to store a change.
  for (auto& [id, chat] : running) chat->Stop();
}

}  // namespace dodori::servers
