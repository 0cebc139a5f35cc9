// dodori-server as a program: usage, refusals, ready lines, and a clean stop on a signal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "LocalServers.h"
#include "RawPeer.h"

namespace dodori::test {
namespace {

struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

Child Start(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  Child r;
  r.pid = fork();
  if (r.pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    // A settings file of the user running the tests must not leak in.
    setenv("XDG_CONFIG_HOME", "/nonexistent-dodori-test", 1);
    unsetenv("DODORI_CENTRE_PASSWORD");
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    args.insert(args.begin(), DODORI_SERVER_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  r.out = out[0];
  r.err = err[0];
  return r;
}

// Everything the descriptor yields until end of file or the timeout, or until `until` appears.
std::string Read(int fd, int timeout_ms, const std::string& until = "") {
  std::string got;
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
    if (!until.empty() && got.find(until) != std::string::npos) break;
  }
  return got;
}

int Wait(const Child& r) {
  int status = 0;
  waitpid(r.pid, &status, 0);
  close(r.out);
  close(r.err);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServerCommandLine, HelpAndBadArguments) {
  Child help = Start({"--help"});
  EXPECT_NE(Read(help.out, 3000).find("--centre-port N"), std::string::npos);
  EXPECT_EQ(Wait(help), 0);

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--centre-port", "70000"}, {"--bind", "localhost"}, {"--frobnicate"}, {"--db"}}) {
    Child r = Start(bad);
    const std::string err = Read(r.err, 3000);
    EXPECT_EQ(Wait(r), 2) << bad[0];
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // Outside the local mode the centre password must be set.
  Child no_password = Start({"--centre-port", "0", "--store-port", "0"});
  EXPECT_NE(Read(no_password.err, 3000).find("centre password"), std::string::npos);
  EXPECT_EQ(Wait(no_password), 2);
}

TEST(ServerCommandLine, LocalModeServesUntilSigterm) {
  Child r = Start({"--local", "--centre-port", "0", "--store-port", "0"});
  const std::string ready = Read(r.out, 10000, "ready store http://127.0.0.1:");
  unsigned centre = 0, store = 0;
  ASSERT_EQ(std::sscanf(ready.c_str(), "ready centre 127.0.0.1:%u\nready store http://127.0.0.1:%u", &centre, &store), 2)
      << ready;
  // It says it uses the development password, without printing it.
  const std::string err = Read(r.err, 300);
  EXPECT_NE(err.find("development password"), std::string::npos) << err;
  EXPECT_EQ(err.find(servers::kLocalCentrePassword), std::string::npos);

  {
    RawPeer centre_peer;
    ASSERT_EQ(centre_peer.Connect(uint16_t(centre), servers::kLocalCentrePassword), ID_CONNECTION_REQUEST_ACCEPTED);
    centre_peer.Send(Lookup(servers::kDemoRoomId));
    auto info = centre_peer.WaitApp(SUB_ROOM_INFO_A);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Body().U8(), 0);
  }
  kill(r.pid, SIGTERM);
  EXPECT_EQ(Wait(r), 0);
}

}  // namespace
}  // namespace dodori::test
