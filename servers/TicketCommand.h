#pragma once
// `dodori-server ticket`: prints one access ticket made with the configured key,
// for tests and for schools without a system of their own to make them.

namespace dodori::servers {

// argv[0] is "ticket"; returns the process's exit code (2 for bad arguments).
int RunTicketCommand(int argc, char** argv);

// "3h", "90m", "45s", "2d" or plain seconds, from 1 s to 30 days; 0 when not.
long ParseTicketTtl(const char* text);

}  // namespace dodori::servers
