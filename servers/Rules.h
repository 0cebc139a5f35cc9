#pragma once
// The chat room's rules as plain functions: who may enter with which role,
// what a member may send, who sees it. The room peer only applies them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AccessTicket.h"
#include "Permission.h"
#include "Room.h"
#include "Wire.h"

namespace dodori::servers {

// Longest text relayed; a longer one is dropped (the clients send at most this much).
constexpr size_t kMaxText = 4095;
constexpr size_t kMaxNickname = 63;
// Muted userids a room keeps: every change rewrites the whole list to the database.
constexpr size_t kMaxMutedUsers = 1000;

enum class TextKind { Plain, Command, Picture, Audio, Document, Gift, OtherPayload };

// What a received text is, by its content: a text beginning with the payload tag
// is a payload whatever sub-id carried it, so no sub-id choice skips a rule.
TextKind ClassifyText(uint8_t sub_id, std::string_view text);

// The sender as the room accepted it at enter.
struct Sender {
  uint32_t userid = 0;
  uint8_t role = 0;  // accepted broadcast_role; 0 = viewer
};

// Why the room refuses a member's text (the notice for its sender), or nullopt when it may go.
std::optional<std::string> RefuseText(const Room& room, const Sender& sender, TextKind kind);

// True when a viewer's text of this kind may reach other viewers under the mask
// (bits 8 to 11 keep a viewer's pictures, documents, audio, texts from each other).
bool ViewersSeeEachOther(uint32_t forbid_mask, TextKind kind);

// The values are the refusal codes on the wire (EnterRefusal in Wire.h).
enum class EnterResult : uint8_t {
  Ok = 0,
  RoomClosed = ENTER_ROOM_CLOSED,
  RoleRefused = ENTER_ROLE_REFUSED,
  TicketMissing = ENTER_TICKET_MISSING,
  TicketInvalid = ENTER_TICKET_INVALID,
  TicketExpired = ENTER_TICKET_EXPIRED,
  TicketNotYetValid = ENTER_TICKET_NOT_YET_VALID,
  TicketWrongRoom = ENTER_TICKET_WRONG_ROOM,
  TicketWrongUser = ENTER_TICKET_WRONG_USER,
  TicketWrongRole = ENTER_TICKET_WRONG_ROLE,
};

// Checks a claimed broadcast_role at enter. An auto-created room without an
// anchor accepts the first anchor claim (the caller then records that userid).
EnterResult CheckEnter(const Room& room, uint32_t userid, uint8_t claimed_role, int64_t now);
// With access tickets: the ticket, checked to `problem`, decides who enters as
// what; the room's anchor and members are not asked. A valid ticket must be for
// this room and this userid, and grant exactly the claimed role.
EnterResult CheckTicketEnter(const Room& room, TicketProblem problem, const TicketClaims& ticket, uint32_t userid,
                             uint8_t claimed_role, int64_t now);
// The notice sent before a refused enter reply.
std::string EnterRefusalText(EnterResult r);

// True once the room's close time (when set) has come.
bool RoomClosed(const Schedule& s, int64_t now);

// A schedule a reset may store: the broadcast ends after it begins.
bool ScheduleAcceptable(const Schedule& s);

// True for the items the clients announce (1 to 3, 8 to 11, 255); the room
// relays no other, since every client would show it as unreadable data.
bool PermissionItemKnown(uint8_t item);

// A permission request changes the mask by the clients' own rule, ApplyPermission
// (Permission.h).

// The answer to a command text ("`user_count", "`user_list", anything else).
// Always begins with "`"; only the two known commands carry the markers the window shows.
std::string CommandReply(std::string_view command, uint32_t room_id, const std::vector<std::string>& nicknames);

// Per-member text rate: a token bucket of `rate` texts refilled every second.
class RateLimiter {
public:
  explicit RateLimiter(unsigned rate = 10) : rate_(rate), tokens_(rate) {}
  // True when a text at now_ms may go. A refused one reports, through warn,
  // whether it starts a flood: the first refusal, or the first after the sender
  // kept within the rate for kQuietMs. One notice a flood, not one a token.
  bool Allow(int64_t now_ms, bool* warn);

  static constexpr int64_t kQuietMs = 5000;

private:
  unsigned rate_;
  double tokens_;
  int64_t last_ms_ = -1;
  int64_t last_refused_ms_ = -1;
};

}  // namespace dodori::servers
