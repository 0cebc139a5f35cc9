// Scripts read dodori-server's standard output for its ready lines: a refusal
// to start must leave it empty, whatever RakNet has to say about the failure.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Environment.h"
#include "support/HeldUdpPort.h"

namespace {

using dodori::process::ChildProcess;
using dodori::process::ChildStream;
using dodori::test::HeldUdpPort;

struct Outcome {
  bool exited = false;  // false: still running after the time limit (then killed)
  std::string out;
};

// Runs dodori-server with `args`; its standard error is discarded.
Outcome RunServer(std::vector<std::string> args) {
  args.insert(args.begin(), DODORI_SERVER_PATH);
  ChildProcess server;
  EXPECT_TRUE(server.Start(
      args, dodori::process::Environment({"DODORI_CENTRE_PASSWORD"}, {"XDG_CONFIG_HOME=/nonexistent-dodori-test"}),
      {ChildStream::Pipe(), ChildStream::Null()}));
  Outcome r;
  r.exited = server.ReadToEnd(dodori::process::Deadline(std::chrono::seconds(15)));  // its output closed: it has gone
  r.out = server.out().TakeText();
  return r;
}

TEST(ServerStdout, ABusyCentrePortLeavesStandardOutputEmpty) {
  HeldUdpPort busy;
  const Outcome r =
      RunServer({"--local", "--centre-port", std::to_string(busy.Port()), "--store-port", "0", "--stat-port", "0"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.out, "");
}

}  // namespace
