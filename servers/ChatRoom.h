#pragma once
// One room's chat-room server: its own RakNet peer (own port, the room's
// password, capacity as the incoming limit, so RakNet itself turns away a full
// room) and one thread that handles its packets.

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "AccessTicket.h"
#include "Attendance.h"
#include "Room.h"
#include "RoomLink.h"
#include "Rules.h"
#include "ServerLog.h"
#include "ServingPeer.h"

#include <RakNetTypes.h>

namespace RakNet {
class RakPeerInterface;
class BitStream;
}  // namespace RakNet

namespace dodori::servers {

struct ServerOptions;

struct ChatRoomSettings {
  std::string bind;
  unsigned text_rate = 10;
  unsigned peer_timeout_ms = 10000;
  // Where a room without a port of its own listens: the first free port of
  // [port_first, port_last]; 0 and 0: any free port.
  uint16_t port_first = 0;
  uint16_t port_last = 0;
  std::function<int64_t()> clock;
  // Called from the room's thread whenever the room's stored state changes.
  std::function<void(const Room&)> persist;
  // Told of every enter and leave, when set.
  std::shared_ptr<AttendanceBook> attendance;
  // Checks the access tickets members enter with; null: no tickets, any client
  // enters as the user id it names.
  std::shared_ptr<const TicketVerifier> tickets;
  // The other nodes serving this room, when it runs on several (none in one process).
  std::shared_ptr<RoomLink> link;

  // What every room of a server takes from the server's options (bind address,
  // rates, time-out, port range, clock); persist, attendance and link stay unset.
  static ChatRoomSettings From(const ServerOptions& options);
};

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
  void PostSchedule(const Schedule& s);
  // From another thread, for a room on several nodes: a packet another node's room
  // sent to its members (see RoomLink::Broadcast), for this room's members too.
  void PostRelayed(std::string packet, bool staff_only);
  // From another thread: the room's shared state as the cluster holds it now.
  void PostSharedState(const Room& shared);
  // From another thread: `userid` entered on another node, so its session `guid` here goes.
  void PostKick(uint32_t userid, uint64_t guid);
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

  struct Session {
    uint8_t claimed_role = 0;
    bool entered = false;
    uint32_t userid = 0;
    uint8_t role = 0;  // accepted broadcast_role
    std::string nickname;
    RakNet::SystemAddress address;
    RateLimiter limiter;
  };
  using SessionMap = std::unordered_map<uint64_t, Session>;  // by RakNet GUID
  void Handle(RakNet::Packet* p);
  void HandleApp(RakNet::Packet* p, Session& s);
  void OnEnter(RakNet::Packet* p, Session& s);
  void OnText(RakNet::Packet* p, Session& s);
  void OnMute(RakNet::Packet* p, Session& s);
  void OnPermission(RakNet::Packet* p, Session& s);
  void OnResetSchedule(RakNet::Packet* p, Session& s);
  void Tick();
  void ApplySchedule(const Schedule& s);
  void TakeClusterInbox();
  void ApplySharedState(const Room& shared);
  void TakeRelayedState(const std::string& packet);
  void KickForOtherNode(uint32_t userid, uint64_t guid);
  // Tells the session why it goes, closes its connection and forgets it.
  void KickSession(SessionMap::iterator session, const std::string& why);
  void ForgetSession(SessionMap::iterator session);
  // Hands a packet just sent to every member to the other nodes' rooms.
  void Share(const RakNet::BitStream& bs, bool staff_only);

  void SendTo(const RakNet::SystemAddress& to, const RakNet::BitStream& bs);
  void Notice(const RakNet::SystemAddress& to, const std::string& text);
  void TellRoomState(const RakNet::SystemAddress& to);
  // Every entered member except `except` (when given); only non-viewers when `staff_only`.
  void SendToMembers(const RakNet::BitStream& bs, const RakNet::SystemAddress* except, bool staff_only);
  void Persist();
  std::string Tag() const;

  Room room_;
  ChatRoomSettings settings_;
  ServerLog& log_;
  ServingPeer serving_;
  RakNet::RakPeerInterface* peer_ = nullptr;  // serving_'s while it runs
  uint16_t port_ = 0;
  std::mutex inbox_mutex_;
  std::optional<Schedule> inbox_schedule_;
  // From the other nodes; a relay that outruns the room's thread is cut at this many packets.
  static constexpr size_t kMaxRelayedWaiting = 65536;
  std::vector<std::pair<std::string, bool>> inbox_relayed_;
  std::optional<Room> inbox_shared_;
  std::vector<std::pair<uint32_t, uint64_t>> inbox_kicks_;
  bool relay_overflow_logged_ = false;
  Room shared_;  // the state last shared with the other nodes (or taken from them)
  bool closed_announced_ = false;
  static constexpr int64_t kOccupied = INT64_MIN;
  std::atomic<int64_t> empty_since_{kOccupied};
  std::atomic<uint32_t> connections_{0};
  std::atomic<uint32_t> capacity_{0};

  SessionMap sessions_;
  std::unordered_map<uint32_t, uint64_t> entered_by_user_;  // userid -> GUID
};

}  // namespace dodori::servers
