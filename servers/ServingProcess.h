#pragma once
// What dodori-server does as a process, whichever servers it runs (all of them in
// one process, or a node of a cluster): the signals it stops on, its malloc
// arena, and its ready lines on standard output.
//
//   ServingProcess process;            // first, before any thread starts
//   ... start the servers ...
//   ServingProcess::PrintReady({ReadyLine::Centre(host, port)});
//   process.WaitForStop();             // then stop the servers

#include <signal.h>

#include <initializer_list>

#include "ReadyLine.h"

namespace dodori::servers {

class ServingProcess {
public:
  // Blocks SIGINT and SIGTERM, so that every thread started later inherits the
  // mask and only WaitForStop receives them; ignores SIGPIPE; one malloc arena.
  ServingProcess();
  ServingProcess(const ServingProcess&) = delete;
  ServingProcess& operator=(const ServingProcess&) = delete;

  // Prints the lines and flushes them at once; from any thread, the lines of one call together.
  static void PrintReady(std::initializer_list<ReadyLine> lines);
  // Waits for SIGINT or SIGTERM and says on standard error which came.
  void WaitForStop();

private:
  sigset_t stop_signals_;
};

}  // namespace dodori::servers
