#pragma once
// The host application's scripting text: one method call per line on standard
// input, and the same calls as command-line options. Plain functions, so that
// every accepted and refused form is checked by a table test.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TicketText.h"

namespace dodori {

// Longest accepted input line, in bytes, without its line feed.
constexpr size_t kMaxLineBytes = 4096;
// Only a set_ticket line may be longer: the control takes tickets of up to kMaxTicketTextBytes.
constexpr size_t kMaxTicketLineBytes = 16 + kMaxTicketTextBytes;

enum class Method {
  SetSvrInfo,
  SetUserInfo,
  SetTicket,  // text = the ticket (a secret: never echoed)
  SetSchedule,
  ResetSchedule,
  Connect,
  Close,
  SendMsg,
  About,
  Rows,          // prints the last rows of the all-messages list
  Show,          // one line on the state of a window: text = which ("viewer")
  ClickPicture,  // clicks a picture row, count = which, 1 the newest
  Card,          // one line on the answer card's state
  AnswerCard,    // sends an answer card: count = main-type position, sub = sub-type button
  RollCall,      // presses "点名"
  Capture,       // opens the capture tool: on area when given (right > 0), else for the user to choose
  SendPicture,   // sends the picture file text = PATH; answered once it is announced or failed
  RecordVoice,   // records count = milliseconds from the microphone, then sends; answered likewise
  AnswerChoice,  // the pupil's card: text = the options, "B" or "A,C"
  AnswerBlank,   // the pupil's card: text = the fill-in answer
  AnswerGiveup,  // the pupil's card: 不会
  Quit,
};

using ScheduleTimes = std::array<qint32, 6>;

// One call with its arguments in the control's parameter types.
struct Call {
  Method method = Method::Connect;
  QString text;  // ip, nickname or message
  quint16 port = 0;
  qint32 roomid = 0;
  qint32 max_connections = 0;
  quint32 userid = 0;
  quint16 user_role = 0;
  quint8 broadcast_role = 0;
  ScheduleTimes schedule{};
  int count = 0;                 // rows to print
  std::array<qint32, 4> area{};  // capture: left, top, right, bottom; all 0 for the whole screen
  int sub = 0;                   // answer_card: sub-type button
};

struct ParsedLine {
  enum Kind { kCall, kBlank, kError } kind = kBlank;
  Call call;
  std::string error;  // one line, for "error: ..."
};

// Parses one line (UTF-8, without the line feed; a trailing CR is ignored).
// Blank lines and lines starting with '#' are kBlank.
ParsedLine ParseCall(std::string_view line);

// The name a call is answered under ("connect -> 0").
const char* MethodName(Method method);

// A row text on one output line: backslash, CR and LF escaped as \\, \r, \n.
std::string EscapeRowText(const QString& text);

// Splits a byte stream into lines, never holding more than kMaxTicketLineBytes
// of one line: a longer line is reported once as too long and skipped to its end.
class LineSplitter {
public:
  struct Line {
    std::string text;
    bool too_long = false;
  };
  // Feeds bytes; returns the lines they complete.
  std::vector<Line> Feed(std::string_view bytes);
  // At end of input: the unterminated last line, if any.
  std::optional<Line> Finish();

private:
  std::string pending_;
  bool overflow_ = false;
};

// What the command line asks for.
struct HostOptions {
  bool help = false;
  bool local = false;
  int viewers = 3;  // simulated viewers with --local
  std::optional<Call> svr_info;
  std::optional<Call> user_info;
  std::optional<Call> schedule;
  bool connect = false;
  std::optional<QString> nick;  // with --local: the anchor's nickname
  int local_role = 1;           // with --local: 1 the anchor, 0 a pupil of a simulated teacher (--role)
  std::optional<qint32> max_connections;
  std::optional<QString> ticket_file;  // --ticket-file: read by ReadTicketFile, after the parse
};

struct ParsedOptions {
  HostOptions options;
  std::string error;  // empty when the arguments are good
};

constexpr int kMaxViewers = 50;

// Parses the arguments after the program name.
ParsedOptions ParseCommandLine(const QStringList& args);

// The ticket in the first line of the file at `path`, blanks around it
// trimmed; nullopt with a one-line `error` naming --ticket-file (never any of
// the file's content) when the file cannot be read or holds no ticket the
// control would take. Reads a bounded prefix, so a huge or endless file costs nothing.
std::optional<std::string> ReadTicketFile(const QString& path, std::string* error);

// The usage text of --help.
QString UsageText();

}  // namespace dodori
