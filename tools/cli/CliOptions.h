#pragma once
// The command line of dodori-cli.

#include <cstdint>
#include <optional>
#include <string>

#include "Types.h"

namespace dodori {

struct CliOptions {
  std::string centre_host;
  uint16_t centre_port = 0;
  uint32_t room_id = 0;
  uint32_t userid = 0;
  std::string nickname;
  uint8_t broadcast_role = 0;
  uint32_t user_role = 0;
  uint32_t max_connections = 100;
  std::optional<Schedule> schedule;  // none: a default around the start time
  std::string ticket;                // read from --ticket-file; a secret, never printed
  bool keep_trying = false;          // --keep-trying: after the quick retries, go on in the background
};

struct CliParse {
  enum Outcome { Run, Help, Error } outcome = Error;
  CliOptions options;
  std::string error;  // one line, for Error
};

CliParse ParseCliOptions(int argc, const char* const* argv);
const char* CliUsage();

// The access ticket in a file: its first line, without surrounding white space;
// nullopt with a one-line reason (which never quotes the file) when it cannot be read.
std::optional<std::string> ReadTicketFile(const std::string& path, std::string* error);

// "b,e,v,a,c,adj": six unsigned 32-bit times; nullopt when it is not that.
std::optional<Schedule> ParseSchedule(const std::string& text);
// A whole unsigned number that fits max; nullopt otherwise.
std::optional<uint64_t> ParseUnsigned(const std::string& text, uint64_t max);

}  // namespace dodori
