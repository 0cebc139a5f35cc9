#pragma once
// A QProcess child that never outlives its test: the kernel kills it when the
// thread that started it ends (an ASan abort, a failed ASSERT, ctest's timeout
// kill). As in tools/process/ChildProcess.h, start it from the test's own thread.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QProcess>

namespace dodori::test {

// Call before QProcess::start.
inline void DieWithTest(QProcess& process) {
  const pid_t parent = ::getpid();
  process.setChildProcessModifier([parent] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(126);  // the test went before the request took hold
  });
}

}  // namespace dodori::test
