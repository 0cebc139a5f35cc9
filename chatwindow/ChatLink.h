#pragma once
// What a chat session needs of the network: the centre and chat-room clients'
// configuration, their merged events, their state and the requests it sends.
// ConnectionLink is the real one, over ChatConnection; tests put a fake in its
// place to drive a session, and the windows on it, with no server at all.

#include <cstdint>
#include <string>
#include <string_view>

#include "ChatConnection.h"
#include "ClientEvent.h"
#include "Types.h"

namespace dodori {

class ChatLink {
public:
  virtual ~ChatLink() = default;

  // set_svr_info, set_userinfo, set_ticket and the schedule calls, as ChatConnection takes them.
  virtual void SetSvrInfo(std::string_view centre_host, uint16_t port, uint32_t room_id, uint32_t max_connections) = 0;
  virtual void SetUserInfo(std::string_view nickname, uint32_t userid, uint32_t user_role, uint8_t broadcast_role) = 0;
  virtual void SetTicket(std::string ticket) = 0;
  virtual void SetSchedule(const Schedule& schedule) = 0;
  virtual void ResetSchedule(const Schedule& schedule) = 0;
  virtual uint32_t UserId() const = 0;
  virtual uint32_t RoomId() const = 0;

  // Connects to the configured centre server; false when the connection could not start.
  virtual bool Start(const std::string& centre_password) = 0;
  // One step of the receive loop (ChatConnection::Poll): len 0 means no event.
  virtual void Poll(ClientEvent& event, uint32_t& len) = 0;
  virtual void CloseAll() = 0;

  // Either client is connected or connecting.
  virtual bool Active() const = 0;
  virtual bool InRoom() const = 0;
  // Connecting, or the room not yet entered: the chat client would drop a text.
  virtual bool Entering() const = 0;
  // Queues the chat client's "not yet in the room" notice for the next drain.
  virtual void SayEntering() = 0;
  virtual uint32_t RoomFlags() const = 0;
  virtual bool UserMuted(uint32_t userid) const = 0;
  // The schedule the countdown counts to: the room's, else the centre's.
  virtual Schedule CountdownSchedule() const = 0;

  // 0 when the chat client took the text; otherwise it queued its reason.
  virtual int SendText(std::string_view utf8) = 0;
  virtual void SendMute(uint8_t on, uint32_t target_userid, std::string_view target_nickname) = 0;
  virtual void SendPermission(uint8_t item, uint32_t value) = 0;
};

// The servers' link: the centre client, then the chat client, of one ChatConnection.
class ConnectionLink : public ChatLink {
public:
  explicit ConnectionLink(const Clock& clock);

  void SetSvrInfo(std::string_view centre_host, uint16_t port, uint32_t room_id, uint32_t max_connections) override;
  void SetUserInfo(std::string_view nickname, uint32_t userid, uint32_t user_role, uint8_t broadcast_role) override;
  void SetTicket(std::string ticket) override { connection_.SetTicket(std::move(ticket)); }
  void SetSchedule(const Schedule& schedule) override { connection_.Centre().SetSchedule(schedule); }
  void ResetSchedule(const Schedule& schedule) override { connection_.Centre().ResetSchedule(schedule); }
  uint32_t UserId() const override { return connection_.User().userid; }
  uint32_t RoomId() const override { return connection_.RoomId(); }

  bool Start(const std::string& centre_password) override;
  void Poll(ClientEvent& event, uint32_t& len) override { connection_.Poll(event, len); }
  void CloseAll() override { connection_.CloseAll(); }

  bool Active() const override { return connection_.Chat().Active() || connection_.Centre().Active(); }
  bool InRoom() const override { return connection_.Chat().InRoom(); }
  bool Entering() const override { return connection_.Chat().Entering(); }
  void SayEntering() override { connection_.Chat().SayEntering(); }
  uint32_t RoomFlags() const override { return connection_.Chat().RoomFlags(); }
  bool UserMuted(uint32_t userid) const override { return connection_.Chat().UserMuted(userid); }
  Schedule CountdownSchedule() const override;

  int SendText(std::string_view utf8) override { return connection_.Chat().SendText(utf8); }
  void SendMute(uint8_t on, uint32_t target_userid, std::string_view target_nickname) override {
    connection_.Chat().SendMute(on, target_userid, target_nickname);
  }
  void SendPermission(uint8_t item, uint32_t value) override { connection_.Chat().SendPermission(item, value); }

  ChatConnection& Connection() { return connection_; }

private:
  ChatConnection connection_;
};

}  // namespace dodori
