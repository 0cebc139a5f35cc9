// dodori-server as a node: NATS's credentials come from the settings and stay secret.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ClusterFixture.h"
#include "support/TempFolder.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, so a run without a log adds nothing to the
// output.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct NodeRun {
  std::optional<int> exit;  // nullopt: it became ready (and was stopped)
  std::string output;       // standard output and the log together
};

// Starts a node against nats and waits up to 10 s for its ready line. A node that gets there is
// stopped and leaves exit empty; otherwise its exit code is awaited for 5 s more.
NodeRun RunNode(NatsServerProcess& nats, const std::string& folder, const std::vector<std::string>& env,
                const std::string& config = "") {
  std::filesystem::create_directories(folder);
  std::vector<std::string> args{"--nats", nats.url(), "--node", "n1"};
  if (!config.empty()) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the node starts.
    std::ofstream(folder + "/node.ini") << config;
    args.insert(args.end(), {"--config", folder + "/node.ini"});
  }
  ServerChild node;
  EXPECT_TRUE(node.Start(args, folder, env));
  NodeRun run;
  // Only a ready line of the node kind with this node's name counts.
  const auto is_n1 = [](const servers::ReadyLine& r) { return r.kind == servers::ReadyKind::kNode && r.node == "n1"; };
  const bool ready = node.WaitReady(is_n1, 10s).has_value();
  if (!ready) run.exit = node.WaitExit(5s);
  // The output is gathered after the stop, so that lines written while shutting down are searched
  // for secrets too.
  node.Stop();
  for (const auto& l : node.lines()) run.output += l + "\n";
  run.output += ReadFile(folder + "/server.log");
  return run;
}

TEST(NodeProcess, TakesNatsCredentialsFromTheEnvironmentOrTheConfigAndNeverShowsThem) {
  NatsServerProcess nats({"node-user", "Sesame-0pen-pw", ""});
  ASSERT_TRUE(nats.Start());
  TempFolder folder("node");

  // Each run gets its own folder, so the log of one cannot turn up in the output of another.
  const NodeRun wrong =
      RunNode(nats, folder.path() + "/wrong", {"DODORI_NATS_USER=node-user", "DODORI_NATS_PASSWORD=Wrong-pw-123"});
  EXPECT_EQ(wrong.exit, std::optional<int>(1)) << wrong.output;
  // The address must be there, for the reader to see which server refused; the next check keeps
  // the password out.
  EXPECT_NE(wrong.output.find("127.0.0.1:" + std::to_string(nats.port())), std::string::npos) << wrong.output;
  EXPECT_EQ(wrong.output.find("Wrong-pw-123"), std::string::npos) << wrong.output;

  const NodeRun by_env =
      RunNode(nats, folder.path() + "/env", {"DODORI_NATS_USER=node-user", "DODORI_NATS_PASSWORD=Sesame-0pen-pw"});
  EXPECT_FALSE(by_env.exit) << by_env.output;
  EXPECT_EQ(by_env.output.find("Sesame-0pen-pw"), std::string::npos) << by_env.output;

  const NodeRun by_config =
      RunNode(nats, folder.path() + "/config", {}, "[server]\nnats_user = node-user\nnats_password = Sesame-0pen-pw\n");
  EXPECT_FALSE(by_config.exit) << by_config.output;
  EXPECT_EQ(by_config.output.find("Sesame-0pen-pw"), std::string::npos) << by_config.output;

  // A malformed one is refused by its key, without its value.
  const NodeRun bad = RunNode(nats, folder.path() + "/bad", {}, "[server]\nnats_password = has space\n");
  // A malformed setting ends with 2, a failed connection with 1, so the two can be told apart by
  // the code alone.
  EXPECT_EQ(bad.exit, std::optional<int>(2));
  EXPECT_NE(bad.output.find("nats_password"), std::string::npos) << bad.output;
  EXPECT_EQ(bad.output.find("has space"), std::string::npos) << bad.output;
}

TEST(NodeProcess, WithoutNatsItSaysWhereItLookedAndEnds) {
  NatsServerProcess nats;
  ASSERT_TRUE(nats.Start());
  const uint16_t port = nats.port();
  // Starting and stopping a server yields a port on which nothing listens any more, and its URL
  // still goes to the node.
  nats.Stop();
  TempFolder folder("node");
  const NodeRun run = RunNode(nats, folder.path(), {});
  EXPECT_EQ(run.exit, std::optional<int>(1));
  EXPECT_NE(run.output.find("cannot connect to NATS at nats://127.0.0.1:" + std::to_string(port)), std::string::npos)
      << run.output;
}

}  // namespace
}  // namespace dodori::test
