/*
 * Turns the state a connection has recorded into one sentence for the user. The checks run in the
 * order a connection is made: centre password, room lookup, chat-room password, entry. The first
 * refusal found is the one reported, and an entry code of 0 counts as none, which leaves the empty
 * string.
 */
#include "SessionEnd.h"

#include "Wire.h"

namespace dodori {

std::string SessionEndReason(const ChatConnection& c, uint32_t room) {
  const std::string name = "room " + std::to_string(room);
  const CentClient& centre = c.Centre();
  const ChatClient& chat = c.Chat();
  if (centre.PasswordRefused())
    return "the centre server " + std::string(centre.Host()) + ":" + std::to_string(centre.Port()) +
           " refused the connection password (the centre_password setting, DODORI_CENTRE_PASSWORD or dodori.ini)";
  if (centre.LookupRefusal() == SUB_ROOM_INFO_A) return name + " does not exist on the centre server";
  if (centre.LookupRefusal() == SUB_ROOM_INFO_B) return "the centre server could not look up " + name;
  if (chat.PasswordRefused())
    return "the chat-room server " + std::string(chat.Host()) + ":" + std::to_string(chat.Port()) +
           " refused the connection password";
  if (chat.EntryRefusal() != 0)
    return "the chat-room server refused entry to " + name + ": " + EnterRefusalWords(chat.EntryRefusal());
  return "";
}

}  // namespace dodori
