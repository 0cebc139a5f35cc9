#pragma once
// The client of the chat-room server: role, entering the room, chat texts,
// mutes, permissions, room closing, removal, and the second half of a schedule
// reset. It keeps the room state the server announces and refuses locally what
// the room does not allow, with a status text that says why.

#include <string>
#include <string_view>
#include <unordered_set>

#include "Permission.h"
#include "Types.h"
#include "UdpClient.h"

namespace dodori {

class PacketReader;

class ChatClient : public UdpClient {
public:
  static constexpr uint32_t CLIENT_VERSION = 170306;
  static constexpr uint32_t ROOM_MUTED = 1u << 0;  // room_flags: the whole room is muted
  static constexpr uint32_t USER_MUTED = 1u << 1;  // room_flags: this user is muted
  static constexpr size_t kMaxSentText = 4095;

  explicit ChatClient(const Clock& clock);

  bool Receive(ClientEvent& event, uint32_t& len) override;

  // Sends a chat text (UTF-8): 0 when handed to the peer, 1 when blank, refused or not
  // sent, with a status text saying why. "`" starts a command, "<zt_chat_ext>" a payload.
  int SendText(std::string_view text);
  // Mutes (on 1) or unmutes (on 0) a user, or the whole room for target 0.
  // RakNet's receipt number, or 0 when inactive.
  uint32_t SendMute(uint8_t on, uint32_t target_userid, std::string_view target_nickname);
  // Changes one room permission item (see ForbidBit); receipt number, or 0 when inactive.
  uint32_t SendPermission(uint8_t item, uint32_t value);
  // Sends the schedule to reset to the chat-room server and starts its timer (state 13).
  bool SendScheduleReset();
  // Starts a new reset of the given schedule, counting its attempts from 0 again.
  bool BeginScheduleReset(const Schedule& schedule);
  void EnterRoom();
  // Leaves the room for good, as the host's close does: no text starts a reconnection then.
  void Close() {
    in_room_ = false;
    Disconnect();
  }

  void SetRoomRecord(const RoomRecord& record) { room_ = record; }
  void SetUserInfo(const UserInfo& user) { user_ = user; }
  // The access ticket sent with every entry (a secret: never shown or logged); empty: none.
  // After its quick retries the client goes on trying now and then until the end
  // of the broadcast, as a window that only watches should; off by default, so
  // that a tool can tell that the server is gone.
  void SetKeepTrying(bool on) { keep_trying_ = on; }
  // A new ticket may be admitted where the last was refused.
  void SetTicket(std::string ticket) {
    ticket_ = std::move(ticket);
    ticket_refused_ = false;
  }

  // The room record as the centre named it; its schedule follows confirmed resets.
  const RoomRecord& Room() const { return room_; }
  const UserInfo& User() const { return user_; }
  // The server said the room is closed: no sending and no reconnection while set.
  bool RoomClosed() const { return room_closed_; }
  // The server removed this user: no sending and no reconnection, ever.
  bool Kicked() const { return kicked_; }
  // The server refused this client's ticket (see IsTicketRefusal): no retry
  // could change that, so there is none until SetTicket.
  bool TicketRefused() const { return ticket_refused_; }
  // The code of the last refused entry (EnterRefusal in Wire.h); 0 when none was refused.
  uint8_t EntryRefusal() const { return entry_refusal_; }
  // Set once the room was entered; it stays set while the client reconnects.
  bool InRoom() const { return in_room_; }
  // Active but not (or no longer) in the room: a text sent now would be dropped
  // by RakNet or by the server, although SendText would take it.
  bool Entering() const { return Active() && State() != STATE_CHAT_IN_ROOM && State() != STATE_CHAT_RESET_SENT; }
  // While Entering(): the status that says why a text cannot go out yet.
  void SayEntering() { SetStatus(in_room_ ? "正在重连，稍后再发消息..." : "还没有进入聊天室，稍后再发消息..."); }
  uint32_t RoomFlags() const { return room_flags_; }
  // Whether the room announced, while this client was in it, that `userid` is muted.
  bool UserMuted(uint32_t userid) const { return muted_users_.count(userid) != 0; }
  // Users the client remembers as muted; a room announcing more is not believed further.
  static constexpr size_t kMaxMutedUsersKnown = 10000;
  uint32_t ForbidMask() const { return forbid_mask_; }
  int32_t ScheduleResetCount() const { return schedule_reset_count_; }

protected:
  void OnUserPacket(const RakNet::Packet& packet) override;
  bool OnConnected() override;
  bool OnTimeout() override;
  bool ReconnectionBarred() const override { return room_closed_ || kicked_ || ticket_refused_; }
  void ResendScheduleReset() override { SendScheduleReset(); }
  bool KeepsTrying() const override;
  // The common handling, then a status when a text went out shortly before the loss.
  void OnDisconnected(uint8_t identifier) override;

private:
  // A status saying why text may not be sent now; empty when it may.
  std::string_view Refusal(std::string_view text);
  std::string_view ContentRefusal(std::string_view payload) const;
  bool CanSend();

  void OnChatText(PacketReader& r);
  void OnMute(PacketReader& r);
  void OnKicked(PacketReader& r);
  void OnPermission(PacketReader& r);
  void OnSetRoleReply(PacketReader& r);
  void OnEnterRoomReply(PacketReader& r);
  void OnScheduleReply(PacketReader& r);

  RoomRecord room_;
  UserInfo user_;
  bool room_closed_ = false;
  bool kicked_ = false;
  bool ticket_refused_ = false;
  bool keep_trying_ = false;
  uint8_t entry_refusal_ = 0;
  std::string ticket_;
  bool in_room_ = false;
  uint32_t room_flags_ = 0;
  std::unordered_set<uint32_t> muted_users_;
  uint32_t forbid_mask_ = kInitialForbidMask;
  int32_t schedule_reset_count_ = 0;
  Schedule schedule_to_reset_;
  int64_t last_text_time_ = 0;  // when SendText last handed a text to the peer; 0 = never
};

// The notice that follows a permission change from old_mask to new_mask; empty
// when there is nothing to say (for the whole mask: when nothing changed).
std::string PermissionNotice(uint8_t item, uint32_t value, uint32_t old_mask, uint32_t new_mask);

}  // namespace dodori
