#pragma once
// The client of the centre server: announces the role, looks the room up and
// hands its RoomRecord to the coordinator; carries the first half of a schedule
// reset; decodes the administrator replies when they arrive.

#include <utility>

#include "RoomList.h"
#include "Types.h"
#include "UdpClient.h"

namespace dodori {

class PacketReader;

class CentClient : public UdpClient {
public:
  explicit CentClient(const Clock& clock);

  bool Receive(ClientEvent& event, uint32_t& len) override;

  // Sends the room lookup (state 7) and starts its timer.
  void LookupRoom();
  // Sends the schedule to reset (state 4) and starts its timer.
  void SendScheduleReset();
  // The anchor's new schedule: opens a fresh connection to the centre server,
  // which sends the reset once the role is accepted. False when refused or
  // when broadcast_end or close_chatroom has already passed.
  bool ResetSchedule(const Schedule& schedule);

  void SetUserInfo(const UserInfo& user) { user_ = user; }
  // The room to look up and the capacity sent with the lookup.
  void SetRoom(uint32_t room_id, uint32_t max_connections);
  // Where the centre server is (the chat window connects with these).
  void SetCentreAddress(std::string_view host, uint16_t port);
  void SetSchedule(const Schedule& schedule) { schedule_ = schedule; }

  uint32_t RoomId() const { return room_id_; }
  uint32_t MaxConnections() const { return max_connections_; }
  const char* CentreHost() const { return centre_host_.c_str(); }
  uint16_t CentrePort() const { return centre_port_; }
  const UserInfo& User() const { return user_; }
  // The broadcast times: as set, then the looked-up room's, then the confirmed reset's.
  const Schedule& CurrentSchedule() const { return schedule_; }
  const RoomRecord& Room() const { return room_; }
  const RoomListing& Listing() const { return listing_; }
  bool ResetPending() const { return reset_pending_; }
  int32_t ResetCount() const { return reset_count_; }
  // True once after a lookup answer was stored; clears the flag.
  bool TakeRoomInfoReady() { return std::exchange(room_info_ready_, false); }
  // The centre's refusal of the last lookup: SUB_ROOM_INFO_A (no such room) or
  // SUB_ROOM_INFO_B (it could not look it up); 0 while none was refused.
  uint8_t LookupRefusal() const { return lookup_refusal_; }

protected:
  void OnUserPacket(const RakNet::Packet& packet) override;
  bool OnConnected() override;
  bool OnTimeout() override;
  void ResendScheduleReset() override { SendScheduleReset(); }

private:
  void OnSetRoleReply(PacketReader& r);
  void OnRoomInfo(uint8_t sub_id, PacketReader& r);
  void OnScheduleReply(PacketReader& r);
  void OnRoomList(PacketReader& r);
  void OnCloseRoomReply(PacketReader& r);

  UserInfo user_;
  uint32_t room_id_ = 0;
  TextBuffer<128> centre_host_;
  uint16_t centre_port_ = 0;
  uint32_t max_connections_ = 0;
  Schedule schedule_;
  Schedule schedule_to_reset_;
  bool reset_pending_ = false;
  int32_t reset_count_ = 0;
  RoomRecord room_;
  bool room_info_ready_ = false;
  uint8_t lookup_refusal_ = 0;
  RoomListing listing_;
};

}  // namespace dodori
