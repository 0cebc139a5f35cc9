#include "ChatRoom.h"

#include <BitStream.h>
#include <MessageIdentifiers.h>
#include <RakPeerInterface.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "RoomChange.h"
#include "ServerOptions.h"
#include "Wire.h"

namespace dodori::servers {

namespace {

constexpr const char* kKickedText = "您的账号已在别处登录，这里的连接已断开。";
constexpr const char* kNotEnteredText = "[系统提示]：还没有进入聊天室，消息没有发出。";
constexpr const char* kNoRightText = "[系统提示]：只有主播和管理成员可以管理聊天室。";
constexpr const char* kMuteListFullText = "[系统提示]：禁言名单已满，请先解除一些禁言。";
constexpr const char* kTooFastText = "[系统提示]：发言太快了，多出的消息没有发出。";

std::string UnknownPermissionText(uint8_t item) {
  return "[系统提示]：无法识别的权限项目(" + std::to_string(item) + ")，设置没有发出。";
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A nickname as it may appear in a log line: control characters would let a
// member forge lines of their own.
std::string LogSafe(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += c < 0x20 || c == 0x7F ? '?' : char(c);
  return out;
}

std::string AddressText(const RakNet::SystemAddress& a) {
  char buf[64];
  a.ToString(true, buf, '|');
  return buf;
}

// The change of the room's state a packet relayed from another node's room carries, if any.
std::optional<RoomChange> RelayedChange(const std::string& packet) {
  if (packet.size() < 2) return std::nullopt;
  const auto* data = reinterpret_cast<const uint8_t*>(packet.data());
  PacketReader r(data + 2, packet.size() - 2);
  RoomChange change;
  switch (data[1]) {
    case SUB_MUTE: {
      const uint8_t on = r.U8();
      change = MuteChange{on == 1, r.U32()};
      break;
    }
    case SUB_PERMISSION: {
      const uint8_t item = r.U8();
      change = PermissionChange{item, r.U32()};
      break;
    }
    case SUB_RESET_SCHEDULE_REPLY:
      if (r.U8() != 0) return std::nullopt;
      change = ScheduleChange{Schedule::Read(r)};
      break;
    default:
      return std::nullopt;
  }
  if (r.Exhausted()) return std::nullopt;
  return change;
}

}  // namespace

ChatRoom::ChatRoom(Room room, ChatRoomSettings settings, ServerLog& log)
    : room_(std::move(room)), settings_(std::move(settings)), log_(log), shared_(room_) {}

ChatRoom::~ChatRoom() { Stop(); }

std::string ChatRoom::Tag() const { return "room " + std::to_string(room_.id) + ": "; }

bool ChatRoom::Start(bool keep_port) {
  const unsigned capacity = room_.capacity ? room_.capacity : 1;
  std::vector<uint16_t> ports;
  if (room_.port != 0) ports.push_back(room_.port);
  if (room_.port == 0 || !keep_port) {
    if (settings_.port_first == 0) ports.push_back(0);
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
  closed_announced_ = RoomClosed(room_.schedule, settings_.clock());
  empty_since_ = settings_.clock();
  log_.Line(Tag() + "serving on port " + std::to_string(port_) + ", capacity " + std::to_string(capacity));
  serving_.Serve([this](RakNet::Packet* p) { Handle(p); }, [this] { Tick(); });
  return true;
}

void ChatRoom::Stop() {
  if (!peer_) return;
  serving_.Stop();
  peer_ = nullptr;
  log_.Line(Tag() + "stopped");
}

void ChatRoom::PostSchedule(const Schedule& s) {
  std::lock_guard lock(inbox_mutex_);
  inbox_schedule_ = s;
}

void ChatRoom::PostRelayed(std::string packet, bool staff_only) {
  std::lock_guard lock(inbox_mutex_);
  if (inbox_relayed_.size() >= kMaxRelayedWaiting) {
    if (!relay_overflow_logged_)
      log_.Line(Tag() + "error: relayed packets arrive faster than the room sends them; dropping");
    relay_overflow_logged_ = true;
    return;
  }
  inbox_relayed_.emplace_back(std::move(packet), staff_only);
}

void ChatRoom::PostSharedState(const Room& shared) {
  std::lock_guard lock(inbox_mutex_);
  inbox_shared_ = shared;
}

void ChatRoom::PostKick(uint32_t userid, uint64_t guid) {
  std::lock_guard lock(inbox_mutex_);
  inbox_kicks_.emplace_back(userid, guid);
}

void ChatRoom::Tick() {
  std::optional<Schedule> posted;
  {
    std::lock_guard lock(inbox_mutex_);
    posted.swap(inbox_schedule_);
  }
  // Stored again so that a change persisted from this thread since the centre's post cannot keep the old schedule.
  if (posted) ApplySchedule(*posted);
  if (settings_.link) TakeClusterInbox();
  if (!closed_announced_ && RoomClosed(room_.schedule, settings_.clock())) {
    closed_announced_ = true;
    RakNet::BitStream bs;
    PacketWriter(bs, SUB_ROOM_CLOSED);
    SendToMembers(bs, nullptr, false);
    log_.Line(Tag() + "closed at its close time");
  }
}

void ChatRoom::TakeClusterInbox() {
  std::vector<std::pair<std::string, bool>> relayed;
  std::optional<Room> shared;
  std::vector<std::pair<uint32_t, uint64_t>> kicks;
  {
    std::lock_guard lock(inbox_mutex_);
    relayed.swap(inbox_relayed_);
    shared.swap(inbox_shared_);
    kicks.swap(inbox_kicks_);
    if (relayed.empty()) relay_overflow_logged_ = false;
  }
  // The state first: a text relayed after a mute meets the mute already.
  if (shared) ApplySharedState(*shared);
  for (const auto& [userid, guid] : kicks) KickForOtherNode(userid, guid);
  for (auto& [packet, staff_only] : relayed) {
    TakeRelayedState(packet);
    RakNet::BitStream bs(reinterpret_cast<unsigned char*>(packet.data()), packet.size(), false);
    SendToMembers(bs, nullptr, staff_only);
  }
}

void ChatRoom::TakeRelayedState(const std::string& packet) {
  // A member told of a mute here must find it in force here, before the bucket's copy arrives.
  if (const std::optional<RoomChange> change = RelayedChange(packet)) ApplySharedState(ApplyRoomChange(room_, *change));
}

ChatRoomSettings ChatRoomSettings::From(const ServerOptions& options) {
  ChatRoomSettings s;
  s.bind = options.bind;
  s.text_rate = options.text_rate;
  s.peer_timeout_ms = options.peer_timeout_ms;
  s.port_first = options.room_port_first;
  s.port_last = options.room_port_last;
  s.clock = options.clock;
  if (!options.access_key.empty()) s.tickets = std::make_shared<const TicketVerifier>(options.access_key);
  return s;
}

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
    closed_announced_ = closed_announced_ && RoomClosed(s.schedule, settings_.clock());
  }
  shared_ = room_;
}

void ChatRoom::KickForOtherNode(uint32_t userid, uint64_t guid) {
  auto u = entered_by_user_.find(userid);
  if (u == entered_by_user_.end() || u->second != guid) return;
  entered_by_user_.erase(u);
  auto o = sessions_.find(guid);
  if (o == sessions_.end()) return;
  KickSession(o, "userid " + std::to_string(userid) + " entered on another node; removed the session at ");
}

void ChatRoom::KickSession(SessionMap::iterator session, const std::string& why) {
  RakNet::BitStream kicked;
  PacketWriter(kicked, SUB_KICKED).String(kKickedText);
  SendTo(session->second.address, kicked);
  peer_->CloseConnection(session->second.address, true, 0, LOW_PRIORITY);
  log_.Line(Tag() + why + AddressText(session->second.address));
  ForgetSession(session);
}

void ChatRoom::ForgetSession(SessionMap::iterator session) {
  sessions_.erase(session);
  connections_ = uint32_t(sessions_.size());
  if (sessions_.empty()) empty_since_ = settings_.clock();
}

void ChatRoom::Share(const RakNet::BitStream& bs, bool staff_only) {
  if (settings_.link) settings_.link->Broadcast(bs.GetData(), bs.GetNumberOfBytesUsed(), staff_only);
}

void ChatRoom::Handle(RakNet::Packet* p) {
  if (p->length == 0) return;
  const uint64_t guid = p->guid.g;
  switch (p->data[0]) {
    case ID_NEW_INCOMING_CONNECTION: {
      Session s;
      s.address = p->systemAddress;
      s.limiter = RateLimiter(settings_.text_rate);
      sessions_[guid] = std::move(s);
      connections_ = uint32_t(sessions_.size());
      empty_since_ = kOccupied;
      log_.Line(Tag() + "connection from " + AddressText(p->systemAddress));
      return;
    }
    case ID_DISCONNECTION_NOTIFICATION:
    case ID_CONNECTION_LOST: {
      auto it = sessions_.find(guid);
      if (it == sessions_.end()) return;
      if (it->second.entered) {
        auto u = entered_by_user_.find(it->second.userid);
        if (u != entered_by_user_.end() && u->second == guid) {
          entered_by_user_.erase(u);
          if (settings_.attendance) settings_.attendance->Left(room_.id, it->second.userid, settings_.clock());
          if (settings_.link) settings_.link->Left(it->second.userid, guid);
        }
      }
      log_.Line(Tag() + (p->data[0] == ID_CONNECTION_LOST ? "connection lost: " : "disconnected: ") +
                AddressText(p->systemAddress) +
                (it->second.entered ? " userid " + std::to_string(it->second.userid) : ""));
      ForgetSession(it);
      return;
    }
    case ID_APP_PACKET: {
      auto it = sessions_.find(guid);
      if (it == sessions_.end()) return;
      HandleApp(p, it->second);
      return;
    }
    default:
      return;
  }
}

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
      s.claimed_role = role;
      RakNet::BitStream bs;
      PacketWriter(bs, SUB_SET_ROLE_REPLY).U8(0);
      SendTo(p->systemAddress, bs);
      return;
    }
    case SUB_ENTER_ROOM:
      OnEnter(p, s);
      return;
    case SUB_TEXT:
    case SUB_COMMAND:
    case SUB_EXT_TEXT:
      OnText(p, s);
      return;
    case SUB_MUTE:
      OnMute(p, s);
      return;
    case SUB_PERMISSION:
      OnPermission(p, s);
      return;
    case SUB_RESET_SCHEDULE:
      OnResetSchedule(p, s);
      return;
    default:
      break;
  }
  log_.Line(Tag() + "error: dropped malformed or unknown packet (sub-id " + std::to_string(p->data[1]) + ", " +
            std::to_string(p->length) + " bytes) from " + AddressText(p->systemAddress));
}

void ChatRoom::OnEnter(RakNet::Packet* p, Session& s) {
  PacketReader r(p->data + 2, p->length - 2);
  const uint32_t userid = r.U32();
  std::string nickname = r.String(kMaxNickname);
  const std::string_view ticket = r.StringView();  // a secret: never logged
  r.U32();                                         // client version: every version speaks the same catalogue
  if (r.Exhausted()) {
    log_.Line(Tag() + "error: malformed enter request from " + AddressText(p->systemAddress));
    return;
  }
  EnterResult result;
  if (settings_.tickets) {
    TicketClaims claims;
    const TicketProblem problem = settings_.tickets->Verify(ticket, settings_.clock(), &claims);
    result = CheckTicketEnter(room_, problem, claims, userid, s.claimed_role, settings_.clock());
    if (result == EnterResult::Ok && !claims.name.empty()) nickname = std::move(claims.name);
    if (result == EnterResult::TicketInvalid)
      log_.Line(Tag() + "ticket of an entry from " + AddressText(p->systemAddress) + ": " + TicketProblemText(problem));
  } else {
    result = CheckEnter(room_, userid, s.claimed_role, settings_.clock());
  }
  if (result != EnterResult::Ok) {
    Notice(p->systemAddress, EnterRefusalText(result));
    RakNet::BitStream bs;
    PacketWriter(bs, SUB_ENTER_ROOM_REPLY).U8(static_cast<uint8_t>(result));
    SendTo(p->systemAddress, bs);
    log_.Line(Tag() + "refused enter of userid " + std::to_string(userid) + " claiming role " +
              std::to_string(s.claimed_role) + ": " + EnterRefusalWords(static_cast<uint8_t>(result)));
    return;
  }
  if (s.claimed_role == 1 && room_.auto_anchor && room_.anchor == 0) {
    room_ = ApplyRoomChange(std::move(room_), AnchorChange{userid});
    Persist();
    log_.Line(Tag() + "userid " + std::to_string(userid) + " became the anchor of this auto-created room");
  }

  const uint64_t guid = p->guid.g;
  if (s.entered && s.userid != userid) {
    auto u = entered_by_user_.find(s.userid);
    if (u != entered_by_user_.end() && u->second == guid) entered_by_user_.erase(u);
  }
  // One session per userid: the newer one wins, the older is told why and dropped.
  auto older = entered_by_user_.find(userid);
  if (older != entered_by_user_.end() && older->second != guid) {
    auto o = sessions_.find(older->second);
    if (o != sessions_.end())
      KickSession(o, "userid " + std::to_string(userid) + " entered again; removed the older session at ");
  }
  s.entered = true;
  s.userid = userid;
  s.role = s.claimed_role;
  s.nickname = std::move(nickname);
  entered_by_user_[userid] = guid;
  if (settings_.attendance) settings_.attendance->Entered(room_.id, userid, s.nickname, s.role, settings_.clock());
  if (settings_.link) settings_.link->Entered(userid, guid, s.nickname, s.role);

  RakNet::BitStream reply;
  PacketWriter(reply, SUB_ENTER_ROOM_REPLY).U8(0);
  SendTo(p->systemAddress, reply);
  // The newcomer learns the room's state it would otherwise have missed.
  RakNet::BitStream mask;
  PacketWriter(mask, SUB_PERMISSION).U8(PERMISSION_WHOLE_MASK).U32(room_.forbid_mask);
  SendTo(p->systemAddress, mask);
  if (room_.muted) {
    RakNet::BitStream mute;
    PacketWriter(mute, SUB_MUTE).U8(1).U32(0);
    SendTo(p->systemAddress, mute);
  }
  if (room_.muted_users.count(userid)) {
    RakNet::BitStream mute;
    PacketWriter(mute, SUB_MUTE).U8(1).U32(userid).String(s.nickname);
    SendTo(p->systemAddress, mute);
  }
  log_.Line(Tag() + "userid " + std::to_string(userid) + " (" + LogSafe(s.nickname) + ") entered with role " +
            std::to_string(s.role) + " from " + AddressText(p->systemAddress));
}

void ChatRoom::OnText(RakNet::Packet* p, Session& s) {
  const uint8_t sub = p->data[1];
  PacketReader r(p->data + 2, p->length - 2);
  std::string text = r.String();
  r.String(0);  // the sender's claimed nickname, userid and role are replaced by the session's
  r.U32();
  const uint32_t user_role = r.U32();
  r.U8();
  if (r.Exhausted() || text.size() > kMaxText) {
    log_.Line(Tag() + "error: dropped malformed or oversized text from " + AddressText(p->systemAddress));
    return;
  }
  if (!s.entered) {
    Notice(p->systemAddress, kNotEnteredText);
    return;
  }
  bool warn = false;
  if (!s.limiter.Allow(NowMs(), &warn)) {
    if (warn) {
      Notice(p->systemAddress, kTooFastText);
      log_.Line(Tag() + "userid " + std::to_string(s.userid) + " sends too fast; dropping the excess");
    }
    return;
  }
  const TextKind kind = ClassifyText(sub, text);
  if (kind == TextKind::Command) {
    std::vector<std::string> nicknames;
    for (const auto& [userid, guid] : entered_by_user_) {
      auto it = sessions_.find(guid);
      if (it != sessions_.end()) nicknames.push_back(it->second.nickname);
    }
    Notice(p->systemAddress, CommandReply(text, room_.id, nicknames));
    return;
  }
  if (auto why = RefuseText(room_, Sender{s.userid, s.role}, kind)) {
    Notice(p->systemAddress, *why);
    return;
  }
  RakNet::BitStream bs;
  PacketWriter(bs, sub).String(text).String(s.nickname).U32(s.userid).U32(user_role).U8(s.role);
  const bool staff_only = s.role == 0 && !ViewersSeeEachOther(room_.forbid_mask, kind);
  SendToMembers(bs, &p->systemAddress, staff_only);
  Share(bs, staff_only);
}

void ChatRoom::OnMute(RakNet::Packet* p, Session& s) {
  PacketReader r(p->data + 2, p->length - 2);
  const uint8_t on = r.U8();
  const uint32_t target = r.U32();
  const std::string nickname = target ? r.String(kMaxNickname) : std::string();
  if (r.Exhausted()) {
    log_.Line(Tag() + "error: malformed mute request from " + AddressText(p->systemAddress));
    return;
  }
  if (!s.entered || s.role == 0) {
    Notice(p->systemAddress, kNoRightText);
    if (s.entered) TellRoomState(p->systemAddress);
    log_.Line(Tag() + "refused mute request of a viewer at " + AddressText(p->systemAddress));
    return;
  }
  if (target != 0 && on == 1 && !room_.muted_users.count(target) && room_.muted_users.size() >= kMaxMutedUsers) {
    Notice(p->systemAddress, kMuteListFullText);
    TellRoomState(p->systemAddress);
    log_.Line(Tag() + "refused a mute: the list of muted users is full");
    return;
  }
  room_ = ApplyRoomChange(std::move(room_), MuteChange{on == 1, target});
  Persist();
  RakNet::BitStream bs;
  PacketWriter w(bs, SUB_MUTE);
  w.U8(on).U32(target);
  if (target) w.String(nickname);
  SendToMembers(bs, nullptr, false);
  Share(bs, false);
}

// After a refused change: the room's whole mask, so that a window that showed the
// change at once puts its boxes back (an unchanged mask says nothing to its user).
void ChatRoom::TellRoomState(const RakNet::SystemAddress& to) {
  RakNet::BitStream mask;
  PacketWriter(mask, SUB_PERMISSION).U8(PERMISSION_WHOLE_MASK).U32(room_.forbid_mask);
  SendTo(to, mask);
}

void ChatRoom::OnPermission(RakNet::Packet* p, Session& s) {
  PacketReader r(p->data + 2, p->length - 2);
  const uint8_t item = r.U8();
  const uint32_t value = r.U32();
  if (r.Exhausted()) {
    log_.Line(Tag() + "error: malformed permission request from " + AddressText(p->systemAddress));
    return;
  }
  if (!s.entered || s.role == 0) {
    Notice(p->systemAddress, kNoRightText);
    if (s.entered) TellRoomState(p->systemAddress);
    log_.Line(Tag() + "refused permission request of a viewer at " + AddressText(p->systemAddress));
    return;
  }
  if (!PermissionItemKnown(item)) {
    Notice(p->systemAddress, UnknownPermissionText(item));
    log_.Line(Tag() + "refused unknown permission item " + std::to_string(item) + " from userid " +
              std::to_string(s.userid));
    return;
  }
  room_ = ApplyRoomChange(std::move(room_), PermissionChange{item, value});
  Persist();
  RakNet::BitStream bs;
  PacketWriter(bs, SUB_PERMISSION).U8(item).U32(value);
  SendToMembers(bs, nullptr, false);
  Share(bs, false);
}

void ChatRoom::OnResetSchedule(RakNet::Packet* p, Session& s) {
  PacketReader r(p->data + 2, p->length - 2);
  const uint32_t room_id = r.U32();
  const Schedule schedule = Schedule::Read(r);
  if (r.Exhausted()) {
    log_.Line(Tag() + "error: malformed schedule reset from " + AddressText(p->systemAddress));
    return;
  }
  if (!s.entered || s.role != 1 || room_id != room_.id || !ScheduleAcceptable(schedule)) {
    RakNet::BitStream bs;
    PacketWriter(bs, SUB_RESET_SCHEDULE_REPLY).U8(1);
    SendTo(p->systemAddress, bs);
    log_.Line(Tag() + "refused schedule reset from " + AddressText(p->systemAddress));
    return;
  }
  ApplySchedule(schedule);
  RakNet::BitStream bs;
  PacketWriter w(bs, SUB_RESET_SCHEDULE_REPLY);
  w.U8(0);
  schedule.Write(w);
  SendToMembers(bs, nullptr, false);
  Share(bs, false);
  log_.Line(Tag() + "schedule reset by userid " + std::to_string(s.userid));
}

void ChatRoom::ApplySchedule(const Schedule& s) {
  room_ = ApplyRoomChange(std::move(room_), ScheduleChange{s});
  closed_announced_ = closed_announced_ && RoomClosed(s, settings_.clock());
  Persist();
}

void ChatRoom::SendTo(const RakNet::SystemAddress& to, const RakNet::BitStream& bs) {
  peer_->Send(&bs, HIGH_PRIORITY, RELIABLE_ORDERED, 0, to, false);
}

void ChatRoom::Notice(const RakNet::SystemAddress& to, const std::string& text) {
  RakNet::BitStream bs;
  PacketWriter(bs, SUB_NOTICE).String(text);
  SendTo(to, bs);
}

void ChatRoom::SendToMembers(const RakNet::BitStream& bs, const RakNet::SystemAddress* except, bool staff_only) {
  // When every connection has entered, one broadcast is the whole fan-out
  // (RakNet's broadcast skips the address it is given).
  if (!staff_only && entered_by_user_.size() == sessions_.size()) {
    peer_->Send(&bs, HIGH_PRIORITY, RELIABLE_ORDERED, 0, except ? *except : RakNet::UNASSIGNED_SYSTEM_ADDRESS, true);
    return;
  }
  for (const auto& [guid, s] : sessions_) {
    if (!s.entered || (staff_only && s.role == 0)) continue;
    if (except && s.address == *except) continue;
    SendTo(s.address, bs);
  }
}

void ChatRoom::Persist() {
  if (settings_.persist) settings_.persist(room_);
  if (settings_.link) {
    settings_.link->StateChanged(shared_, room_);
    shared_ = room_;
  }
}

}  // namespace dodori::servers
