/*
 * Runs one chat room on its own RakNet peer. Handle takes the network's packets and keeps the
 * sessions, keyed by connection GUID, while Tick takes what other threads left in the inbox and
 * announces the closing. A connection becomes a member only through OnEnter, which also sees that
 * a userid has one session. room_ is the state in force and shared_ the state last exchanged with
 * the other nodes; Persist hands both to the link, so changes that came from the cluster must
 * update both.
 */
#include "ChatRoom.h"

#include <BitStream.h>
#include <MessageIdentifiers.h>
#include <RakPeerInterface.h>

#include <vector>

#include "RelayedChange.h"
#include "RoomChange.h"
#include "Wire.h"

namespace dodori::servers {

namespace {

constexpr const char* kKickedText = "您的账号已在别处登录，这里的连接已断开。";

// A nickname as it may appear in a log line: control characters would let a
// member forge lines of their own.
std::string LogSafe(const std::string& text) {
  std::string out;
  // The unsigned type matters: the bytes of UTF-8 text from 0x80 up would be negative in a signed
  // char and turn into question marks.
  for (unsigned char c : text) out += c < 0x20 || c == 0x7F ? '?' : char(c);
  return out;
}

}  // namespace

// Members are initialised in the order of their declaration, whatever the order here. Tag() reads
// room_, and shared_, texts_ and administration_ are built from it, so room_ has to be declared
// before them; likewise settings_ before members_.
ChatRoom::ChatRoom(Room room, ChatRoomSettings settings, ServerLog& log)
    : room_(std::move(room)),
      settings_(std::move(settings)),
      log_(log),
      inbox_(log, Tag()),
      shared_(room_),
      members_(peer_, settings_.link),
      texts_(room_, members_, log_),
      administration_(
          room_, members_, log_, [this] { Persist(); }, [this](const Schedule& s) { ApplySchedule(s); }) {}

ChatRoom::~ChatRoom() { Stop(); }

std::string ChatRoom::Tag() const { return RoomTag(room_.id); }

// Builds the list of ports to try. With a stored port 5000 and a range of 6000 to 6002, keep_port
// tries 5000 alone; without it 5000, 6000, 6001 and 6002 are tried in turn. With no range
// configured, port 0 lets the system choose.
bool ChatRoom::Start(bool keep_port) {
  // A room without a capacity still gets a peer for one connection.
  const unsigned capacity = room_.capacity ? room_.capacity : 1;
  std::vector<uint16_t> ports;
  if (room_.port != 0) ports.push_back(room_.port);
  if (room_.port == 0 || !keep_port) {
    if (settings_.port_first == 0) ports.push_back(0);
    // p is wider than a port on purpose: a 16-bit counter would wrap after 65535 and never pass a
    // port_last of that value.
    for (unsigned p = settings_.port_first; p != 0 && p <= settings_.port_last; ++p) ports.push_back(uint16_t(p));
  }
  // A member reconnecting while the room starts finds a peer that takes it; a port
  // simply taken is skipped without a word.
  const ServingPeerLimits limits{capacity, room_.password, settings_.peer_timeout_ms,
                                 /*half_open_at_once=*/128, /*half_open_per_address=*/32};
  if (!serving_.Start(limits, settings_.bind, ports, /*skip_taken=*/true)) return false;  // the caller reports it, once
  peer_ = serving_.peer();
  port_ = serving_.port();
  capacity_ = capacity;
  room_.port = port_;  // the registry stores it; persisting from here would re-enter its lock
  // A room that is already past its close time starts as announced, so Tick stays silent about it.
  closed_announced_ = RoomClosed(room_.schedule, settings_.clock());
  empty_since_ = settings_.clock();
  log_.Line(Tag() + "serving on port " + std::to_string(port_) + ", capacity " + std::to_string(capacity));
  // Comes last, since the handlers use the peer, room state and flags set above.
  serving_.Serve([this](RakNet::Packet* p) { Handle(p); }, [this] { Tick(); });
  return true;
}

void ChatRoom::Stop() {
  if (!peer_) return;
  serving_.Stop();
  peer_ = nullptr;
  log_.Line(Tag() + "stopped");
}

// New schedules, from the centre or the cluster, are applied before the close time is checked, so
// a room extended just in time is not announced as closed.
void ChatRoom::Tick() {
  const std::optional<Schedule> posted = inbox_.TakeSchedule();
  // Stored again so that a change persisted from this thread since the centre's post cannot keep the old schedule.
  if (posted) ApplySchedule(*posted);
  if (settings_.link) TakeClusterInbox();
  if (!closed_announced_ && RoomClosed(room_.schedule, settings_.clock())) {
    // Keeps the announcement to one per closing; a schedule that reopens the room clears the flag
    // again.
    closed_announced_ = true;
    RakNet::BitStream bs;
    PacketWriter(bs, SUB_ROOM_CLOSED);
    members_.SendToMembers(bs, nullptr, false);
    log_.Line(Tag() + "closed at its close time");
  }
}

void ChatRoom::TakeClusterInbox() {
  auto [relayed, shared, kicks] = inbox_.TakeCluster();
  // The state first: a text relayed after a mute meets the mute already.
  if (shared) ApplySharedState(*shared);
  for (const auto& [userid, guid] : kicks) KickForOtherNode(userid, guid);
  for (auto& [packet, staff_only] : relayed) {
    // Applied before the packet is passed on, so that members do not hear of a change this node
    // does not enforce yet.
    TakeRelayedState(packet);
    // The false makes the stream refer to the packet's bytes instead of copying them; the string
    // must outlive it.
    RakNet::BitStream bs(reinterpret_cast<unsigned char*>(packet.data()), packet.size(), false);
    members_.SendToMembers(bs, nullptr, staff_only);
  }
}

// Packets that carry no room change pass without effect. A change is worked out on a copy of room_
// and goes through ApplySharedState, which updates shared_ too; otherwise the next Persist would
// send it out again as this node's own.
void ChatRoom::TakeRelayedState(const std::string& packet) {
  // A member told of a mute here must find it in force here, before the bucket's copy arrives.
  if (const std::optional<RoomChange> change = RelayedChange(packet)) ApplySharedState(ApplyRoomChange(room_, *change));
}

// Copies field by field instead of assigning the whole room, and does not call Persist, as the
// state came from the cluster.
void ChatRoom::ApplySharedState(const Room& s) {
  // The peer's password, capacity and port stay as this node started them.
  room_.name = s.name;
  room_.anchor = s.anchor;
  room_.members = s.members;
  room_.muted = s.muted;
  room_.muted_users = s.muted_users;
  room_.forbid_mask = s.forbid_mask;
  if (!(room_.schedule == s.schedule)) {
    room_.schedule = s.schedule;
    // Can only clear the flag. If the new schedule has the room open, a later closing is announced
    // afresh; if it is still closed, members are not told twice.
    closed_announced_ = closed_announced_ && RoomClosed(s.schedule, settings_.clock());
  }
  shared_ = room_;
}

// The request names one connection. If the user has meanwhile come back here with another GUID,
// the newer session stays. Neither the attendance nor the link is told of a leave, because the
// user is still in the room on the other node.
void ChatRoom::KickForOtherNode(uint32_t userid, uint64_t guid) {
  auto u = members_.entered_by_user().find(userid);
  if (u == members_.entered_by_user().end() || u->second != guid) return;
  members_.entered_by_user().erase(u);
  auto o = members_.sessions().find(guid);
  if (o == members_.sessions().end()) return;
  KickSession(o, "userid " + std::to_string(userid) + " entered on another node; removed the session at ");
}

// Leaves entered_by_user to the caller, which either erases the mapping first or overwrites it
// afterwards. The notice goes out before the connection is closed, and ForgetSession runs last
// because it invalidates the iterator whose address is used until then.
void ChatRoom::KickSession(SessionMap::iterator session, const std::string& why) {
  RakNet::BitStream kicked;
  PacketWriter(kicked, SUB_KICKED).String(kKickedText);
  members_.SendTo(session->second.address, kicked);
  peer_->CloseConnection(session->second.address, true, 0, LOW_PRIORITY);
  log_.Line(Tag() + why + AddressText(session->second.address));
  ForgetSession(session);
}

// Sessions are erased through here so that the connection count and the start of an empty period
// stay in step with the map.
void ChatRoom::ForgetSession(SessionMap::iterator session) {
  members_.sessions().erase(session);
  connections_ = uint32_t(members_.sessions().size());
  if (members_.sessions().empty()) empty_since_ = settings_.clock();
}

void ChatRoom::Handle(RakNet::Packet* p) {
  if (p->length == 0) return;
  const uint64_t guid = p->guid.g;
  switch (p->data[0]) {
    case ID_NEW_INCOMING_CONNECTION: {
      Session s;
      s.address = p->systemAddress;
      s.limiter = RateLimiter(settings_.text_rate);
      // The session exists from now on, but is no member until OnEnter sets `entered`.
      members_.sessions()[guid] = std::move(s);
      connections_ = uint32_t(members_.sessions().size());
      empty_since_ = kOccupied;
      log_.Line(Tag() + "connection from " + AddressText(p->systemAddress));
      return;
    }
    case ID_DISCONNECTION_NOTIFICATION:
    case ID_CONNECTION_LOST: {
      auto it = members_.sessions().find(guid);
      // A session that was kicked is already gone when its disconnection arrives, so nothing is
      // counted twice.
      if (it == members_.sessions().end()) return;
      if (it->second.entered) {
        auto u = members_.entered_by_user().find(it->second.userid);
        // The user has left only if the userid still maps to this connection. When a newer session
        // has taken it over, the visit goes on there.
        if (u != members_.entered_by_user().end() && u->second == guid) {
          members_.entered_by_user().erase(u);
          if (settings_.attendance) settings_.attendance->Left(room_.id, it->second.userid, settings_.clock());
          if (settings_.link) settings_.link->Left(it->second.userid, guid);
        }
      }
      log_.Line(Tag() + (p->data[0] == ID_CONNECTION_LOST ? "connection lost: " : "disconnected: ") +
                AddressText(p->systemAddress) +
                (it->second.entered ? " userid " + std::to_string(it->second.userid) : ""));
      // Last, since the log line above still reads the session.
      ForgetSession(it);
      return;
    }
    case ID_APP_PACKET: {
      auto it = members_.sessions().find(guid);
      if (it == members_.sessions().end()) return;
      HandleApp(p, it->second);
      return;
    }
    default:
      return;
  }
}

// As in Handle, `return` ends a packet that was dealt with, while `break` reaches the log line for
// malformed or unknown ones.
void ChatRoom::HandleApp(RakNet::Packet* p, Session& s) {
  if (p->length < 2) {
    log_.Line(Tag() + "error: packet without sub-id from " + AddressText(p->systemAddress));
    return;
  }
  switch (p->data[1]) {
    case SUB_SET_ROLE: {
      PacketReader r(p->data + 2, p->length - 2);
      const uint8_t role = r.U8();
      if (r.Exhausted()) break;
      // Only noted here; OnEnter judges the claim and copies it to s.role when it admits the user.
      s.claimed_role = role;
      RakNet::BitStream bs;
      PacketWriter(bs, SUB_SET_ROLE_REPLY).U8(0);
      members_.SendTo(p->systemAddress, bs);
      return;
    }
    case SUB_ENTER_ROOM:
      OnEnter(p, s);
      return;
    case SUB_TEXT:
    case SUB_COMMAND:
    case SUB_EXT_TEXT:
      texts_.OnText(p, s);
      return;
    case SUB_MUTE:
      administration_.OnMute(p, s);
      return;
    case SUB_PERMISSION:
      administration_.OnPermission(p, s);
      return;
    case SUB_RESET_SCHEDULE:
      administration_.OnResetSchedule(p, s);
      return;
    default:
      break;
  }
  log_.Line(Tag() + "error: dropped malformed or unknown packet (sub-id " + std::to_string(p->data[1]) + ", " +
            std::to_string(p->length) + " bytes) from " + AddressText(p->systemAddress));
}

// Reads the request, decides on it, removes an older session of the same user, records the new
// member, and then sends the room's state. A refusal returns before any membership changes, so a
// session that had entered before keeps its former userid and role, and the connection stays open.
void ChatRoom::OnEnter(RakNet::Packet* p, Session& s) {
  PacketReader r(p->data + 2, p->length - 2);
  const uint32_t userid = r.U32();
  std::string nickname = r.String(kMaxNickname);
  const std::string_view ticket = r.StringView();  // a secret: never logged
  r.U32();                                         // client version: every version speaks the same catalogue
  // The version is read although it is not used, so a packet that ends before it counts as
  // malformed.
  if (r.Exhausted()) {
    log_.Line(Tag() + "error: malformed enter request from " + AddressText(p->systemAddress));
    return;
  }
  EnterResult result;
  if (settings_.tickets) {
    TicketClaims claims;
    const TicketProblem problem = settings_.tickets->Verify(ticket, settings_.clock(), &claims);
    // Called even when Verify failed: the problem is passed along, and the room's rules turn it
    // into a result.
    result = CheckTicketEnter(room_, problem, claims, userid, s.claimed_role, settings_.clock());
    // A nickname in the ticket overrides the one the client sent; a ticket without one leaves the
    // client's.
    if (result == EnterResult::Ok && !claims.name.empty()) nickname = std::move(claims.name);
    if (result == EnterResult::TicketInvalid)
      log_.Line(Tag() + "ticket of an entry from " + AddressText(p->systemAddress) + ": " + TicketProblemText(problem));
  } else {
    result = CheckEnter(room_, userid, s.claimed_role, settings_.clock());
  }
  if (result != EnterResult::Ok) {
    members_.Notice(p->systemAddress, EnterRefusalText(result));
    RakNet::BitStream bs;
    PacketWriter(bs, SUB_ENTER_ROOM_REPLY).U8(static_cast<uint8_t>(result));
    members_.SendTo(p->systemAddress, bs);
    log_.Line(Tag() + "refused enter of userid " + std::to_string(userid) + " claiming role " +
              std::to_string(s.claimed_role) + ": " + EnterRefusalWords(static_cast<uint8_t>(result)));
    return;
  }
  // The first admitted user with role 1 becomes the anchor of an auto-created room; the test for 0
  // keeps later ones from taking the place.
  if (s.claimed_role == 1 && room_.auto_anchor && room_.anchor == 0) {
    room_ = ApplyRoomChange(std::move(room_), AnchorChange{userid});
    Persist();
    log_.Line(Tag() + "userid " + std::to_string(userid) + " became the anchor of this auto-created room");
  }

  const uint64_t guid = p->guid.g;
  auto& entered_by_user = members_.entered_by_user();
  if (s.entered && s.userid != userid) {
    auto u = entered_by_user.find(s.userid);
    if (u != entered_by_user.end() && u->second == guid) entered_by_user.erase(u);
  }
  // One session per userid: the newer one wins, the older is told why and dropped.
  auto older = entered_by_user.find(userid);
  // Entering again on the same connection is no second session and must not kick itself.
  if (older != entered_by_user.end() && older->second != guid) {
    auto o = members_.sessions().find(older->second);
    if (o != members_.sessions().end())
      KickSession(o, "userid " + std::to_string(userid) + " entered again; removed the older session at ");
  }
  s.entered = true;
  s.userid = userid;
  s.role = s.claimed_role;
  s.nickname = std::move(nickname);
  entered_by_user[userid] = guid;
  // Kicking the older session reported no leave, so the book still has the user present and
  // continues the visit instead of counting a new one.
  if (settings_.attendance) settings_.attendance->Entered(room_.id, userid, s.nickname, s.role, settings_.clock());
  if (settings_.link) settings_.link->Entered(userid, guid, s.nickname, s.role);

  RakNet::BitStream reply;
  // The acceptance goes first, ahead of the state messages that follow.
  PacketWriter(reply, SUB_ENTER_ROOM_REPLY).U8(0);
  members_.SendTo(p->systemAddress, reply);
  // The newcomer learns the room's state it would otherwise have missed.
  RakNet::BitStream mask;
  PacketWriter(mask, SUB_PERMISSION).U8(PERMISSION_WHOLE_MASK).U32(room_.forbid_mask);
  members_.SendTo(p->systemAddress, mask);
  if (room_.muted) {
    RakNet::BitStream mute;
    // Userid 0 stands for the whole room here; the message for a single muted user carries the
    // userid and nickname.
    PacketWriter(mute, SUB_MUTE).U8(1).U32(0);
    members_.SendTo(p->systemAddress, mute);
  }
  if (room_.muted_users.count(userid)) {
    RakNet::BitStream mute;
    PacketWriter(mute, SUB_MUTE).U8(1).U32(userid).String(s.nickname);
    members_.SendTo(p->systemAddress, mute);
  }
  log_.Line(Tag() + "userid " + std::to_string(userid) + " (" + LogSafe(s.nickname) + ") entered with role " +
            std::to_string(s.role) + " from " + AddressText(p->systemAddress));
}

void ChatRoom::ApplySchedule(const Schedule& s) {
  room_ = ApplyRoomChange(std::move(room_), ScheduleChange{s});
  // If the closing was announced and the new schedule opens the room again, the flag drops and
  // Tick announces the next closing; otherwise it stays as it was.
  closed_announced_ = closed_announced_ && RoomClosed(s, settings_.clock());
  Persist();
}

// Every change made on this node must end here. The link receives the state before and after;
// shared_ then moves up to room_, or the next call would report the same difference again.
void ChatRoom::Persist() {
  if (settings_.persist) settings_.persist(room_);
  if (settings_.link) {
    settings_.link->StateChanged(shared_, room_);
    shared_ = room_;
  }
}

}  // namespace dodori::servers
