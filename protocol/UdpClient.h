#pragma once
// The base of both protocol clients: one RakNet peer, connecting with a
// password, the retry and timeout policy, routing of RakNet's notifications,
// and the two text channels (event text, status text) through which a client
// reports to the chat window.

#include <cstdint>
#include <string_view>

#include "ClientEvent.h"
#include "Clock.h"
#include "TextBuffer.h"

namespace RakNet {
class BitStream;
class RakPeerInterface;
struct Packet;
}  // namespace RakNet

namespace dodori {

// Connection states, shared by both clients. The numbers appear in user-visible
// texts ("超时了(%d)，正在重连..."), so they must not change.
enum ClientState : int32_t {
  STATE_IDLE = 0,              // never connected
  STATE_CONNECTING = 1,        // RakNet accepted the connection call
  STATE_CONNECTED = 2,         // transport up, or RakNet said it already was
  STATE_CLOSED = 3,            // no peer
  STATE_CENT_RESET_SENT = 4,   // centre: schedule reset sent
  STATE_CENT_ROLE_SENT = 6,    // centre: connected, role sent
  STATE_CENT_LOOKUP_SENT = 7,  // centre: room lookup sent
  STATE_CHAT_ROLE_SENT = 9,    // chat: role sent
  STATE_CHAT_ENTER_SENT = 10,  // chat: enter-room request sent
  STATE_CHAT_IN_ROOM = 11,     // chat: in the room
  STATE_CHAT_RESET_SENT = 13,  // chat: schedule reset sent
};

class UdpClient {
public:
  static constexpr size_t kEventTextSize = 4096;
  static constexpr size_t kEventNameSize = 64;
  static constexpr size_t kStatusSize = 1024;
  static constexpr int64_t kRequestTimeoutSeconds = 10;
  static constexpr int64_t kFirstBackgroundRetrySeconds = 10;
  static constexpr int64_t kBackgroundRetrySeconds = 30;

  // The clock must outlive the client.
  explicit UdpClient(const Clock& clock);
  virtual ~UdpClient();
  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  // Stores the server to connect to. False, changing nothing, when already active
  // on the same host and port; otherwise disconnects first if active.
  bool SetServer(std::string_view host, uint16_t port, std::string_view password);
  // Starts (retry false: with a new peer) or repeats (retry true) a connection attempt.
  // False when RakNet refused the call.
  bool Connect(bool retry);
  // Shuts the peer down (300 ms block) and destroys it; state 3. No-op without a peer.
  // Called from a packet's handler, it releases that packet first: the handler
  // must have read what it needs from the packet before.
  void Disconnect();

  // One receive step: hands out the event it produced in `event` and `len`
  // (len 0: no event). True when a packet was handled.
  virtual bool Receive(ClientEvent& event, uint32_t& len) = 0;
  // The receive step behind Receive, reporting only the text.
  bool PollPacket(const char*& text, uint32_t& len);

  // Sends reliably and ordered to the server; RakNet's receipt number, or 0 when inactive.
  uint32_t SendPacket(const RakNet::BitStream& packet);
  // Sends [135][1][broadcast_role] and starts the request timer; false when inactive.
  bool SendRole(uint8_t broadcast_role);

  // Makes text the event text of the poll under way (cut to fit).
  void SetEventText(std::string_view text) {
    event_len_ = static_cast<uint32_t>(event_text_.Assign(text));
    event_.text = event_text_.c_str();
  }
  // Queues text as the status text (cut to fit), replacing one not yet handed out.
  void SetStatus(std::string_view text);
  // Hands out a pending status once; the next call clears it. Null when none.
  const char* TakeStatus(uint32_t& len);

  int32_t State() const { return state_; }
  bool Active() const { return active_; }
  // Inactive with no status to hand out: a poll would do nothing.
  bool Idle() const { return !active_ && status_flag_ == StatusFlag::kNone; }
  int32_t RetryCount() const { return retry_count_; }
  // The server refused the connection password (until the next fresh Connect).
  bool PasswordRefused() const { return password_refused_; }
  // When the next attempt in the background starts (client clock); 0 when none is due.
  int64_t BackgroundRetryAt() const { return background_retry_at_; }
  int64_t RequestTime() const { return request_time_; }
  // What the next Connect passes to RakNet: 12 requests 20 ms apart, then 6 more and twice the gap per retry.
  uint32_t AttemptCount() const { return attempt_count_; }
  uint32_t AttemptInterval() const { return attempt_interval_ms_; }
  const char* Host() const { return host_.c_str(); }
  uint16_t Port() const { return port_; }
  // The peer while one exists (for tools that tune it, such as a shorter timeout), else null.
  RakNet::RakPeerInterface* Peer() const { return peer_; }

protected:
  // An application packet (first byte 135), read from its start.
  virtual void OnUserPacket(const RakNet::Packet& packet) = 0;
  // ID_CONNECTION_REQUEST_ACCEPTED. Each client's own; both start with BeginConnected().
  virtual bool OnConnected() = 0;
  // A request unanswered for 10 s. The common part, which both clients call first:
  // true exactly when it set the event text.
  virtual bool OnTimeout();
  virtual void OnDisconnected(uint8_t identifier);
  virtual void OnConnectFailed(uint8_t identifier);
  virtual void OnInvalidPassword();
  // Gives a handled packet back to the peer that delivered it. A seam for tests.
  virtual void ReleasePacket(RakNet::RakPeerInterface& peer, RakNet::Packet* packet);
  // True while the client must neither reconnect nor retry by itself (the chat
  // client after the room closed or the user was removed).
  virtual bool ReconnectionBarred() const { return false; }
  // Sends the schedule reset under way once more; for OnScheduleResetTimeout.
  virtual void ResendScheduleReset() = 0;
  // True while the client, having given up its quick retries, tries again in the
  // background now and then (kFirstBackgroundRetrySeconds, then
  // kBackgroundRetrySeconds apart) until it is back or this turns false.
  virtual bool KeepsTrying() const { return false; }

  // Receive of both clients: one PollPacket, then the event it filled is handed out.
  bool ReceiveEvent(ClientEvent& event, uint32_t& len);
  // The event of the poll under way; handlers fill its sub-id, name, numbers and
  // flag (its text and length only through the event-text calls).
  ClientEvent& Event() { return event_; }

  // Transitions of the connection.
  // Common start of OnConnected: active, retry count 0, request time 0, state 2.
  void BeginConnected();
  // A request whose timer runs already: its answer is awaited in `awaiting`.
  void Await(ClientState awaiting) { state_ = awaiting; }
  // A request went out (or would have, inactive): its timer starts and its answer is awaited in `awaiting`.
  void RequestSent(ClientState awaiting);
  // The awaited answer came: no request is pending and the client is in `next`.
  void ReplyReceived(ClientState next);
  // A lost connection: a fresh attempt that counts as the first retry.
  bool Reconnect();
  // No more polling of the peer, which stays until the next Connect replaces it.
  void GiveUp() { active_ = false; }

  // The retry rule: reconnects up to three times, then gives up with a status.
  // True exactly when it made `prepared` the event text.
  bool ApplyRetryRule(std::string_view prepared);
  // A schedule reset unanswered for 10 s, after `sent` requests for it: sends it
  // again with the text `retrying` while fewer than three went out, else ends it
  // with `failed`. Always sets the event text, so always true.
  bool OnScheduleResetTimeout(int32_t sent, std::string_view retrying, std::string_view failed);
  // Points the event at a NUL-terminated text the client keeps itself until its
  // next poll; for texts longer than the event buffer (the room-list report).
  void SetOwnedEventText(const char* text, uint32_t len);
  // Clears the event's text and len (every handler starts so).
  void ClearEventText() {
    event_.text = nullptr;
    event_len_ = 0;
  }
  // Sets the name of the current event, cut to fit; returns it for ClientEvent::name.
  const char* SetEventName(std::string_view name) {
    event_name_.Assign(name);
    return event_name_.c_str();
  }
  int64_t Now() const { return clock_.Now(); }
  void StartRequestTimer() { request_time_ = clock_.Now(); }
  void ClearRequestTimer() { request_time_ = 0; }

private:
  // Puts a peer that delivers given packets in place of the real one (the fuzz targets).
  friend struct ClientPacketDriver;

  // Where the status text is: none, waiting to be handed out, handed out (cleared by the next poll).
  enum class StatusFlag : uint8_t { kNone, kPending, kHandedOut };

  bool Step();
  void Route(const RakNet::Packet& packet);
  void RetryInBackground();
  void CreatePeer();
  // Where the client's peers come from and go: RakNet's, started on any local
  // port. The fuzz targets override both with one peer that needs no network.
  virtual RakNet::RakPeerInterface* StartPeer();
  virtual void EndPeer(RakNet::RakPeerInterface* peer);

  const Clock& clock_;
  ClientEvent event_;       // filled by the handlers of the poll under way
  uint32_t event_len_ = 0;  // byte length of event_.text; 0: no event
  TextBuffer<kEventTextSize> event_text_;
  TextBuffer<kEventNameSize> event_name_;
  TextBuffer<kStatusSize> status_;
  StatusFlag status_flag_ = StatusFlag::kNone;

  int32_t state_ = STATE_IDLE;
  bool active_ = false;
  int32_t retry_count_ = 0;
  int64_t request_time_ = 0;
  int64_t background_retry_at_ = 0;
  bool password_refused_ = false;
  bool background_attempt_ = false;    // the attempt under way was started in the background
  bool background_announced_ = false;  // "正在重连..." was shown for this outage

  TextBuffer<128> host_;
  uint16_t port_ = 0;
  TextBuffer<64> password_;
  RakNet::RakPeerInterface* peer_ = nullptr;
  uint32_t attempt_count_ = 12;
  uint32_t attempt_interval_ms_ = 20;
  bool packet_live_ = false;
  RakNet::Packet* live_packet_ = nullptr;  // the packet a handler is working on
};

}  // namespace dodori
