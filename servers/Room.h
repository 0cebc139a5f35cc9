#pragma once
// A room as the servers keep it: identity, who may claim which role, its
// schedule and the administration state that the anchor changes.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "Permission.h"
#include "Types.h"

namespace dodori::servers {

// forbid_mask that a new room starts with, as the clients assume before the first permission notice.
using dodori::kInitialForbidMask;

struct Room {
  uint32_t id = 0;
  std::string name;
  std::string password;        // the chat-room peer's incoming password; a secret
  uint32_t anchor = 0;         // userid allowed to claim broadcast_role 1; 0 = none yet
  std::set<uint32_t> members;  // userids allowed to claim other non-zero roles
  Schedule schedule;
  uint32_t capacity = 0;  // incoming connections of the room's peer
  bool muted = false;     // whole-room mute
  std::set<uint32_t> muted_users;
  uint32_t forbid_mask = kInitialForbidMask;
  uint16_t port = 0;         // last port the room ran on, reused after a restart when free
  bool auto_anchor = false;  // created on lookup: the first anchor claim becomes its anchor
  bool serving = false;      // its peer runs; a room serving when the server stopped serves again at start
  // The configuration's schedule at the last start: a config whose schedule
  // changed since then wins over the stored one, an unchanged one does not.
  std::optional<Schedule> config_schedule;

  bool operator==(const Room&) const = default;
};

}  // namespace dodori::servers
