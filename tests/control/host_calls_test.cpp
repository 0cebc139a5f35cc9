// The host's scripting text: which lines become which calls, which are refused
// and with what message, and how the command line maps onto the same calls.

#include <gtest/gtest.h>

#include "HostCalls.h"

using namespace dodori;

namespace {

// Drives ParseCall, LineSplitter and ParseCommandLine with literal text and compares the results
// as short strings. Summary renders a parsed Call, and both the script table and the option tests
// use it, so a call reads the same whichever way it was given. Refusals are matched by a piece of
// their message, which must also fit on one line. LineSplitter works on a stream of pieces, while
// ParseCall takes one line at a time. The tests share no state and can run in any order.
struct LineCase {
  const char* line;
  ParsedLine::Kind kind;
  // Not compared for kBlank. In a kError row an empty text would match whatever message came back,
  // so give a telling piece.
  const char* expect;  // a call's summary, or a piece of the error message
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LineCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

// A short, comparable form of a parsed call.
std::string Summary(const Call& c) {
  // The name comes from the parsed method and not from the input line, which is how the AboutBox
  // row can expect "about".
  std::string s = MethodName(c.method);
  switch (c.method) {
    case Method::SetSvrInfo:
      return s + " " + c.text.toStdString() + " " + std::to_string(c.port) + " " + std::to_string(c.roomid) + " " +
             std::to_string(c.max_connections);
    // The brackets make an empty nickname and spaces at its edges visible: "set_userinfo 7 0 0"
    // gives "set_userinfo 7 0 0 []".
    case Method::SetUserInfo:
      return s + " " + std::to_string(c.userid) + " " + std::to_string(c.user_role) + " " +
             std::to_string(c.broadcast_role) + " [" + c.text.toStdString() + "]";
    case Method::SetSchedule:
    case Method::ResetSchedule:
      for (qint32 t : c.schedule) s += " " + std::to_string(t);
      return s;
    case Method::SendMsg:
      return s + " [" + c.text.toStdString() + "]";
    case Method::Rows:
      return s + " " + std::to_string(c.count);
    case Method::Show:
    case Method::AnswerChoice:
    case Method::AnswerBlank:
      return s + " [" + c.text.toStdString() + "]";
    case Method::SendPicture:
      return s + " [" + c.text.toStdString() + "]";
    // For a recording, count holds milliseconds although the line gives seconds: "record_voice
    // 0.3" becomes 300.
    case Method::RecordVoice:
      return s + " " + std::to_string(c.count) + "ms";
    // Calls without arguments, such as connect and quit, end here. A new method that has arguments
    // needs its own case, or the tables would compare its name alone.
    default:
      return s;
  }
}

class ParseCallTest : public testing::TestWithParam<LineCase> {};

TEST_P(ParseCallTest, ParsesOrRefuses) {
  const LineCase& c = GetParam();
  const ParsedLine p = ParseCall(c.line);
  // Fatal on purpose: after a wrong kind, comparing the call or the message would only add noise.
  // The parser's error is printed to show why a line was refused.
  ASSERT_EQ(p.kind, c.kind) << c.line << " -> " << p.error;
  if (p.kind == ParsedLine::kCall) {
    EXPECT_EQ(Summary(p.call), c.expect);
  }
  if (p.kind == ParsedLine::kError) {
    EXPECT_NE(p.error.find(c.expect), std::string::npos) << p.error;
    // The message has to stay a single line, even where it quotes part of the input.
    EXPECT_EQ(p.error.find('\n'), std::string::npos);
  }
}

// Limits are tested from both sides: port 65535 passes and 65536 fails, roomid 2147483647 passes
// and 2147483648 fails. Spacing depends on the call. set_svr_info accepts tabs, repeated spaces
// and a trailing carriage return; send_msg drops one space and keeps the rest, so two spaces after
// the name leave one in the message; answer_blank and send_picture trim both ends but keep inner
// spaces. A wrong number is reported under its argument's name, so the sixth schedule time fails
// as "adjust". Names are case-sensitive, so "Connect" is unknown.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseCallTest,
    testing::Values(
        LineCase{"set_svr_info 127.0.0.1 7000 1001 500", ParsedLine::kCall, "set_svr_info 127.0.0.1 7000 1001 500"},
        LineCase{"  set_svr_info\t10.0.0.2  65535 2147483647 0\r", ParsedLine::kCall,
                 "set_svr_info 10.0.0.2 65535 2147483647 0"},
        // Ids are decimal numbers from 1: a negative room id would join room 4294967291.
        LineCase{"set_svr_info 127.0.0.1 7000 -5 500", ParsedLine::kError,
                 "roomid must be a whole number from 1 to 2147483647"},
        LineCase{"set_svr_info 127.0.0.1 7000 0 500", ParsedLine::kError, "roomid must be a whole number from 1"},
        LineCase{"set_svr_info 127.0.0.1 7000 0x10 500", ParsedLine::kError, "roomid"},
        LineCase{"set_svr_info 127.0.0.1 65536 1001 500", ParsedLine::kError,
                 "port must be a whole number from 0 to 65535"},
        LineCase{"set_svr_info 127.0.0.1 -1 1001 500", ParsedLine::kError, "port"},
        LineCase{"set_svr_info 127.0.0.1 7000 2147483648 500", ParsedLine::kError, "roomid"},
        LineCase{"set_svr_info 127.0.0.1 7000 1001", ParsedLine::kError, "expected 4 arguments"},
        LineCase{"set_svr_info 127.0.0.1 7000 1001 500 9", ParsedLine::kError, "expected 4 arguments"},
        LineCase{"set_svr_info 127.0.0.1 70x0 1001 500", ParsedLine::kError, "port"},
        LineCase{"set_userinfo 1 0 1 老师", ParsedLine::kCall, "set_userinfo 1 0 1 [老师]"},
        LineCase{"set_userinfo 4294967295 65535 255 王 老师 ", ParsedLine::kCall,
                 "set_userinfo 4294967295 65535 255 [王 老师]"},
        LineCase{"set_userinfo 7 0 0", ParsedLine::kCall, "set_userinfo 7 0 0 []"},
        LineCase{"set_userinfo 1 0 256 x", ParsedLine::kError, "broadcast_role must be a whole number from 0 to 255"},
        LineCase{"set_userinfo 1 65536 1 x", ParsedLine::kError, "user_role"},
        LineCase{"set_userinfo -1 0 1 x", ParsedLine::kError, "userid"},
        LineCase{"set_userinfo 0 0 1 x", ParsedLine::kError, "userid must be a whole number from 1 to 4294967295"},
        LineCase{"set_userinfo 1 0", ParsedLine::kError, "expected userid user_role broadcast_role nickname"},
        LineCase{"set_schedule 1 2 3 4 5 6", ParsedLine::kCall, "set_schedule 1 2 3 4 5 6"},
        LineCase{"reset_schedule 1700000000 1700003600 0 0 0 -1", ParsedLine::kCall,
                 "reset_schedule 1700000000 1700003600 0 0 0 -1"},
        LineCase{"set_schedule 1 2 3 4 5", ParsedLine::kError, "expected 6 times"},
        LineCase{"set_schedule 1 2 3 4 5 6 7", ParsedLine::kError, "got more"},
        LineCase{"reset_schedule 1 2 3 4 5 9999999999", ParsedLine::kError, "adjust"},
        LineCase{"connect", ParsedLine::kCall, "connect"},
        LineCase{"connect now", ParsedLine::kError, "connect takes no arguments"},
        LineCase{"close", ParsedLine::kCall, "close"}, LineCase{"about", ParsedLine::kCall, "about"},
        LineCase{"AboutBox", ParsedLine::kCall, "about"}, LineCase{"quit", ParsedLine::kCall, "quit"},
        // The message is everything after the one separating space.
        LineCase{"send_msg 你好", ParsedLine::kCall, "send_msg [你好]"},
        LineCase{"send_msg  two  spaces ", ParsedLine::kCall, "send_msg [ two  spaces ]"},
        LineCase{"send_msg `user_count", ParsedLine::kCall, "send_msg [`user_count]"},
        LineCase{"send_msg", ParsedLine::kCall, "send_msg []"}, LineCase{"rows", ParsedLine::kCall, "rows 10"},
        LineCase{"rows 3", ParsedLine::kCall, "rows 3"},
        LineCase{"rows 0", ParsedLine::kError, "count must be a whole number from 1 to 1000"},
        LineCase{"rows 2 3", ParsedLine::kError, "at most one argument"}, LineCase{"", ParsedLine::kBlank, ""},
        LineCase{"   \r", ParsedLine::kBlank, ""}, LineCase{"# a comment", ParsedLine::kBlank, ""},
        LineCase{"Connect", ParsedLine::kError, "unknown call 'Connect'"},
        LineCase{"send_message hi", ParsedLine::kError, "unknown call 'send_message'"},
        LineCase{"send_msg \xff\xfe", ParsedLine::kError, "not UTF-8"},
        // The pupil's card.
        LineCase{"show card", ParsedLine::kCall, "show [card]"}, LineCase{"answer B", ParsedLine::kCall, "answer [B]"},
        LineCase{"answer A,C,F", ParsedLine::kCall, "answer [A,C,F]"},
        LineCase{"answer a", ParsedLine::kError, "expected options as letters"},
        LineCase{"answer A,A", ParsedLine::kError, "expected options as letters"},
        LineCase{"answer A,", ParsedLine::kError, "expected options as letters"},
        LineCase{"answer AC", ParsedLine::kError, "expected options as letters"},
        LineCase{"answer A C", ParsedLine::kError, "expected options as letters"},
        LineCase{"answer", ParsedLine::kError, "expected options as letters"},
        LineCase{"answer_blank  顶点 (0, 0) ", ParsedLine::kCall, "answer_blank [顶点 (0, 0)]"},
        LineCase{"answer_blank ", ParsedLine::kError, "expected the answer TEXT"},
        LineCase{"answer_giveup", ParsedLine::kCall, "answer_giveup"},
        LineCase{"answer_giveup now", ParsedLine::kError, "takes no arguments"},
        // The pupil's picture and voice.
        LineCase{"send_picture /tmp/作业 第3题.png ", ParsedLine::kCall, "send_picture [/tmp/作业 第3题.png]"},
        LineCase{"send_picture", ParsedLine::kError, "expected the picture's PATH"},
        LineCase{"record_voice 10", ParsedLine::kCall, "record_voice 10000ms"},
        LineCase{"record_voice 0.3", ParsedLine::kCall, "record_voice 300ms"},
        LineCase{"record_voice 60", ParsedLine::kCall, "record_voice 60000ms"},
        LineCase{"record_voice 61", ParsedLine::kError, "at most 60"},
        LineCase{"record_voice 0", ParsedLine::kError, "more than 0"},
        LineCase{"record_voice", ParsedLine::kError, "expected SECONDS"},
        LineCase{"record_voice 5s", ParsedLine::kError, "expected SECONDS"},
        LineCase{"record_voice 5 6", ParsedLine::kError, "expected SECONDS"}));

// The unknown name is 101 bytes long and the whole message must stay under 60, so the name can't
// be quoted in full.
TEST(ParseCallTest, UnknownNameIsShownCutAndWithoutControlBytes) {
  const ParsedLine p = ParseCall(std::string(100, 'x') + "\x01");
  ASSERT_EQ(p.kind, ParsedLine::kError);
  EXPECT_LT(p.error.size(), 60u);
  EXPECT_EQ(p.error.find('\x01'), std::string::npos);
}

TEST(ParseCallTest, RefusesALineOverTheLimit) {
  // "send_msg " takes 9 bytes, so this line is exactly kMaxLineBytes long and still passes. The
  // next one is 9 bytes over and is refused, which shows that the limit counts the whole line and
  // not just the message.
  EXPECT_EQ(ParseCall("send_msg " + std::string(kMaxLineBytes - 9, 'a')).kind, ParsedLine::kCall);
  EXPECT_EQ(ParseCall("send_msg " + std::string(kMaxLineBytes, 'a')).kind, ParsedLine::kError);
}

TEST(EscapeRowTextTest, KeepsEveryRowOnOneLine) {
  // A real carriage return or line feed turns into a backslash and a letter. The backslash already
  // in the text is doubled, so a reader can tell an escaped line break from a backslash that was
  // typed.
  EXPECT_EQ(EscapeRowText(QStringLiteral("温馨提示：\r\n    1、F10\\x")), "温馨提示：\\r\\n    1、F10\\\\x");
}

TEST(LineSplitterTest, JoinsPiecesAndSplitsAtLineFeeds) {
  LineSplitter s;
  // Without a line feed no line is complete, so the piece is kept and joined to the next one.
  EXPECT_TRUE(s.Feed("conn").empty());
  // "ect" completes "connect", the second line is whole, and "se" stays behind for Finish.
  auto lines = s.Feed("ect\nsend_msg a\nse");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "connect");
  EXPECT_EQ(lines[1].text, "send_msg a");
  // The input may end without a line feed. Finish hands over what is left, once: a second call has
  // nothing to return.
  auto last = s.Finish();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, "se");
  EXPECT_FALSE(s.Finish());
}

TEST(LineSplitterTest, ReportsAnOverlongLineOnceAndRecoversAtItsEnd) {
  LineSplitter s;
  // Fed in pieces, as a pipe delivers it; never held whole.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(s.Feed(std::string(1000, 'a')).empty());
  // The line feed after "tail" ends a line of 10,004 bytes. It comes back as one entry with
  // too_long set, after ten feeds that returned nothing, and the next line is read normally.
  auto lines = s.Feed("tail\nconnect\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].too_long);
  EXPECT_FALSE(lines[1].too_long);
  EXPECT_EQ(lines[1].text, "connect");
}

// ---- command line ----

struct ArgsCase {
  // Options only, without the program's name in front.
  std::vector<const char*> args;
  const char* error;  // piece of the message; null when the arguments are good
};

void PrintTo(const ArgsCase& c, std::ostream* os) {
  for (const char* a : c.args) *os << a << ' ';
}

class CommandLineCheckTest : public testing::TestWithParam<ArgsCase> {};

TEST_P(CommandLineCheckTest, AcceptsOrRefusesWithOneLine) {
  QStringList args;
  // The table holds UTF-8 bytes, so the conversion is spelled out.
  for (const char* a : GetParam().args) args << QString::fromUtf8(a);
  const ParsedOptions p = ParseCommandLine(args);
  // The early return matters: the search below must not be given a null pointer. An empty error is
  // how ParseCommandLine reports success.
  if (!GetParam().error) {
    EXPECT_EQ(p.error, "");
    return;
  }
  EXPECT_NE(p.error.find(GetParam().error), std::string::npos) << p.error;
  EXPECT_EQ(p.error.find('\n'), std::string::npos);
}

// Values may follow an option or be joined to it with an equals sign, as in --role=1, but a plain
// switch such as --connect refuses one. Number errors keep the wording of the script calls behind
// the option's name: "--svr: port must be a whole number from 0 to 65535". Several rows are about
// combinations: --room needs --svr, --nick needs --user, --viewers needs --local, and --local
// excludes --svr and --connect. With --local, --role accepts just 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Args, CommandLineCheckTest,
    testing::Values(
        ArgsCase{{}, nullptr}, ArgsCase{{"--local", "--viewers", "0"}, nullptr},
        ArgsCase{{"--svr", "127.0.0.1:7000", "--room=1001", "--connect"}, nullptr},
        ArgsCase{{"--bogus"}, "unknown option '--bogus'"}, ArgsCase{{"--svr"}, "--svr needs a value"},
        ArgsCase{{"--svr", "127.0.0.1"}, "--svr must be IP:PORT"},
        ArgsCase{{"--svr", "127.0.0.1:99999"}, "--svr: port must be a whole number from 0 to 65535"},
        ArgsCase{{"--svr", ":7000"}, "--svr must be IP:PORT"},
        ArgsCase{{"--room", "1001"}, "--room and --max go with --svr"}, ArgsCase{{"--nick", "x"}, "go with --user"},
        ArgsCase{{"--user", "1", "--role", "2x"}, "--role: broadcast_role"},
        ArgsCase{{"--user", "1", "--user", "2"}, "--user given twice"},
        ArgsCase{{"--svr", "h:1", "--room", "-5"}, "--room: roomid must be a whole number from 1 to 2147483647"},
        ArgsCase{{"--svr", "h:1", "--room", "0"}, "--room: roomid"},
        ArgsCase{{"--user", "0"}, "--user: userid must be a whole number from 1 to 4294967295"},
        ArgsCase{{"--schedule", "1,2,3"}, "six comma-separated times"},
        ArgsCase{{"--schedule", "1,2,3,4,5,x"}, "adjust"},
        ArgsCase{{"--local", "--svr", "1.2.3.4:5"}, "--local chooses"},
        ArgsCase{{"--local", "--connect"}, "drop --connect"}, ArgsCase{{"--local", "--role", "0"}, nullptr},
        ArgsCase{{"--local", "--role=1"}, nullptr}, ArgsCase{{"--local", "--role", "2"}, "must be 1 (the anchor) or 0"},
        ArgsCase{{"--local", "--viewers", "51"}, "--viewers must be a whole number from 0 to 50"},
        ArgsCase{{"--viewers", "2"}, "--viewers goes with --local"}, ArgsCase{{"--connect=yes"}, "takes no value"}));

TEST(CommandLineTest, TurnsOptionsIntoTheControlsCalls) {
  const ParsedOptions p =
      ParseCommandLine({"--svr", "10.1.2.3:7000", "--room", "1001", "--max", "80", "--user", "5", "--user-role", "3",
                        "--role", "1", "--nick", "李 老师", "--schedule", "10,20,30,40,50,60", "--connect"});
  ASSERT_EQ(p.error, "");
  const HostOptions& o = p.options;
  // All three are optional and are dereferenced below, so a missing one has to end the test here.
  ASSERT_TRUE(o.svr_info && o.user_info && o.schedule);
  EXPECT_EQ(Summary(*o.svr_info), "set_svr_info 10.1.2.3 7000 1001 80");
  // --user-role fills the second number and --role the third, so 5, 3 and 1 would show a mix-up of
  // the two roles.
  EXPECT_EQ(Summary(*o.user_info), "set_userinfo 5 3 1 [李 老师]");
  EXPECT_EQ(Summary(*o.schedule), "set_schedule 10 20 30 40 50 60");
  EXPECT_TRUE(o.connect);
  EXPECT_FALSE(o.local);
}

TEST(CommandLineTest, DefaultsAndTheLocalMode) {
  ParsedOptions p = ParseCommandLine({"--svr", "h:1"});
  ASSERT_TRUE(p.options.svr_info);
  // Without --room the roomid is 0, a value that --room itself refuses. Without --max the limit is
  // 500.
  EXPECT_EQ(Summary(*p.options.svr_info), "set_svr_info h 1 0 500");
  // No --user means no set_userinfo call at all, not one with default values.
  EXPECT_FALSE(p.options.user_info);

  p = ParseCommandLine({"--local"});
  EXPECT_TRUE(p.options.local);
  EXPECT_EQ(p.options.viewers, 3);
  EXPECT_FALSE(p.options.svr_info);

  // Without --role the local user is the anchor, role 1.
  EXPECT_EQ(p.options.local_role, 1);
  p = ParseCommandLine({"--local", "--role", "0"});
  EXPECT_EQ(p.options.local_role, 0);

  // The second option is unknown, yet help is still set, so asking for help works on an otherwise
  // faulty command line.
  p = ParseCommandLine({"--help", "--bogus-but-help-wins"});
  EXPECT_TRUE(p.options.help);
}

}  // namespace
