/*
 * Takes the ticket out of the request's first Authorization header and leaves judging it to the
 * verifier passed in.
 */
#include "HttpTickets.h"

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace dodori::servers {

TicketProblem VerifyBearerTicket(const TicketVerifier& verifier, const HttpRequest& req, int64_t now,
                                 TicketClaims* claims) {
  const std::optional<std::string> authorization = req.Header("Authorization");
  constexpr std::string_view kScheme = "bearer ";
  // The length check keeps the loop below inside the header's text; a header of just "Bearer "
  // goes on to Verify as an empty ticket.
  if (!authorization || authorization->size() < kScheme.size()) return TicketProblem::kMissing;
  for (size_t i = 0; i < kScheme.size(); ++i)  // the scheme's name is case-insensitive
    if (std::tolower(static_cast<unsigned char>((*authorization)[i])) != kScheme[i]) return TicketProblem::kMissing;
  return verifier.Verify(std::string_view(*authorization).substr(kScheme.size()), now, claims);
}

}  // namespace dodori::servers
