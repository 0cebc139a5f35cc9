/*
 * Runs one RakNet peer as a polled state machine: nothing happens between polls, so timeouts and
 * background retries start only inside Step. Each poll takes at most one packet, which Route
 * passes to a handler; with no packet waiting, the poll checks the request timer and then hands
 * out a pending status text. Failures lead to ApplyRetryRule, which makes quick retries on the
 * same peer and then gives up, after which RetryInBackground may start over with a new peer.
 * Handlers may destroy the peer whose packet they are working on, so Step and Disconnect share the
 * record of that packet.
 */
#include "UdpClient.h"

#include <BitStream.h>
#include <MessageIdentifiers.h>
#include <RakPeerInterface.h>

#include <cstdio>

#include "Wire.h"

namespace dodori {

namespace {

constexpr uint32_t kFirstAttemptCount = 12;
constexpr uint32_t kFirstAttemptIntervalMs = 20;
constexpr uint32_t kShutdownBlockMs = 300;

// A packet behind ID_TIMESTAMP is classified by its byte after the 8-byte stamp.
uint8_t Identifier(const RakNet::Packet& p) {
  if (p.length == 0) return 0;
  if (p.data[0] != ID_TIMESTAMP) return p.data[0];
  // Byte 0 is ID_TIMESTAMP and bytes 1 to 8 hold the stamp, so the real identifier sits at index 9
  // and needs a length of at least 10. A shorter packet yields 0, which Route ignores.
  return p.length > 9 ? p.data[9] : 0;
}

}  // namespace

UdpClient::UdpClient(const Clock& clock) : clock_(clock) {}

// Virtual calls made from here reach this class's own EndPeer and ReleasePacket, so a subclass
// that overrides them must disconnect in its own destructor.
UdpClient::~UdpClient() { Disconnect(); }

bool UdpClient::SetServer(std::string_view host, uint16_t port, std::string_view password) {
  // The stored host was cut to the buffer, so the new one is cut the same way before comparing;
  // otherwise a host over 127 bytes would never match itself and would drop a live connection.
  if (active_ && host_.view() == host.substr(0, Utf8PrefixLength(host, host_.kCapacity)) && port_ == port) return false;
  if (active_) Disconnect();
  host_.Assign(host);
  port_ = port;
  password_.Assign(password);
  return true;
}

void UdpClient::CreatePeer() {
  peer_ = StartPeer();
  attempt_count_ = kFirstAttemptCount;
  attempt_interval_ms_ = kFirstAttemptIntervalMs;
}

RakNet::RakPeerInterface* UdpClient::StartPeer() {
  RakNet::RakPeerInterface* peer = RakNet::RakPeerInterface::GetInstance();
  RakNet::SocketDescriptor any;       // port 0, any local address, IPv4
  peer->Startup(1, &any, 1, -99999);  // a peer that failed to start refuses every Connect call
  peer->SetOccasionalPing(true);
  return peer;
}

void UdpClient::EndPeer(RakNet::RakPeerInterface* peer) {
  // Blocks the caller for up to kShutdownBlockMs so that queued messages, the disconnection notice
  // among them, can still go out.
  peer->Shutdown(kShutdownBlockMs, 0, LOW_PRIORITY);
  RakNet::RakPeerInterface::DestroyInstance(peer);
}

bool UdpClient::Connect(bool retry) {
  if (host_.size() < 5) {
    // No attempt is made here, yet the result is true: false is kept for a call RakNet refused.
    SetStatus("直播已经超过结束时间，聊天室已关闭。");
    return true;
  }
  if (retry && peer_) {
    // Each retry is more patient than the last: 12 requests 20 ms apart, then 18 at 40 ms, 24 at
    // 80 ms and 30 at 160 ms.
    attempt_count_ += 6;
    attempt_interval_ms_ *= 2;
  } else {
    Disconnect();
    CreatePeer();
    retry_count_ = 0;  // a fresh attempt has all its retries ahead
    password_refused_ = false;
  }
  StartRequestTimer();
  const auto result = peer_->Connect(host_.c_str(), port_, password_.c_str(), static_cast<int>(password_.size()),
                                     nullptr, 0, attempt_count_, attempt_interval_ms_, 0);
  switch (result) {
    case RakNet::CONNECTION_ATTEMPT_STARTED:
    case RakNet::CONNECTION_ATTEMPT_ALREADY_IN_PROGRESS:
      state_ = STATE_CONNECTING;
      break;
    case RakNet::ALREADY_CONNECTED_TO_ENDPOINT:
      state_ = STATE_CONNECTED;
      break;
    default:
      return false;
  }
  active_ = true;
  return true;
}

void UdpClient::Disconnect() {
  if (!peer_) return;
  // Shutdown frees only the packets still queued: one a handler is working on
  // goes back to its peer here, so a handler that ends the peer loses nothing.
  if (packet_live_) ReleasePacket(*peer_, live_packet_);
  // Cleared so that Step, once the handler returns, does not release the same packet a second
  // time.
  packet_live_ = false;
  live_packet_ = nullptr;
  active_ = false;
  background_retry_at_ = 0;
  EndPeer(peer_);
  peer_ = nullptr;
  state_ = STATE_CLOSED;
}

bool UdpClient::PollPacket(const char*& text, uint32_t& len) {
  const bool handled = Step();
  text = event_.text;
  len = event_len_;
  return handled;
}

bool UdpClient::ReceiveEvent(ClientEvent& event, uint32_t& len) {
  const bool handled = Step();
  event = event_;
  len = event_len_;
  return handled;
}

// One receive step into a fresh event_: a packet's handler, a timeout, or the status text.
bool UdpClient::Step() {
  event_ = ClientEvent{};
  event_len_ = 0;
  if (!active_) {
    // A successful start makes the client active again, and the status it may set is handed out by
    // this same poll.
    if (background_retry_at_ != 0 && Now() >= background_retry_at_) RetryInBackground();
    event_.text = TakeStatus(event_len_);
    return false;
  }
  RakNet::RakPeerInterface* const from = peer_;
  RakNet::Packet* packet = from->Receive();
  if (!packet) {
    // A request time of 0 means no request is pending. When OnTimeout sets an event text, the poll
    // ends here and a pending status waits for a later one.
    if (request_time_ != 0 && Now() - request_time_ >= kRequestTimeoutSeconds && OnTimeout()) return false;
    event_.text = TakeStatus(event_len_);
    return false;
  }
  packet_live_ = true;
  live_packet_ = packet;
  Route(*packet);
  // A handler that destroyed the peer released the packet first (Disconnect).
  if (peer_ && peer_ == from && packet_live_) ReleasePacket(*peer_, packet);
  packet_live_ = false;
  live_packet_ = nullptr;
  return true;
}

void UdpClient::Route(const RakNet::Packet& packet) {
  const uint8_t id = Identifier(packet);
  switch (id) {
    case ID_APP_PACKET:
      OnUserPacket(packet);
      break;
    case ID_CONNECTION_REQUEST_ACCEPTED:
      OnConnected();
      break;
    case ID_CONNECTION_ATTEMPT_FAILED:
    case ID_ALREADY_CONNECTED:
    case ID_NO_FREE_INCOMING_CONNECTIONS:
    case ID_CONNECTION_BANNED:
    case ID_INCOMPATIBLE_PROTOCOL_VERSION:
    case ID_REMOTE_NEW_INCOMING_CONNECTION:
      OnConnectFailed(id);
      break;
    case ID_DISCONNECTION_NOTIFICATION:
    case ID_CONNECTION_LOST:
    case ID_REMOTE_DISCONNECTION_NOTIFICATION:
    case ID_REMOTE_CONNECTION_LOST:
      OnDisconnected(id);
      break;
    case ID_INVALID_PASSWORD:
      OnInvalidPassword();
      break;
    default:
      break;
  }
}

void UdpClient::ReleasePacket(RakNet::RakPeerInterface& peer, RakNet::Packet* packet) { peer.DeallocatePacket(packet); }

uint32_t UdpClient::SendPacket(const RakNet::BitStream& packet) {
  if (!active_ || !peer_) return 0;
  // Broadcasting with no address excluded reaches every connected system, which is just the
  // server, as the peer was started with room for one connection.
  return peer_->Send(&packet, HIGH_PRIORITY, RELIABLE_ORDERED, 0, RakNet::UNASSIGNED_SYSTEM_ADDRESS, true, 0);
}

bool UdpClient::SendRole(uint8_t broadcast_role) {
  if (!active_) return false;
  RakNet::BitStream bs;
  PacketWriter(bs, SUB_SET_ROLE).U8(broadcast_role);
  StartRequestTimer();
  SendPacket(bs);
  return true;
}

void UdpClient::SetOwnedEventText(const char* text, uint32_t len) {
  event_.text = text;
  event_len_ = len;
}

void UdpClient::SetStatus(std::string_view text) {
  status_.Assign(text);
  status_flag_ = StatusFlag::kPending;
}

const char* UdpClient::TakeStatus(uint32_t& len) {
  len = 0;
  // The text stays in its buffer after being handed out, so the caller's pointer holds until the
  // next call. That call clears it, and only then can Idle become true.
  if (status_flag_ == StatusFlag::kPending) {
    status_flag_ = StatusFlag::kHandedOut;
    len = static_cast<uint32_t>(status_.size());
    return status_.c_str();
  }
  if (status_flag_ == StatusFlag::kHandedOut) {
    status_.Clear();
    status_flag_ = StatusFlag::kNone;
  }
  return nullptr;
}

void UdpClient::BeginConnected() {
  background_attempt_ = false;
  active_ = true;
  retry_count_ = 0;
  request_time_ = 0;
  state_ = STATE_CONNECTED;
}

void UdpClient::RequestSent(ClientState awaiting) {
  state_ = awaiting;
  StartRequestTimer();
}

void UdpClient::ReplyReceived(ClientState next) {
  ClearRequestTimer();
  state_ = next;
}

bool UdpClient::Reconnect() {
  const bool started = Connect(false);
  // Set after Connect, which resets the count to 0. Two quick retries remain: failures raise it to
  // 2 and 3, and the next one, at 4, gives up.
  retry_count_ = 1;
  return started;
}

// Called once per failed attempt. Counts 1 to 3 retry at once, 4 announces the failure, and higher
// counts matter only for an attempt started in the background, which is rescheduled without a
// word.
bool UdpClient::ApplyRetryRule(std::string_view prepared) {
  if (ReconnectionBarred()) return false;
  ++retry_count_;
  if (retry_count_ <= 3) {
    if (!Connect(true)) return false;
    SetEventText(prepared);
    return true;
  }
  if (retry_count_ == 4) {
    SetStatus("重试失败！看看是否已经联网？或者是直播已关闭？");
    GiveUp();
    background_announced_ = false;
    if (KeepsTrying()) background_retry_at_ = Now() + kFirstBackgroundRetrySeconds;
  } else if (background_attempt_) {
    // Quietly from here on: one attempt now and then, until the server is back.
    background_attempt_ = false;
    GiveUp();
    if (KeepsTrying()) background_retry_at_ = Now() + kBackgroundRetrySeconds;
  }
  return false;
}

void UdpClient::RetryInBackground() {
  background_retry_at_ = 0;
  // Asked again because the answer may have changed while the retry was waiting.
  if (!KeepsTrying()) return;
  if (!background_announced_) SetStatus("正在重连...");  // once an outage; a row every 30 s would bury the chat
  background_announced_ = true;
  // The count stays past the quick retries, so a failure comes back to ApplyRetryRule's quiet branch.
  const int32_t retries = retry_count_;
  const bool started = Connect(false);
  // Connect(false) zeroed the count. With 4 restored, a failure makes it 5 and skips both the
  // quick retries and the failure status.
  retry_count_ = retries;
  if (!started) {
    // RakNet refused the call, so no failure packet or timeout will follow to schedule the next
    // try; it is done here.
    background_retry_at_ = Now() + kBackgroundRetrySeconds;
    return;
  }
  background_attempt_ = true;
}

bool UdpClient::OnScheduleResetTimeout(int32_t sent, std::string_view retrying, std::string_view failed) {
  constexpr int32_t kMaxScheduleResets = 3;  // a reset is sent at most this often
  // With sent at 1 or 2 the reset goes out again; at 3 the request ends, and clearing the timer
  // keeps the timeout from firing again on each later poll.
  if (sent < kMaxScheduleResets) {
    ResendScheduleReset();
    SetEventText(retrying);
  } else {
    SetEventText(failed);
    ClearRequestTimer();
  }
  return true;
}

bool UdpClient::OnTimeout() {
  // Only an unanswered connection attempt is handled here; for a timeout in another state, false
  // leaves it to the subclass.
  if (state_ != STATE_CONNECTING || ReconnectionBarred()) return false;
  return ApplyRetryRule("连接超时,正在重连...");
}

void UdpClient::OnDisconnected(uint8_t identifier) {
  ClearEventText();
  char prepared[64];
  std::snprintf(prepared, sizeof prepared, "连接中断(%d),正在重连...", identifier);
  if (ReconnectionBarred()) return;
  // Reconnect releases the packet being handled, which is harmless because the identifier was
  // passed by value.
  if (Reconnect()) SetEventText(prepared);
}

void UdpClient::OnConnectFailed(uint8_t identifier) {
  ClearEventText();
  if (identifier == ID_NO_FREE_INCOMING_CONNECTIONS) {
    SetEventText("聊天室已满员，聊天服务暂停！");
    // A full server skips the retry rule, so neither quick nor background retries are set up here.
    GiveUp();
    return;
  }
  char prepared[64];
  std::snprintf(prepared, sizeof prepared, "网络有点慢(%u)，正在重试...", static_cast<unsigned>(identifier));
  ApplyRetryRule(prepared);
}

void UdpClient::OnInvalidPassword() {
  ClearEventText();
  password_refused_ = true;
  // Leaves the client inactive with no background retry due, while password_refused_ stays set
  // until the next Connect(false).
  Disconnect();
  SetEventText("认证失败，请退出重进...");
}

}  // namespace dodori
