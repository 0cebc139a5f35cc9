#pragma once
// What every simulated member of the demo class does with its connection: the
// lookup at the centre, whether it is in the room, and draining its events.

#include <cstdint>
#include <string>

#include "ChatConnection.h"
#include "EventOutcome.h"
#include "Wire.h"

namespace dodori {

inline void StartRoomLookup(ChatConnection& connection, const std::string& host, uint16_t port,
                            const std::string& password) {
  connection.Centre().SetServer(host, port, password);
  connection.Centre().Connect(false);
}

inline bool InChatRoom(const ChatConnection& connection) { return connection.Chat().State() == STATE_CHAT_IN_ROOM; }

// Hands each waiting event, decided, to `on_event`: at most 200 a tick, so that a
// flood never keeps the UI thread here.
template <class OnEvent>
void DrainDecidedEvents(ChatConnection& connection, OnEvent on_event) {
  ClientEvent event;
  uint32_t len = 0;
  for (int i = 0; i < 200; ++i) {
    connection.Poll(event, len);
    const EventOutcome outcome = DecideEvent(event, len);
    if (outcome.action == EventOutcome::Action::kStop) break;
    on_event(outcome);
  }
}

}  // namespace dodori
