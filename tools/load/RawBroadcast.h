#pragma once
// The baseline of every run: one bare RakNet peer that broadcasts each
// application packet to every other connection, with the same priority,
// reliability and idle wait as our server. dodori-load runs it in a process of
// its own (dodori-load --raw-server CAPACITY).

namespace dodori::load {

// Serves until SIGTERM or SIGINT, after printing "ready raw 127.0.0.1:PORT"; the exit code.
int RunRawBroadcast(unsigned capacity, const char* password);

}  // namespace dodori::load
