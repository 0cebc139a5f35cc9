#include "ServingProcess.h"

#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <mutex>

namespace dodori::servers {

ServingProcess::ServingProcess() {
  sigemptyset(&stop_signals_);
  sigaddset(&stop_signals_, SIGINT);
  sigaddset(&stop_signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals_, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // Every RakNet peer runs two threads of its own, and glibc gives each thread that
  // allocates an arena of its own. A class's viewers first hold a connection of the
  // centre, then one of their room: with one arena, what the centre's connections
  // freed serves the room's; with two it was still often kept for the centre's thread
  // (a class of 1000 peaked at 57 to 62 MiB instead of 38 to 41). A node, whose
  // members came through another process's centre, peaks the same with one or two.
  mallopt(M_ARENA_MAX, 1);
}

void ServingProcess::PrintReady(std::initializer_list<ReadyLine> lines) {
  static std::mutex print_mutex;
  std::lock_guard lock(print_mutex);
  for (const ReadyLine& line : lines) std::printf("%s\n", line.Text().c_str());
  std::fflush(stdout);
}

void ServingProcess::WaitForStop() {
  int sig = 0;
  sigwait(&stop_signals_, &sig);
  std::fprintf(stderr, "dodori-server: %s received, shutting down\n", sig == SIGINT ? "SIGINT" : "SIGTERM");
}

}  // namespace dodori::servers
