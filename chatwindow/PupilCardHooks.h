#pragma once
// What a pupil's chat session hands its answer card: the anchor's "practise"
// payloads (only those the server relayed from a member who runs the room),
// and the notice rows the drain shows, which carry the chat client's reason
// for a refused send.

#include <QString>
#include <string_view>

namespace dodori {

class PupilCardHooks {
public:
  virtual ~PupilCardHooks() = default;
  // A "practise" payload (tagged) from the anchor or the staff, at a session that does not run the room.
  virtual void OnAnchorPractise(std::string_view eventText) = 0;
  // A notice row (no sender) as the drain appends it.
  virtual void OnNotice(const QString& text) = 0;
};

}  // namespace dodori
