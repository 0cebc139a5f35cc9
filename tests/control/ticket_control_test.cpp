// The control's access ticket: what set_ticket takes, on standard input and
// from --ticket-file; that it reaches the room entry of a server that checks
// tickets; that a refused ticket is tried once and said once; and that the
// ticket shows in no row, no log line and no message.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <fstream>
#include <mutex>

#include "AccessTicket.h"
#include "CChatDlg.h"
#include "Clock.h"
#include "DodoriControl.h"
#include "DodoriModule.h"
#include "HostCalls.h"
#include "LocalServers.h"
#include "ModuleSettings.h"
#include "RowDescription.h"
#include "ScriptChannel.h"
#include "SimulatedViewer.h"
#include "Wire.h"
#include "support/ControlTest.h"
#include "support/LocalClassTest.h"

using namespace dodori;
namespace srv = dodori::servers;

namespace {

using test::WaitFor;

// ---- what set_ticket takes ----

using TicketScriptTest = ControlTest;

// The limits are tried at their edges: 8192 characters are taken and 8193 are not. Spaces, control
// characters and non-ASCII text are refused wherever they stand.
TEST_F(TicketScriptTest, SetTicketTakesOnlyWhatCouldBeATicket) {
  const struct {
    QString ticket;
    int taken;
  } cases[] = {
      {QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln-_~"), 1},
      {QString(8192, 'a'), 1},
      {QString(), 0},
      {QString(8193, 'a'), 0},
      {QStringLiteral("abc def"), 0},
      {QStringLiteral("abc\r\nX-Evil: 1"), 0},  // would split the Authorization header
      {QStringLiteral("abc\tdef"), 0},
      {QStringLiteral("abc\x7f"), 0},
      {QStringLiteral("票据"), 0},
  };
  // Only the first 40 characters go into a failure message, as two of the cases are thousands
  // long.
  for (const auto& c : cases) EXPECT_EQ(control_->set_ticket(c.ticket), c.taken) << c.ticket.left(40).toStdString();
}

TEST_F(TicketScriptTest, StandardInputAnswersWhetherTheControlTookIt) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(Run("set_ticket eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln"), Lines{"set_ticket -> 1"});
  // A line may carry a ticket past the ordinary line limit, up to the control's own.
  const std::string longest = "set_ticket " + std::string(kMaxTicketTextBytes, 'a');
  // The call and its space take 11 bytes, so this line has 11 + 8192 = 8203, about twice the 4096
  // of an ordinary line.
  EXPECT_EQ(Run(longest.c_str()), Lines{"set_ticket -> 1"});
  const std::string over = longest + "a";
  // One byte over the ticket limit still parses as a call. It is the control that refuses it, so
  // the answer is a result of 0 and not an error line.
  EXPECT_EQ(Run(over.c_str()), Lines{"set_ticket -> 0"});
  EXPECT_EQ(Run("set_ticket 票据"), Lines{"set_ticket -> 0"});
}

TEST(TicketLineTest, ErrorsNeverRepeatTheTicket) {
  const std::string secret = "s3cr3tPart";
  // Four ways to be malformed: no ticket, two words, a byte that is not UTF-8, and too long. In
  // the last one the secret stands at the very end, so an error that quoted the tail of the line
  // would show it.
  for (const std::string& line : {std::string("set_ticket"), "set_ticket " + secret + " " + secret,
                                  "set_ticket " + secret + " \xff", "set_ticket " + std::string(9000, 'x') + secret}) {
    const ParsedLine p = ParseCall(line);
    ASSERT_EQ(p.kind, ParsedLine::kError) << line.substr(0, 40);
    EXPECT_EQ(p.error.find(secret), std::string::npos) << p.error;
  }
  // Only a set_ticket line gets the longer limit.
  EXPECT_EQ(ParseCall("send_msg " + std::string(kMaxTicketTextBytes, 'a')).kind, ParsedLine::kError);
  // The whole ticket must come through, not a shortened one, hence the check of its length.
  EXPECT_EQ(ParseCall("set_ticket " + std::string(kMaxTicketTextBytes, 'a')).call.text.size(),
            static_cast<qsizetype>(kMaxTicketTextBytes));
  LineSplitter splitter;
  // The length is checked in two places, by the splitter and by ParseCall. Raising the limit in
  // one alone would still stop a long ticket.
  const auto lines = splitter.Feed("set_ticket " + std::string(kMaxTicketTextBytes, 'a') + "\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].too_long);
}

// ---- --ticket-file ----

class TicketFileTest : public testing::Test {
protected:
  // Returns the path of the file. The stream is a temporary that closes at the end of its
  // statement, so the content is written out before anyone reads it. A name used twice is
  // overwritten.
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  QTemporaryDir dir_;
};

// In the third case the blanks on both sides and the carriage return go, and the second line is
// ignored.
TEST_F(TicketFileTest, TakesTheFirstLineTrimmed) {
  const struct {
    const char* content;
    const char* ticket;
  } cases[] = {
      {"aaa.bbb.ccc\n", "aaa.bbb.ccc"},
      {"aaa.bbb.ccc", "aaa.bbb.ccc"},
      {"  aaa.bbb.ccc \t\r\nsecond line\n", "aaa.bbb.ccc"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto ticket = ReadTicketFile(QString::fromStdString(Write("t", c.content)), &error);
    ASSERT_TRUE(ticket) << error;
    EXPECT_EQ(*ticket, c.ticket);
  }
  std::string error;
  // The line end does not count towards the limit: 8192 characters and a newline are still taken.
  const std::string path = Write("t", std::string(kMaxTicketTextBytes, 'a') + "\n");
  const auto longest = ReadTicketFile(QString::fromStdString(path), &error);
  ASSERT_TRUE(longest) << error;
  EXPECT_EQ(longest->size(), kMaxTicketTextBytes);
}

TEST_F(TicketFileTest, RefusesWithOneLineNamingTheOptionAndNothingOfTheFile) {
  const std::string secret = "s3cr3tPart";
  const std::string fifo = dir_.filePath("fifo").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: must not be waited on
  // A blank first line is not skipped in favour of the second. "over" has a line end, so its first
  // line is known to be too long as a ticket; "endless" runs for 3 * 8192 = 24576 bytes and the
  // secret without one, and gets words of its own.
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {dir_.filePath("missing").toStdString() + secret, "cannot open"},
      {dir_.path().toStdString(), "not a regular file"},
      {fifo, "not a regular file"},
      {Write("empty", ""), "holds no ticket"},
      {Write("blank", " \t\r\n" + secret + "\n"), "holds no ticket"},
      {Write("space", secret + " " + secret + "\n"), "a character no ticket has"},
      {Write("binary", secret + "\x01" + "\n"), "a character no ticket has"},
      {Write("over", std::string(kMaxTicketTextBytes + 1, 'a') + secret + "\n"), "longer than 8192 bytes"},
      {Write("endless", std::string(3 * kMaxTicketTextBytes, 'a') + secret), "first line is longer"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadTicketFile(QString::fromStdString(c.path), &error)) << c.why;
    // A prefix test: the option's name must open the message.
    EXPECT_EQ(error.rfind("--ticket-file: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // Neither the content nor the path: a ticket pasted as the path would show.
    EXPECT_EQ(error.find(secret), std::string::npos) << error;
  }
}

TEST(TicketOptionTest, TheCommandLineTakesATicketFileButNotWithLocal) {
  ParsedOptions p = ParseCommandLine({"--svr", "h:1", "--ticket-file", "/run/t"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.ticket_file, QStringLiteral("/run/t"));
  // Refused are the option together with --local, the option without a value, and the option given
  // twice, even when the two are spelled differently.
  for (const QStringList& args : {QStringList{"--local", "--ticket-file", "t"}, QStringList{"--ticket-file"},
                                  QStringList{"--ticket-file", "a", "--ticket-file=b"}}) {
    p = ParseCommandLine(args);
    EXPECT_NE(p.error, "") << args.join(' ').toStdString();
  }
}

// ---- at the room entry ----

constexpr const char* kPassword = "ticket-room-test-pw-01";
// Both sides use this one key: the servers check with it and Ticket() signs with it. With two
// different keys even the good ticket would be refused.
const std::string kKey = "ticket-room-test-key-0123456789abcdefghijkl";

// The reference servers checking tickets with kKey, their log lines kept, and
// the control's log at TRACE in a temporary folder.
class TicketRoomTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    UseTemporaryHome(dir_);
    qputenv("DODORI_CENTRE_PASSWORD", kPassword);
    qputenv("DODORI_LOG_DIR", dir_.path().toUtf8());
    qputenv("DODORI_LOG_LEVEL", "TRACE");
    // Comes after the variables are set, so that the module's next start finds this test's folders
    // and log level.
    DodoriModule::Shutdown();
    srv::ServerOptions options = srv::LocalDefaults();
    options.centre_password = kPassword;
    options.access_key = kKey;
    options.run_store = false;
    options.log = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      server_log_.push_back(line);
    };
    std::string error;
    ASSERT_TRUE(servers_.Start(options, &error)) << error;
  }
  void TearDown() override {
    // The servers' log callback uses mutex_ and server_log_, which are declared after servers_ and
    // so destroyed before it. Stopping here ends the servers while both still exist.
    servers_.Stop();
    DodoriModule::Shutdown();
    qunsetenv("DODORI_LOG_DIR");
    qunsetenv("DODORI_LOG_LEVEL");
    qunsetenv("DODORI_CENTRE_PASSWORD");
  }

  // Signs a ticket dated from the real clock. A test can pass another room to get one that is
  // properly signed and wrong only in its room.
  static std::string Ticket(uint32_t user, uint8_t role, uint32_t room = srv::kDemoRoomId,
                            const std::string& name = "") {
    srv::TicketClaims claims;
    claims.userid = user;
    claims.room = room;
    claims.role = role;
    claims.name = name;
    return srv::MintTicket(kKey, claims, static_cast<int64_t>(std::time(nullptr)), 3600);
  }
  // The role set here is what the control claims for itself. The ticket carries its own, so a test
  // can make the two disagree.
  void Configure(DodoriControl& c, uint32_t user, uint8_t role) {
    c.set_svr_info("127.0.0.1", servers_.centre_port(), static_cast<qint32>(srv::kDemoRoomId), 500);
    c.set_userinfo(user, 0, role, QStringLiteral("自称"));
  }
  // Server log lines of refused entries of `user`.
  int Refusals(uint32_t user) {
    std::lock_guard lock(mutex_);
    int n = 0;
    // The space after the number keeps a longer id that begins with the same digits from matching:
    // 200 does not count lines of 2001.
    const std::string refused = "refused enter of userid " + std::to_string(user) + " ";
    for (const std::string& l : server_log_) n += l.find(refused) != std::string::npos;
    return n;
  }
  // Everything the run wrote: the control's log (closed first), the servers' lines, the rows.
  std::string Everything(const DodoriControl* control) {
    // The rows are read while the module is still up, and the log file only after Shutdown. The
    // module is down when this returns, so call it once a test is done with the servers' answers.
    // A null control leaves out the rows.
    std::string all;
    if (control) all += DescribeLastRows(*control, 1000).join('\n').toStdString();
    {
      // Locked in a block of its own, so that the mutex is free again before Shutdown runs.
      std::lock_guard lock(mutex_);
      for (const std::string& l : server_log_) all += l + "\n";
    }
    DodoriModule::Shutdown();
    QFile log(dir_.filePath("dodori.log"));
    if (log.open(QIODevice::ReadOnly)) all += log.readAll().toStdString();
    return all;
  }
  // The ticket must not be empty and must hold a dot: an empty string is found in every text, and
  // without a dot substr would throw. The second check looks for the last dot and what follows it.
  static void ExpectNoTicketIn(const std::string& text, const std::string& ticket) {
    EXPECT_EQ(text.find(ticket), std::string::npos) << "a ticket shows";
    // The signature alone would be enough to recognise it.
    EXPECT_EQ(text.find(ticket.substr(ticket.rfind('.'))), std::string::npos) << "a ticket's signature shows";
  }

  QTemporaryDir dir_;
  srv::LocalServers servers_;
  std::mutex mutex_;
  std::vector<std::string> server_log_;
};

bool InRoom(DodoriControl& c) { return c.ChatWindow()->Connection().Chat().State() == STATE_CHAT_IN_ROOM; }

TEST_F(TicketRoomTest, AControlWithAGoodTicketEntersAndTheTicketShowsNowhere) {
  const std::string ticket = Ticket(srv::kDemoAnchor, 1, srv::kDemoRoomId, "王老师");
  std::string all;
  {
    // The control lives in an inner block while the collected text outlives it, so the checks
    // below run after its destruction.
    DodoriControl control;
    Configure(control, srv::kDemoAnchor, 1);
    ASSERT_EQ(control.set_ticket(QString::fromStdString(ticket)), 1);
    // Refused calls leave the ticket taken before.
    EXPECT_EQ(control.set_ticket(QString()), 0);
    // The space makes it no ticket. Entering the room afterwards shows that the first ticket was
    // kept and not cleared by the two refusals.
    EXPECT_EQ(control.set_ticket(QStringLiteral("bad ticket")), 0);
    ASSERT_EQ(control.connect(), 0);
    ASSERT_TRUE(WaitFor([&] { return InRoom(control); }, 15000)) << control.LastRowTexts(10).join('\n').toStdString();
    EXPECT_EQ(Refusals(srv::kDemoAnchor), 0);
    control.close();
    all = Everything(&control);
  }
  // Guards the check below it: in an empty log, or one without the trace lines, no ticket would be
  // found either and the test would pass for nothing.
  EXPECT_NE(all.find("SetTicket("), std::string::npos) << "the trace line of the call is missing";
  ExpectNoTicketIn(all, ticket);
}

TEST_F(TicketRoomTest, AViewersTicketClaimingTheAnchorIsRefusedOnceAndNeverRetried) {
  // The ticket says role 0 while the window below claims role 1. User and room agree, so the role
  // is the one thing to refuse.
  const std::string ticket = Ticket(2001, 0);
  ASSERT_TRUE(DodoriModule::Startup());  // the settings of this test's home, for the window
  // The protocol's own clock, so that retries would come at once.
  ManualClock clock(static_cast<int64_t>(std::time(nullptr)));
  // The window is built directly, not through a control, so that the clock can be handed in. It is
  // declared after the clock and so destroyed before it, as it holds a pointer to it.
  CChatDlg window(ModuleSettings(), nullptr, &clock);
  window.SetSvrInfo(QStringLiteral("127.0.0.1"), servers_.centre_port(), srv::kDemoRoomId, 500);
  window.SetUserInfo(2001, 0, 1, QStringLiteral("冒充者"));
  window.SetTicket(ticket);
  ASSERT_EQ(window.Connect(), 0);
  const ChatClient& chat = window.Connection().Chat();
  ASSERT_TRUE(WaitFor([&] { return chat.TicketRefused(); }, 15000));
  // The reason is checked too, since a refusal for some other cause would also set
  // TicketRefused().
  EXPECT_EQ(chat.EntryRefusal(), ENTER_TICKET_WRONG_ROLE);
  // Well past every request time-out: a client that retried would be refused again by now.
  for (int i = 0; i < 8; ++i) {
    // Eight rounds move the protocol's clock by 40 s in about 2 s of real time, and each wait lets
    // the event loop act on the new time.
    clock.Advance(5);
    QTest::qWait(250);
  }
  EXPECT_EQ(Refusals(2001), 1);
  EXPECT_NE(chat.State(), STATE_CHAT_IN_ROOM);
  // Without a control only the two logs are searched, not the window's rows.
  ExpectNoTicketIn(Everything(nullptr), ticket);
}

TEST_F(TicketRoomTest, TheHostSaysOnceWhyTheRoomRefusedTheEntry) {
  const struct {
    std::string ticket;  // empty: none set
    const char* words;
  } cases[] = {
      {"", "ticket missing"},
      {Ticket(2002, 0, srv::kDemoRoomId + 1), "ticket for another room"},
  };
  // Each case gets a control of its own, so neither a ticket nor a refusal carries over to the
  // next.
  for (const auto& c : cases) {
    DodoriControl control;
    Configure(control, 2002, 0);
    if (!c.ticket.empty()) {
      ASSERT_EQ(control.set_ticket(QString::fromStdString(c.ticket)), 1);
    }
    std::vector<std::string> said;
    // The report is in place before connect. It writes into said and looks at control, and being
    // declared last it is destroyed before both.
    SessionEndReport report(control, [&said](const std::string& line) { said.push_back(line); });
    ASSERT_EQ(control.connect(), 0);
    ASSERT_TRUE(WaitFor([&] { return !said.empty(); }, 15000)) << c.words;
    QTest::qWait(1000);  // the report's timer keeps looking meanwhile
    // The whole list is compared, so a second line said during the extra second fails the test
    // just as wrong words do.
    EXPECT_EQ(said, std::vector<std::string>{"dodori: the chat-room server refused entry to room " +
                                             std::to_string(srv::kDemoRoomId) + ": " + c.words});
    if (!c.ticket.empty()) ExpectNoTicketIn(Everything(&control), c.ticket);
    control.close();
  }
}

// ---- the embedded class ----

using LocalClassTicketTest = test::LocalClassTest;

TEST_F(LocalClassTicketTest, TheClassAdmitsOnlyWhomItMintedATicketFor) {
  // A fatal failure inside StartClass would only leave that function. The macro ends the test as
  // well, before local_ is used half started.
  ASSERT_NO_FATAL_FAILURE(StartClass());  // the anchor, with the class's ticket
  local_->StartViewers(1);
  DodoriControl stranger;  // the anchor's id, without a ticket
  stranger.set_svr_info("127.0.0.1", local_->CentrePort(), static_cast<qint32>(LocalClass::RoomId()), 500);
  stranger.set_userinfo(LocalClass::AnchorId(), 0, 1, QStringLiteral("冒充者"));
  // The missing ticket does not stop connect itself. The refusal comes later from the server, so
  // it has to be waited for.
  ASSERT_EQ(stranger.connect(), 0);
  // The anchor and the viewer must both be in, which shows that the class admits ticket holders
  // and that the stranger's refusal is not a room closed to everyone.
  ASSERT_TRUE(WaitFor([&] { return InRoom(*control_) && local_->Viewers()[0]->InRoom(); }, 15000))
      << control_->LastRowTexts(10).join('\n').toStdString();
  const ChatClient& refused = stranger.ChatWindow()->Connection().Chat();
  ASSERT_TRUE(WaitFor([&] { return refused.TicketRefused(); }, 15000));
  EXPECT_EQ(refused.EntryRefusal(), ENTER_TICKET_MISSING);
  EXPECT_TRUE(InRoom(*control_));  // the real anchor stays
  stranger.close();
}

}  // namespace
