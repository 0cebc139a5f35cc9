#pragma once
// One viewer of the crowd: a light client on driven peers that speaks the
// client protocol's join (centre: role, room lookup; chat-room server: role,
// enter) or, against the raw broadcast peer, only connects; then receives and
// sends chat texts. No retries after joining: a lost connection is counted.

#include <cstdint>
#include <string>
#include <string_view>

#include "DrivenPeer.h"

namespace dodori::load {

struct CrowdTarget {
  bool raw = false;      // the bare RakNet broadcast peer instead of a centre
  uint16_t port = 0;     // centre port, or the broadcast peer's port
  std::string password;  // centre password, or the broadcast peer's
  uint32_t room = 0;
  uint32_t capacity = 0;   // sent with the lookup
  std::string access_key;  // each viewer enters with a ticket minted with it; empty: none
  double seconds = 0;      // the sending time, which the tickets outlast
};

class CrowdViewer {
public:
  enum class Stage { kIdle, kCentre, kRole, kLookup, kChat, kChatRole, kEnter, kIn, kFailed, kLost };

  // Mints the viewer's ticket when the target has a key.
  CrowdViewer(const CrowdTarget& target, uint32_t userid, std::string nickname);

  // Starts (or restarts) the join at the centre, or at the broadcast peer.
  void Begin(int64_t now_ns);
  // Receives what the room sends the viewer once it is in.
  class Sink {
  public:
    virtual ~Sink() = default;
    // Every application packet by its sub-id; `text` is a text packet's chat text, else empty.
    virtual void OnApp(uint8_t sub, std::string_view text) = 0;
  };
  // Takes in what has arrived on both peers; how many packets there were.
  int Drain(int64_t now_ns, Sink& sink);
  // Updates both peers and takes what that made (a time-out ends a connection in an
  // update); gives up the join after its time-out, ends a lingering centre link.
  void Tick(int64_t now_ns, Sink& sink);
  // Sends a chat text as a viewer's client does; false when not in the room.
  bool SendText(std::string_view text);
  // Notices to the servers, then the peers go.
  void Leave();
  void Close();

  Stage State() const { return stage_; }
  bool In() const { return stage_ == Stage::kIn; }
  bool Done() const { return stage_ == Stage::kIn || stage_ == Stage::kFailed || stage_ == Stage::kLost; }
  const std::string& Why() const { return why_; }
  int CentreFd() const { return centre_.Fd(); }
  int ChatFd() const { return chat_.Fd(); }
  // The chat server's port it joined at (the broadcast peer's, raw); 0 before.
  uint16_t ChatPort() const { return chat_port_; }
  // Changes whenever a peer starts, so that its new socket gets watched.
  uint32_t PeerGeneration() const { return generation_; }

private:
  int TakePackets(int64_t now_ns, Sink& sink);
  void OnCentrePacket(const uint8_t* data, size_t length, int64_t now_ns);
  void OnChatPacket(const uint8_t* data, size_t length, int64_t now_ns, Sink& sink);
  void Fail(std::string why, int64_t now_ns);
  void Progress(Stage next, int64_t now_ns);

  const CrowdTarget& target_;
  uint32_t userid_;
  std::string nickname_;
  std::string ticket_;  // a secret
  DrivenPeer centre_, chat_;
  Stage stage_ = Stage::kIdle;
  int64_t stage_since_ns_ = 0;
  int64_t centre_close_ns_ = 0;  // when the centre link, ended by a notice, goes; 0: none pending
  int attempts_ = 0;
  uint16_t chat_port_ = 0;
  uint32_t generation_ = 0;
  std::string why_;
};

}  // namespace dodori::load
