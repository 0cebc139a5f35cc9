#pragma once
// The access tickets of a run's members, minted with the key of the servers it
// runs (or, for a running server, DODORI_ACCESS_KEY's), so that the class takes
// the checked way in. A ticket is a secret: nothing here prints one.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "AccessTicket.h"

namespace dodori::load {

// A ticket from now until an hour past the sending time: joining takes at most
// two minutes, draining seconds, and clients enter again with the same ticket.
inline std::string MemberTicket(std::string_view key, uint32_t room, uint32_t userid, uint8_t role,
                                const std::string& nickname, double seconds) {
  servers::TicketClaims claims;
  claims.userid = userid;
  claims.room = room;
  claims.role = role;
  claims.name = nickname;
  return servers::MintTicket(key, claims, int64_t(std::time(nullptr)), int64_t(seconds) + 3600);
}

}  // namespace dodori::load
