/*
 * A short-lived client enters the room through the centre, asks for the member count and turns the
 * server's notice into the number of others. One polling loop drives it: received events are
 * handled first, and the connection's state is judged when none is waiting.
 */
#include "RoomLook.h"

#include <charconv>
#include <thread>

#include "ChatConnection.h"
#include "ClientEvent.h"
#include "LoadTickets.h"
#include "LoadUsers.h"
#include "SessionEnd.h"
#include "Wire.h"

namespace dodori::load {

// For room 7, "`room=7 user_count=12" gives 12. Text after the digits, a number too large for
// unsigned, or another room's id gives nullopt.
std::optional<unsigned> UserCountReply(std::string_view text, uint32_t room) {
  const std::string head = "`room=" + std::to_string(room) + " user_count=";
  if (!text.starts_with(head) || text.size() == head.size()) return std::nullopt;
  const char* end = text.data() + text.size();
  unsigned n = 0;
  const auto [p, ec] = std::from_chars(text.data() + head.size(), end, n);
  if (ec != std::errc() || p != end) return std::nullopt;
  return n;
}

RoomLook LookIntoRoom(const RoomTarget& t, std::chrono::milliseconds timeout) {
  const std::string nickname = "负载探查";
  ChatConnection conn;
  conn.SetSvrInfo("127.0.0.1", t.centre_port, t.room, t.capacity);
  conn.SetUserInfo(nickname, kLookerUserId, 0, 0);
  if (!t.access_key.empty()) conn.SetTicket(MemberTicket(t.access_key, t.room, kLookerUserId, 0, nickname, 60));
  // The failure exits share this, so the connections are closed whatever the reason.
  const auto give_up = [&](std::string why) {
    conn.CloseAll();
    return RoomLook{std::nullopt, std::move(why)};
  };
  if (!conn.Centre().SetServer("127.0.0.1", t.centre_port, t.password) || !conn.Centre().Connect(false))
    return give_up("could not start a client");

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool asked = false;
  std::string last_status;
  while (std::chrono::steady_clock::now() < deadline) {
    ClientEvent e;
    uint32_t len = 0;
    conn.Poll(e, len);
    if (len > 0) {
      const std::string_view text(e.text, len);
      if (e.sub_id == 0) last_status = std::string(text);
      // Only the server's notice: a member's text never reads as its answer.
      const bool notice = e.sub_id == SUB_NOTICE;
      // The server counts the looker too: 3 means 2 others, and a count of 0 stays 0 instead of
      // wrapping round.
      if (const auto count = notice ? UserCountReply(text, t.room) : std::nullopt) {
        conn.CloseAll();
        // The looker is one of them.
        return RoomLook{*count > 0 ? *count - 1 : 0, {}};
      }
      // A room notice that did not parse as a count, coming after the question, ends the look at
      // once rather than at the deadline.
      if (notice && asked && text.starts_with("`room="))
        return give_up("its chat-room server does not answer `user_count");
      continue;
    }
    const ChatClient& chat = conn.Chat();
    if (std::string why = SessionEndReason(conn, t.room); !why.empty()) return give_up(why);
    if (chat.Kicked()) return give_up("the chat-room server removed the client that looked");
    if (chat.RoomClosed()) return give_up("the room has closed");
    if (last_status.starts_with("聊天室已满员")) return give_up("the room is full");
    if (conn.Centre().Idle() && chat.Idle() && chat.BackgroundRetryAt() == 0)
      return give_up("no connection to its servers");
    // `asked` turns true only when SendText returns 0, so a failed send is tried again on a later
    // pass.
    if (!asked && chat.InRoom() && !chat.Entering()) asked = conn.Chat().SendText("`user_count") == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The two wordings tell a server that stayed silent from a room never entered.
  return give_up(std::string(asked ? "no answer to `user_count" : "not in the room") + " within " +
                 std::to_string(timeout.count() / 1000) + " s");
}

}  // namespace dodori::load
