#pragma once
// What the classroom tools use of a chat session: sending payloads into the
// room, the answers collected from it, the room, the user and the ticket. The
// answer card and the roll call work through this alone, never through a window.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AnswerCardDialog.h"
#include "AnswerRecord.h"

namespace dodori {

// What became of a text or payload handed to the session.
enum class SendResult {
  kSent,        // the chat client took it
  kRefused,     // the chat client refused it; its reason shows at the next drain
  kStopped,     // not started, or closed: nothing was tried
  kConnecting,  // the room is not yet entered: the session said so in a notice row
};

class ClassSession {
public:
  virtual ~ClassSession() = default;
  // A payload (UTF-8, tag included) into the room by the send route, as a typed text goes.
  virtual SendResult SendPayload(std::string_view utf8) = 0;
  // A payload straight to the chat client, whatever the route: a running card's
  // stop is tried even while the session is stopped or still entering.
  virtual SendResult SendPayloadToClient(std::string_view utf8) = 0;
  virtual const std::vector<AnswerRecord>& Answers() const = 0;
  virtual bool InRoom() const = 0;
  virtual uint32_t LiveId() const = 0;
  virtual uint32_t UserId() const = 0;
  // The user's access ticket (a secret); empty: none.
  virtual const std::string& Ticket() const = 0;
  // The answer card (owned; null: none), refreshed as answers arrive, at most once a second.
  virtual void SetAnswerCard(std::unique_ptr<AnswerCardDialog> card) = 0;
};

}  // namespace dodori
