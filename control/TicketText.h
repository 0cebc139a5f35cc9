#pragma once
// What the control takes as an access ticket before it goes anywhere: a
// bounded run of visible ASCII. A ticket (a JSON Web Token: base64url and dots)
// never holds anything else, and a line break in it would split the HTTP
// header it travels in. The servers judge everything else about it.
//
// Not installed: a host embedding the control sees only set_ticket.

#include <cstddef>
#include <string_view>

namespace dodori {

// Longest ticket the control takes, in bytes. Twice what our servers read, so
// that a school's server allowing longer tickets is not cut off here.
constexpr size_t kMaxTicketTextBytes = 8192;

// Why `ticket` is not taken, in a few words that never repeat it; null when it is.
inline const char* TicketTextProblem(std::string_view ticket) {
  if (ticket.empty()) return "the ticket is empty";
  if (ticket.size() > kMaxTicketTextBytes) return "the ticket is longer than 8192 bytes";
  for (const char c : ticket)
    if (c < '!' || c > '~') return "the ticket holds a character no ticket has (a space, a control byte or non-ASCII)";
  return nullptr;
}

}  // namespace dodori
