#pragma once
// Access tickets on the HTTP sides (file store, statistics service): a member
// sends its ticket as "Authorization: Bearer TICKET".

#include <cstdint>

#include "AccessTicket.h"
#include "HttpServer.h"

namespace dodori::servers {

// Checks the request's Bearer ticket at `now`; kMissing when it carries none.
// On kNone, fills `claims`. The ticket's text goes nowhere else.
TicketProblem VerifyBearerTicket(const TicketVerifier& verifier, const HttpRequest& req, int64_t now,
                                 TicketClaims* claims);

}  // namespace dodori::servers
