#pragma once
// One run of dodori-cli: the connection, the printing of events and the
// handling of typed lines.

#include <cstdio>
#include <string>
#include <string_view>

#include "ChatConnection.h"
#include "CliOptions.h"

class CliSession {
public:
  // Events go to out, one per line; local notes (refused commands) to err.
  CliSession(const CliOptions& options, std::FILE* out, std::FILE* err);

  // Starts the centre client as the chat window does; false when RakNet refused.
  bool Start(const std::string& centre_password);
  // Prints every event the connection has now (the chat window's 100 ms tick).
  void Drain();
  // Sends a typed line or runs a slash command; false after /quit.
  bool HandleLine(std::string_view line);
  void Close() { conn_.CloseAll(); }

private:
  bool Command(std::string_view line);
  void Mute(uint8_t on, std::string_view args);
  void SendText(std::string_view text);
  void PrintEvent(const ClientEvent& event);
  void PrintLine(std::string_view prefix, std::string_view text);
  void Note(const std::string& text);

  CliOptions options_;
  std::FILE* out_;
  std::FILE* err_;
  ChatConnection conn_;
};

// Text from the network made safe for a terminal: carriage returns dropped,
// line feeds shown as "\n" (one event, one line), other control characters
// (escape sequences among them) shown as "?".
std::string Printable(std::string_view text);
