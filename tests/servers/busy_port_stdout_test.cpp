// Scripts read dodori-server's standard output for its ready lines: a refusal
// to start must leave it empty, whatever RakNet has to say about the failure.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/HeldUdpPort.h"

namespace {

using dodori::test::HeldUdpPort;

struct Outcome {
  bool exited = false;  // false: still running after the time limit (then killed)
  std::string out;
};

// Runs dodori-server with `args`; its standard error is discarded.
Outcome RunServer(std::vector<std::string> args) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    freopen("/dev/null", "w", stderr);
    setenv("XDG_CONFIG_HOME", "/nonexistent-dodori-test", 1);
    unsetenv("DODORI_CENTRE_PASSWORD");
    args.insert(args.begin(), DODORI_SERVER_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  Outcome r;
  bool eof = false;
  for (int waited = 0; waited < 15000 && !eof; waited += 20) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[512];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) r.out.append(buf, size_t(n));
    eof = n <= 0;  // the server has gone
  }
  if (!eof) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exited = eof;
  close(out[0]);
  return r;
}

TEST(ServerStdout, ABusyCentrePortLeavesStandardOutputEmpty) {
  HeldUdpPort busy;
  const Outcome r = RunServer({"--local", "--centre-port", std::to_string(busy.Port()), "--store-port", "0", "--stat-port", "0"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.out, "");
}

}  // namespace
