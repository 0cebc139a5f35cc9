/*
 * Takes one viewer through its join as a state machine over two peers, first the centre's and then
 * the chat-room server's. Packets move the stage on, and a reply counts only in the stage that
 * waits for it; Tick adds the clock and fails a stage that lasts too long. A failure either begins
 * the whole join again or settles the viewer as failed or lost. In raw mode the centre and all
 * requests are left out, and an accepted connection already means being in. Nothing runs by
 * itself: the owner has to keep calling Drain and Tick.
 */
#include "CrowdViewer.h"

#include <BitStream.h>
#include <MessageIdentifiers.h>
#include <RakPeerInterface.h>

#include "LoadTickets.h"
#include "Types.h"
#include "Wire.h"

namespace dodori::load {

namespace {

constexpr int64_t kStageTimeoutNs = 10'000'000'000;  // as the real clients' request timer
constexpr int64_t kCentreLingerNs = 1'000'000'000;   // for the disconnection notice to go out
// Begin counts the first try too, so this is four joins in all, not four retries.
constexpr int kMaxAttempts = 4;
constexpr uint32_t kClientVersion = 170306;

// A timestamped packet has its real identifier behind the first byte and eight bytes of time, at
// index 9. One too short to reach it gives 0, as an empty packet does.
uint8_t Identifier(const RakNet::Packet& p) {
  if (p.length == 0) return 0;
  if (p.data[0] != ID_TIMESTAMP) return p.data[0];
  return p.length > 9 ? p.data[9] : 0;
}

bool IsTransportFailure(uint8_t id) {
  switch (id) {
    case ID_CONNECTION_ATTEMPT_FAILED:
    case ID_ALREADY_CONNECTED:
    case ID_NO_FREE_INCOMING_CONNECTIONS:
    case ID_CONNECTION_BANNED:
    case ID_INCOMPATIBLE_PROTOCOL_VERSION:
    case ID_INVALID_PASSWORD:
    case ID_DISCONNECTION_NOTIFICATION:
    case ID_CONNECTION_LOST:
      return true;
    default:
      return false;
  }
}

std::string TransportWhy(uint8_t id) {
  switch (id) {
    case ID_NO_FREE_INCOMING_CONNECTIONS:
      return "full";
    case ID_INVALID_PASSWORD:
      return "wrong password";
    case ID_CONNECTION_ATTEMPT_FAILED:
      return "no answer";
    case ID_CONNECTION_LOST:
      return "connection lost";
    case ID_DISCONNECTION_NOTIFICATION:
      return "disconnected by the server";
    default:
      return "refused (" + std::to_string(id) + ")";
  }
}

// A viewer's role (broadcast_role 0), the first request on either server.
void SendRole(DrivenPeer& peer) {
  RakNet::BitStream bs;
  PacketWriter(bs, SUB_SET_ROLE).U8(0);
  peer.Send(bs);
}

}  // namespace

// The target is kept by reference and must outlive the viewer. The ticket is minted once and
// reused by every attempt; it stays empty in raw mode or without a key.
CrowdViewer::CrowdViewer(const CrowdTarget& target, uint32_t userid, std::string nickname)
    : target_(target), userid_(userid), nickname_(std::move(nickname)) {
  if (!target_.raw && !target_.access_key.empty())
    ticket_ = MemberTicket(target_.access_key, target_.room, userid_, 0, nickname_, target_.seconds);
}

void CrowdViewer::Progress(Stage next, int64_t now_ns) {
  stage_ = next;
  stage_since_ns_ = now_ns;
}

// May call Begin at once, which closes both peers and frees the packet being handled. Callers
// therefore return straight after it and do not touch the packet data again.
void CrowdViewer::Fail(std::string why, int64_t now_ns) {
  why_ = std::move(why);
  if (stage_ == Stage::kIn) {
    Progress(Stage::kLost, now_ns);
    return;
  }
  if (attempts_ < kMaxAttempts) {
    Begin(now_ns);
    return;
  }
  Progress(Stage::kFailed, now_ns);
  centre_.Close();
  chat_.Close();
}

// Closing both peers also drops a centre link still lingering from an earlier attempt, so its
// pending close is cleared as well. A peer that cannot start here ends the join without using the
// remaining attempts.
void CrowdViewer::Begin(int64_t now_ns) {
  ++attempts_;
  centre_.Close();
  chat_.Close();
  centre_close_ns_ = 0;
  DrivenPeer& first = target_.raw ? chat_ : centre_;
  ++generation_;
  if (!first.Start() || !first.Connect(target_.port, target_.password.data(), int(target_.password.size()))) {
    why_ = "no peer";
    Progress(Stage::kFailed, now_ns);
    return;
  }
  Progress(target_.raw ? Stage::kChat : Stage::kCentre, now_ns);
  if (target_.raw) chat_port_ = target_.port;
}

// The updates stand between reading and taking because a datagram becomes a packet only in an
// update cycle.
int CrowdViewer::Drain(int64_t now_ns, Sink& sink) {
  centre_.ReadSocket();
  centre_.Update();
  chat_.ReadSocket();
  chat_.Update();
  return TakePackets(now_ns, sink);
}

int CrowdViewer::TakePackets(int64_t now_ns, Sink& sink) {
  int n = 0;
  if (centre_.Fd() >= 0) {
    // Handling a packet can close or restart this peer. The next Receive then asks the peer as it
    // is now, and gives null if it was closed.
    for (RakNet::Packet* p = centre_.Receive(); p && centre_.Fd() >= 0; p = centre_.Receive(), ++n)
      OnCentrePacket(p->data, p->length, now_ns);
  }
  if (chat_.Fd() >= 0) {
    for (RakNet::Packet* p = chat_.Receive(); p && chat_.Fd() >= 0; p = chat_.Receive(), ++n)
      OnChatPacket(p->data, p->length, now_ns, sink);
  }
  return n;
}

void CrowdViewer::Tick(int64_t now_ns, Sink& sink) {
  centre_.Update();
  chat_.Update();
  TakePackets(now_ns, sink);  // what the timers made: a lost connection, a failed attempt
  // Zero has to be ruled out first, or every tick would close the centre peer in the middle of a
  // join.
  if (centre_close_ns_ != 0 && now_ns >= centre_close_ns_) {
    centre_.Close();
    centre_close_ns_ = 0;
  }
  // The limit is per stage, as Progress resets the clock: a join that moves on every nine seconds
  // never times out. A viewer in the room is exempt and may stay quiet for longer.
  if (!Done() && stage_ != Stage::kIdle && now_ns - stage_since_ns_ > kStageTimeoutNs) Fail("timed out", now_ns);
}

void CrowdViewer::OnCentrePacket(const uint8_t* data, size_t length, int64_t now_ns) {
  RakNet::Packet p{};
  p.data = const_cast<uint8_t*>(data);
  p.length = unsigned(length);
  const uint8_t id = Identifier(p);
  // After the lookup the centre's packets no longer matter; its disconnection must not fail a join
  // that has gone on to the chat-room server.
  if (stage_ != Stage::kCentre && stage_ != Stage::kRole && stage_ != Stage::kLookup) return;  // lingering
  if (IsTransportFailure(id)) return Fail("centre: " + TransportWhy(id), now_ns);
  if (id == ID_CONNECTION_REQUEST_ACCEPTED && stage_ == Stage::kCentre) {
    SendRole(centre_);
    return Progress(Stage::kRole, now_ns);
  }
  if (id != ID_APP_PACKET || length < 3) return;
  PacketReader r(data + 2, length - 2);
  const uint8_t sub = data[1];
  if (sub == SUB_SET_ROLE_REPLY && stage_ == Stage::kRole) {
    if (r.U8() != 0) return Fail("centre refused the role", now_ns);
    RakNet::BitStream bs;
    PacketWriter w(bs, SUB_LOOKUP_ROOM);
    w.U32(target_.room);
    Schedule{}.Write(w);
    w.U32(target_.capacity);
    centre_.Send(bs);
    return Progress(Stage::kLookup, now_ns);
  }
  if ((sub == SUB_ROOM_INFO_A || sub == SUB_ROOM_INFO_B) && stage_ == Stage::kLookup) {
    if (r.U8() != 0) return Fail("the centre knows no such room", now_ns);
    const RoomRecord room = RoomRecord::Read(r);
    if (r.Exhausted() || room.name.empty() || room.DottedAddress() != "127.0.0.1")
      return Fail("unusable room record", now_ns);
    // As the real client: the centre link ends, the chat-room server takes over.
    centre_.Disconnect();
    // The centre peer stays open so that updates can still carry its notice; Tick closes it a
    // second later.
    centre_close_ns_ = now_ns + kCentreLingerNs;
    ++generation_;
    chat_port_ = room.port;
    if (!chat_.Start() || !chat_.Connect(room.port, room.password.data(), int(room.password.size())))
      return Fail("no peer", now_ns);
    Progress(Stage::kChat, now_ns);
  }
}

void CrowdViewer::OnChatPacket(const uint8_t* data, size_t length, int64_t now_ns, Sink& sink) {
  RakNet::Packet p{};
  p.data = const_cast<uint8_t*>(data);
  p.length = unsigned(length);
  const uint8_t id = Identifier(p);
  if (IsTransportFailure(id)) {
    Fail("chat: " + TransportWhy(id), now_ns);
    // Fail leaves the peers open for a lost viewer, so the chat peer goes here. The stage test
    // matters: after a retry in raw mode chat_ is already the new attempt's peer.
    if (stage_ == Stage::kLost) chat_.Close();
    return;
  }
  if (id == ID_CONNECTION_REQUEST_ACCEPTED && stage_ == Stage::kChat) {
    if (target_.raw) return Progress(Stage::kIn, now_ns);
    SendRole(chat_);
    return Progress(Stage::kChatRole, now_ns);
  }
  if (id != ID_APP_PACKET || length < 2) return;
  const uint8_t sub = data[1];
  PacketReader r(data + 2, length - 2);
  // Packets that arrive before entry never reach the sink.
  if (stage_ == Stage::kIn) {
    sink.OnApp(sub, sub == SUB_TEXT || sub == SUB_EXT_TEXT ? r.StringView() : std::string_view());
    return;
  }
  if (sub == SUB_SET_ROLE_REPLY && stage_ == Stage::kChatRole) {
    if (r.U8() != 0) return Fail("chat-room server refused the role", now_ns);
    RakNet::BitStream bs;
    PacketWriter(bs, SUB_ENTER_ROOM).U32(userid_).String(nickname_).String(ticket_).U32(kClientVersion);
    chat_.Send(bs);
    return Progress(Stage::kEnter, now_ns);
  }
  if (sub == SUB_ENTER_ROOM_REPLY && stage_ == Stage::kEnter) {
    if (r.U8() != 0) {
      // Without a ticket a refusal is tried again from the centre while attempts remain. With one,
      // the count is set to its limit so that Fail does not begin again.
      if (ticket_.empty()) return Fail("entry refused", now_ns);
      attempts_ = kMaxAttempts;  // a refused ticket stays refused: no retry, as the real client
      return Fail("entry refused with its ticket", now_ns);
    }
    Progress(Stage::kIn, now_ns);
  }
}

bool CrowdViewer::SendText(std::string_view text) {
  if (stage_ != Stage::kIn) return false;
  RakNet::BitStream bs;
  PacketWriter(bs, SUB_TEXT).String(text).String(nickname_).U32(userid_).U32(0).U8(0);
  return chat_.Send(bs);
}

// Both peers stay open, since the notices need updates to get out; Close before that would drop
// them.
void CrowdViewer::Leave() {
  centre_.Disconnect();
  chat_.Disconnect();
}

void CrowdViewer::Close() {
  centre_.Close();
  chat_.Close();
}

}  // namespace dodori::load
