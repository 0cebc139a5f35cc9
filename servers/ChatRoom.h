#pragma once
// One room's chat-room server: its own RakNet peer (own port, the room's
// password, capacity as the incoming limit, so RakNet itself turns away a full
// room) and one thread that handles its packets.

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ChatRoomSettings.h"
#include "Room.h"
#include "RoomAdministration.h"
#include "RoomInbox.h"
#include "RoomMembers.h"
#include "RoomTexts.h"
#include "ServerLog.h"
#include "ServingPeer.h"

#include <RakNetTypes.h>

namespace RakNet {
class RakPeerInterface;
}  // namespace RakNet

namespace dodori::servers {

class ChatRoom {
public:
  ChatRoom(Room room, ChatRoomSettings settings, ServerLog& log);
  ~ChatRoom();
  ChatRoom(const ChatRoom&) = delete;
  ChatRoom& operator=(const ChatRoom&) = delete;

  // Binds the peer and starts the thread. On the room's last port when it has one:
  // with keep_port only there (clients that knew the room find it again), else
  // on a free one (see port_first) when that one is taken.
  bool Start(bool keep_port = false);
  // Joins the thread, then shuts the peer down with notices to the members.
  void Stop();
  uint16_t port() const { return port_; }
  // From another thread: a schedule the centre has confirmed for this room.
  void PostSchedule(const Schedule& s) { inbox_.PostSchedule(s); }
  // From another thread, for a room on several nodes: a packet another node's room
  // sent to its members (see RoomLink::Broadcast), for this room's members too.
  void PostRelayed(std::string packet, bool staff_only) { inbox_.PostRelayed(std::move(packet), staff_only); }
  // From another thread: the room's shared state as the cluster holds it now.
  void PostSharedState(const Room& shared) { inbox_.PostSharedState(shared); }
  // From another thread: `userid` entered on another node, so its session `guid` here goes.
  void PostKick(uint32_t userid, uint64_t guid) { inbox_.PostKick(userid, guid); }
  // Since when (server clock, seconds) the room has had no connection; nullopt while it has one.
  std::optional<int64_t> EmptySince() const {
    const int64_t t = empty_since_;
    return t == kOccupied ? std::nullopt : std::optional<int64_t>(t);
  }
  // Connections the room has now, entered or not (each takes one of its slots); any thread.
  uint32_t Connections() const { return connections_; }
  // Connections the room's peer takes; set by Start.
  uint32_t Capacity() const { return capacity_; }

private:
  // Hands packets to Handle() without a network (the fuzz targets).
  friend struct PacketDriver;

  using Session = RoomMembers::Session;
  using SessionMap = RoomMembers::SessionMap;
  void Handle(RakNet::Packet* p);
  void HandleApp(RakNet::Packet* p, Session& s);
  void OnEnter(RakNet::Packet* p, Session& s);
  void Tick();
  void ApplySchedule(const Schedule& s);
  void TakeClusterInbox();
  void ApplySharedState(const Room& shared);
  void TakeRelayedState(const std::string& packet);
  void KickForOtherNode(uint32_t userid, uint64_t guid);
  // Tells the session why it goes, closes its connection and forgets it.
  void KickSession(SessionMap::iterator session, const std::string& why);
  void ForgetSession(SessionMap::iterator session);
  void Persist();
  std::string Tag() const;

  Room room_;
  ChatRoomSettings settings_;
  ServerLog& log_;
  ServingPeer serving_;
  RakNet::RakPeerInterface* peer_ = nullptr;  // serving_'s while it runs
  uint16_t port_ = 0;
  RoomInbox inbox_;
  Room shared_;  // the state last shared with the other nodes (or taken from them)
  bool closed_announced_ = false;
  static constexpr int64_t kOccupied = INT64_MIN;
  std::atomic<int64_t> empty_since_{kOccupied};
  std::atomic<uint32_t> connections_{0};
  std::atomic<uint32_t> capacity_{0};

  RoomMembers members_;
  RoomTexts texts_;
  RoomAdministration administration_;
};

}  // namespace dodori::servers
