// Who may enter a room whose server checks access tickets, as a pupil trying to
// pass for the teacher meets it: the real dodori-server with an access key, the
// real teacher in the room through dodori-cli, and one dodori-cli per forged,
// stale or borrowed ticket. Each is refused once, says why, and leaves the
// teacher in the room and in charge; no ticket or key shows in any output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "Spawn.h"
#include "support/ServerChild.h"
#include "support/Tickets.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;

const std::string kKey = "ticket-entry-test-key-0123456789abcdefXYZ";
const std::string kCentrePassword = "ticket-entry-centre-01";
constexpr uint32_t kRoom = 1001;  // the local mode's demo room
constexpr uint32_t kTeacher = 1;

std::string Ticket(uint32_t user, int role, const std::string& extra = "", uint32_t room = kRoom) {
  return SignedTicket(kKey, JWT_ALG_HS256, TicketClaimsJson(user, room, role, Now() + 3600, extra));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A dodori-cli that stays in the room, fed line by line through a FIFO.
class CliMember {
public:
  CliMember(const std::string& folder, const std::string& name) : fifo_(folder + "/" + name + ".in") {
    ::mkfifo(fifo_.c_str(), 0600);
  }
  ~CliMember() {
    if (in_ >= 0) ::close(in_);
  }
  bool Start(const std::vector<std::string>& cli_args, const std::vector<std::string>& env) {
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" < " + fifo_, DODORI_CLI_BIN};
    argv.insert(argv.end(), cli_args.begin(), cli_args.end());
    if (!child_.Start(argv, env, {process::ChildStream::Pipe(), process::ChildStream::Pipe()})) return false;
    in_ = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);  // meets the shell's redirection
    return in_ >= 0;
  }
  void Send(const std::string& line) {
    const std::string l = line + "\n";
    ASSERT_EQ(::write(in_, l.data(), l.size()), ssize_t(l.size()));
  }
  // Waits for an output line containing `fragment`; every line read is kept.
  bool Saw(const std::string& fragment, std::chrono::milliseconds limit = 10s) {
    if (out_.find(fragment) != std::string::npos) return true;
    return child_.out().ReadLines(
        [&](const std::string& l) {
          out_ += l + "\n";
          return l.find(fragment) != std::string::npos;
        },
        process::Deadline(limit));
  }
  process::ChildProcess& child() { return child_; }
  std::string Everything() {
    child_.ReadToEnd(process::Deadline(2s));
    return out_ + child_.out().TakeText() + child_.err().TakeText();
  }

private:
  std::string fifo_;
  int in_ = -1;
  process::ChildProcess child_;
  std::string out_;
};

class TicketEntry : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    env_ = Environment({"DODORI_*"}, home_.Variables());
    env_.push_back("DODORI_CENTRE_PASSWORD=" + kCentrePassword);
    const std::vector<std::string> server_env{"DODORI_ACCESS_KEY=" + kKey, "DODORI_CENTRE_PASSWORD=" + kCentrePassword};
    ASSERT_TRUE(server_.Start({"--local", "--centre-port", "0", "--store-port", "0", "--stat-port", "0"}, home_.path(),
                              server_env));
    const auto ready = server_.WaitEndpoints(15s);
    ASSERT_TRUE(ready);
    centre_ = ready->centre->Endpoint();
    ASSERT_FALSE(centre_.empty());
  }
  void TearDown() override { server_.Stop(); }

  std::string TicketFile(const std::string& name, const std::string& ticket) {
    const std::string path = home_.path() + "/" + name + ".ticket";
    std::ofstream(path) << ticket << "\n";
    tickets_.push_back(ticket);
    return path;
  }
  std::vector<std::string> CliArgs(uint32_t user, int role, const std::string& ticket_file) {
    std::vector<std::string> a{"--centre", centre_,  "--room", std::to_string(kRoom), "--user", std::to_string(user),
                               "--nick",   "冒充者", "--role", std::to_string(role)};
    if (!ticket_file.empty()) a.insert(a.end(), {"--ticket-file", ticket_file});
    return a;
  }
  // The teacher, entered with a good anchor ticket.
  void TeacherEnters(CliMember& teacher) {
    const std::string file = TicketFile("teacher", Ticket(kTeacher, 1, "\"name\":\"王老师\""));
    ASSERT_TRUE(teacher.Start(CliArgs(kTeacher, 1, file), env_));
    ASSERT_TRUE(teacher.Saw("现在可以尽情聊天了")) << teacher.Everything();
  }
  // No key and no ticket in any output of the run.
  void ExpectNoSecretIn(const std::string& what, const std::string& text) {
    EXPECT_EQ(text.find(kKey), std::string::npos) << what << " shows the access key";
    for (const std::string& t : tickets_) {
      if (t.size() < 20) continue;
      // The signature alone is enough to replay nothing, but the claims part is the ticket's payload.
      const std::string payload = t.substr(t.find('.') + 1, t.rfind('.') - t.find('.') - 1);
      EXPECT_EQ(text.find(t), std::string::npos) << what << " shows a ticket";
      EXPECT_EQ(text.find(payload), std::string::npos) << what << " shows a ticket's claims";
    }
  }

  TempHome home_;
  ServerChild server_;
  std::string centre_;
  std::vector<std::string> env_;
  std::vector<std::string> tickets_;
};

TEST_F(TicketEntry, EveryBadTicketIsRefusedOnceAndTheTeacherStaysInCharge) {
  CliMember teacher(home_.path(), "teacher"), pupil(home_.path(), "pupil");
  TeacherEnters(teacher);
  ASSERT_TRUE(pupil.Start(CliArgs(100, 0, TicketFile("pupil", Ticket(100, 0, "\"name\":\"小明\""))), env_));
  ASSERT_TRUE(pupil.Saw("现在可以尽情聊天了")) << pupil.Everything();

  const std::string good_anchor = Ticket(kTeacher, 1);
  struct Case {
    const char* what;
    std::optional<std::string> ticket;  // none: no --ticket-file
    uint32_t user = kTeacher;
    int role = 1;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"no ticket", std::nullopt, kTeacher, 1, "(ticket missing)"},
      {"bad signature",
       SignedTicket(std::string(40, 'w'), JWT_ALG_HS256, TicketClaimsJson(kTeacher, kRoom, 1, Now() + 600)), kTeacher,
       1, "(ticket invalid"},
      {"alg none", SignedTicket("", JWT_ALG_NONE, TicketClaimsJson(kTeacher, kRoom, 1, Now() + 600)), kTeacher, 1,
       "(ticket invalid"},
      {"HS512", SignedTicket(kKey, JWT_ALG_HS512, TicketClaimsJson(kTeacher, kRoom, 1, Now() + 600)), kTeacher, 1,
       "(ticket invalid"},
      {"RS256 header", WithRs256Header(good_anchor), kTeacher, 1, "(ticket invalid"},
      {"expired", SignedTicket(kKey, JWT_ALG_HS256, TicketClaimsJson(kTeacher, kRoom, 1, Now() - 120)), kTeacher, 1,
       "(ticket expired)"},
      {"not yet valid", Ticket(kTeacher, 1, "\"nbf\":" + std::to_string(Now() + 600)), kTeacher, 1,
       "(ticket not yet valid)"},
      {"another room", Ticket(kTeacher, 1, "", 2002), kTeacher, 1, "(ticket for another room)"},
      {"sub is not the user id", Ticket(100, 1), kTeacher, 1, "(ticket of another user)"},
      {"a viewer's ticket claiming role 1", Ticket(kTeacher, 0), kTeacher, 1, "(ticket does not grant this role)"},
      {"oversized", good_anchor + std::string(4200, 'A'), kTeacher, 1, "(ticket invalid"},
      {"garbage", "this-is-not-a-ticket", kTeacher, 1, "(ticket invalid"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = c.ticket ? TicketFile("case" + std::to_string(n++), *c.ticket) : "";
    const ProgramRun run = RunProgram(
        [&] {
          std::vector<std::string> a{DODORI_CLI_BIN};
          const auto rest = CliArgs(c.user, c.role, file);
          a.insert(a.end(), rest.begin(), rest.end());
          return a;
        }(),
        env_, "", 15s);
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    // One refusal: the client does not knock again with the same ticket.
    size_t refusals = 0;
    for (size_t at = 0; (at = run.out.find("进入聊天室失败", at)) != std::string::npos; ++at) ++refusals;
    EXPECT_EQ(refusals, 1u) << run.out;
    ExpectNoSecretIn("dodori-cli's output", run.out + run.err);
  }

  // Still in the room, and still the anchor: the room takes the teacher's mute.
  EXPECT_TRUE(teacher.child().Running());
  teacher.Send("/mute");
  EXPECT_TRUE(pupil.Saw("[管理员]：暂时禁言!")) << pupil.Everything();
  // Others see the ticket's name, not the one the client claims.
  teacher.Send("同学们好");
  EXPECT_TRUE(pupil.Saw("[王老师]:同学们好")) << pupil.Everything();

  server_.Stop();
  ExpectNoSecretIn("the teacher's output", teacher.Everything());
  ExpectNoSecretIn("the pupil's output", pupil.Everything());
  ExpectNoSecretIn("the server's log", ReadFile(home_.path() + "/server.log"));
}

TEST_F(TicketEntry, TheSameTicketEnteringAgainRemovesTheOlderSession) {
  CliMember teacher(home_.path(), "teacher"), again(home_.path(), "again");
  TeacherEnters(teacher);
  ASSERT_TRUE(again.Start(CliArgs(kTeacher, 1, home_.path() + "/teacher.ticket"), env_));
  EXPECT_TRUE(again.Saw("现在可以尽情聊天了")) << again.Everything();
  const process::ChildEnd end = teacher.child().Wait(10s);
  EXPECT_EQ(end.code, 1);
  EXPECT_NE(teacher.Everything().find("removed from the room by the server"), std::string::npos);
}

}  // namespace
}  // namespace dodori::test
