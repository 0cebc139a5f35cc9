#pragma once
// One run of dodori-cli: the connection, the printing of events and the
// handling of typed lines.

#include <cstdio>
#include <string>
#include <string_view>

#include "ChatConnection.h"
#include "CliOptions.h"
#include "Clock.h"
#include "EventOutcome.h"

namespace dodori {

class CliSession {
public:
  // Events go to out, one per line; local notes (refused commands) to err.
  // The clock must outlive the session; tests pass a ManualClock.
  CliSession(const CliOptions& options, std::FILE* out, std::FILE* err, const Clock& clock = SystemClock::Instance());

  // Starts the centre client as the chat window does; false when RakNet refused.
  bool Start(const std::string& centre_password);
  // Prints every event the connection has now (the chat window's 100 ms tick).
  void Drain();
  // Sends a typed line or runs a slash command; false after /quit.
  bool HandleLine(std::string_view line);
  void Close() { conn_.CloseAll(); }
  // Why the session cannot go on (wrong password, unknown room, entry refused,
  // retries used up, removed, room closed, room full), one line for a person;
  // empty while it can.
  // Known after the Drain that printed the last event.
  const std::string& Ended() const { return ended_; }

private:
  bool Command(std::string_view line);
  void Mute(uint8_t on, std::string_view args);
  void SendText(std::string_view text);
  // Keeps what an event says of the session, for Ended().
  void Observe(const EventOutcome& outcome);
  void CheckEnded();
  std::string IdleReason() const;
  void PrintLine(std::string_view text);
  void Note(const std::string& text);

  CliOptions options_;
  std::FILE* out_;
  std::FILE* err_;
  ChatConnection conn_;
  std::string lookup_failure_;  // the centre's answer that the room cannot be had
  std::string kicked_text_;     // the server's words when it removed this user
  std::string last_notice_;     // the server's last notice, which may say why entry was refused
  std::string enter_refused_;
  std::string last_transport_;  // the last event or status text of the connection itself
  std::string ended_;
};

// Text from the network made safe for a terminal: carriage returns dropped,
// line feeds shown as "\n" (one event, one line), other control characters
// (escape sequences among them) shown as "?".
std::string Printable(std::string_view text);

}  // namespace dodori
