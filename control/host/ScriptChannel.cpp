/*
 * Turns input lines into calls on the control and writes the answers, all from the event loop of
 * the window. A socket notifier wakes the reader, the splitter cuts the bytes into lines, and each
 * parsed call goes either to StartMediaCall, which answers later, or to RunCall, which returns its
 * answer lines at once. Actions that would hold up or end the loop are handed back and run after
 * those lines are written. Beside this, SessionEndReport polls the connection on its own timer and
 * reports why it ended.
 */
#include "ScriptChannel.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "ClassroomScript.h"
#include "DlgPicList.h"
#include "DodoriControl.h"
#include "MediaCalls.h"
#include "PupilCardCalls.h"
#include "RowDescription.h"
#include "ScreenCapture.h"
#include "SessionEnd.h"
#include "Wire.h"

namespace dodori {

// Returns the answer lines instead of writing them, so the caller decides where they go;
// explanations for a person go to standard error from here. `deferred` may be null: a call that
// needs it then still gives its answer, but its action does not run.
std::vector<std::string> RunCall(DodoriControl& control, const Call& c, std::function<void()>* deferred) {
  const std::string ok = std::string(MethodName(c.method)) + " -> ok";
  const ScheduleTimes& t = c.schedule;
  switch (c.method) {
    case Method::SetSvrInfo:
      control.set_svr_info(c.text, c.port, c.roomid, c.max_connections);
      return {ok};
    case Method::SetUserInfo:
      control.set_userinfo(c.userid, c.user_role, c.broadcast_role, c.text);
      return {ok};
    case Method::SetTicket: {
      const quint8 taken = control.set_ticket(c.text);
      // Why, in words that never repeat the ticket.
      if (!taken)
        if (const char* problem = TicketTextProblem(c.text.toStdString()))
          WriteStderrLine(std::string("dodori: set_ticket -> 0: ") + problem);
      return {"set_ticket -> " + std::to_string(taken)};
    }
    case Method::SetSchedule:
      control.set_schedule(t[0], t[1], t[2], t[3], t[4], t[5]);
      return {ok};
    case Method::ResetSchedule:
      control.reset_schedule(t[0], t[1], t[2], t[3], t[4], t[5]);
      return {ok};
    case Method::Connect: {
      const quint8 result = control.connect();
      if (result == 1) WriteStderrLine("dodori: connect -> 1: " + ConnectRefusal(control));
      return {"connect -> " + std::to_string(result)};
    }
    case Method::Close:
      control.close();
      return {ok};
    case Method::SendMsg:
      return {"send_msg -> " + std::to_string(control.send_msg(c.text))};
    case Method::Rows: {
      // The rows come first and the count closes the answer, so a script knows when to stop
      // reading. The count is of the rows described, not of those asked for: 5 asked of a list of
      // 3 ends with "rows -> 3".
      std::vector<std::string> lines;
      const QStringList texts = DescribeLastRows(control, c.count);
      for (const QString& text : texts) lines.push_back("row " + EscapeRowText(text));
      lines.push_back("rows -> " + std::to_string(texts.size()));
      return lines;
    }
    case Method::About:
      if (deferred) *deferred = [&control] { control.AboutBox(); };
      return {"about -> ok"};
    case Method::Quit:
      if (deferred) *deferred = [] { QCoreApplication::quit(); };
      return {ok};
    case Method::Show:
      // The title carries a sender's name from the room: kept on one line.
      if (c.text == QLatin1String("viewer")) return {EscapeRowText(DlgPicList::Describe())};
      if (c.text == QLatin1String("voice")) {
        // The main window's clip, else the floating copy's: each plays on its own.
        CChatDlg* chat = control.ChatWindow();
        QString name = chat->PlayingVoiceName();
        if (name.isEmpty() && chat->Other()) name = chat->Other()->PlayingVoiceName();
        return {name.isEmpty() ? std::string("voice idle") : "voice " + EscapeRowText(name)};
      }
      // Both texts break their lines with CR LF: each break is written as \n.
      if (c.text == QLatin1String("rollcall"))
        return {"rollcall " + EscapeRowText(QString(control.ChatWindow()->RollCallText()).replace("\r\n", "\n"))};
      if (c.text == QLatin1String("card")) return {DescribePupilCard(control)};
      if (c.text == QLatin1String("answers"))
        return {"answers " + EscapeRowText(AnswerStatsShown(*control.ChatWindow()).replace("\r\n", "\n"))};
      // The unknown name is cut to 32 characters, which keeps the error short whatever was typed.
      return {"error: show: unknown window '" + c.text.left(32).toStdString() + "'"};
    case Method::Card:
      return {DescribeCard(*control.ChatWindow()).toStdString()};
    case Method::AnswerCard: {
      std::string why;
      if (SendAnswerCard(*control.ChatWindow(), c.count, c.sub, &why)) return {"answer_card -> 1"};
      WriteStderrLine("dodori: answer_card -> 0: " + why);
      return {"answer_card -> 0"};
    }
    case Method::AnswerChoice:
    case Method::AnswerBlank:
    case Method::AnswerGiveup: {
      std::string why;
      const std::string name = MethodName(c.method);
      if (AnswerPupilCard(control, c, &why)) return {name + " -> 1"};
      WriteStderrLine("dodori: " + name + " -> 0: " + why);
      return {name + " -> 0"};
    }
    case Method::RollCall:
      // A refusal comes as a message box, which runs its own loop: after the answer.
      if (deferred) *deferred = [&control] { PressRollCall(*control.ChatWindow()); };
      return {"roll_call -> ok"};
    case Method::Capture: {
      const auto& a = c.area;
      QRect area;
      // A third number of zero or less leaves `area` null, and StartCapture is then called with
      // that null rectangle.
      if (a[2] > 0) {
        // Clamped here already, so that a rectangle off the screen is refused in words.
        const QScreen* primary = QGuiApplication::primaryScreen();
        const QSize screen = primary != nullptr ? primary->geometry().size() : QSize();
        area = ScreenPart(Edges{a[0], a[1], a[2], a[3]}, screen);
        if (area.isEmpty())
          return {"error: capture: the rectangle lies outside the screen (" + std::to_string(screen.width()) + "x" +
                  std::to_string(screen.height()) + ")"};
      }
      return {std::string("capture -> ") + (control.StartCapture(area) ? "1" : "0")};
    }
    case Method::SendPicture:
    case Method::RecordVoice:
      // Answered once the room has it; the script channel passes its own writer.
      StartMediaCall(control, c, WriteStdoutLine);
      // An empty list writes nothing now; StartMediaCall gives the answer line to the writer
      // itself.
      return {};
    case Method::ClickPicture: {
      // The viewer runs its own loop: it opens once this answer is out.
      CChatDlg* chat = control.ChatWindow();
      const CListBoxEx* list = chat->ListAll();
      // Counts picture rows from the newest backwards: a count of 1 takes the last picture, 2 the
      // one before it. The increment stands last in the condition below, so text, voice and gift
      // rows do not move it. With rows picture, text, picture and a count of 2, row 2 makes `seen`
      // 1, row 1 is passed over and row 0 is taken.
      int seen = 0;
      for (int row = list->Count() - 1; row >= 0; --row) {
        const MsgItemPtr item = list->RowItem(row);
        if (!item || item->kind != ItemPicture || ++seen < c.count) continue;
        if (deferred) *deferred = [chat, row] { chat->OnRowClicked(false, row); };
        return {"click_picture -> 1"};
      }
      return {"click_picture -> 0"};
    }
  }
  return {"error: unknown call"};
}

// An id of zero counts as not set. Both missing is tested first, so that one answer names both
// calls.
std::string ConnectRefusal(DodoriControl& control) {
  const ChatLink& link = control.ChatWindow()->Session().Link();
  const bool noUser = link.UserId() == 0;
  const bool noRoom = link.RoomId() == 0;
  if (noUser && noRoom) return "no userid and no room id yet (set_userinfo, set_svr_info)";
  if (noUser) return "no userid yet (set_userinfo)";
  if (noRoom) return "no room id yet (set_svr_info)";
  return {};
}

SessionEndReport::SessionEndReport(DodoriControl& control, std::function<void(const std::string&)> write,
                                   QObject* parent)
    : QObject(parent), control_(control), write_(std::move(write)) {
  auto* timer = new QTimer(this);
  QObject::connect(timer, &QTimer::timeout, this, &SessionEndReport::Check);
  // Four looks a second: a reason that comes and goes between two of them is not reported.
  timer->start(250);
}

void SessionEndReport::Check() {
  const ChatConnection& connection = control_.ChatWindow()->Connection();
  const std::string reason = SessionEndReason(connection, connection.RoomId());
  // The reason stays while its cause does: only a change is news.
  if (!reason.empty() && reason != reported_) write_("dodori: " + reason);
  // Stored even when empty, so that a reason which returns after a recovery is news again: the
  // looks X, X, empty, X write two lines.
  reported_ = reason;
}

void WriteStderrLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Standard output is usually block buffered when it is a pipe; without the flush a script could
// wait for an answer that still sits in the buffer.
void WriteStdoutLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

ScriptChannel::ScriptChannel(DodoriControl& control, int fd, Writer write, QObject* parent)
    : QObject(parent), control_(control), fd_(fd), write_(std::move(write)) {
  // A negative descriptor makes a channel that reads nothing; HandleLine still works on it.
  if (fd_ < 0) return;
  // Setting the flags replaces them as a whole, so O_NONBLOCK is added to the ones read here, and
  // the destructor puts these back. If they cannot be read, the -1 makes both places leave the
  // descriptor alone.
  saved_flags_ = fcntl(fd_, F_GETFL);
  if (saved_flags_ >= 0) fcntl(fd_, F_SETFL, saved_flags_ | O_NONBLOCK);
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, &ScriptChannel::ReadAvailable);
}

ScriptChannel::~ScriptChannel() {
  // The descriptor is shared with whoever started us (a terminal, say).
  if (fd_ >= 0 && saved_flags_ >= 0) fcntl(fd_, F_SETFL, saved_flags_);
}

void ScriptChannel::ReadAvailable() {
  // Sixteen rounds of 4096 bytes take at most 64 KiB per wake-up; the notifier fires again for
  // what is left. The loop reads until nothing is waiting, which is why the descriptor must not
  // block: the read after the last byte would freeze the window.
  char buffer[4096];
  // A bounded number of reads per wake-up, so a flood of input cannot starve the window.
  for (int round = 0; round < 16; ++round) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      for (const LineSplitter::Line& line : splitter_.Feed(std::string_view(buffer, static_cast<size_t>(n))))
        HandleLine(line);
      continue;
    }
    // An interrupted read is tried again, at the cost of one round.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of input (or an error that will not go away): stop watching.
    if (auto last = splitter_.Finish()) HandleLine(*last);
    // A descriptor at its end stays readable, so an enabled notifier would fire without pause.
    notifier_->setEnabled(false);
    emit InputClosed();
    return;
  }
}

// A blank line gets no answer. An overlong or malformed one gets a single error line and reaches
// no call, and the channel goes on with the next.
void ScriptChannel::HandleLine(const LineSplitter::Line& line) {
  if (line.too_long) {
    write_("error: line too long (at most " + std::to_string(kMaxLineBytes) + " bytes)");
    return;
  }
  const ParsedLine parsed = ParseCall(line.text);
  if (parsed.kind == ParsedLine::kBlank) return;
  if (parsed.kind == ParsedLine::kError) {
    write_("error: " + parsed.error);
    return;
  }
  // Taken out before RunCall, whose own branch for these calls answers on standard output instead
  // of through this channel's writer.
  if (IsMediaCall(parsed.call.method)) {
    StartMediaCall(control_, parsed.call, write_);
    return;
  }
  std::function<void()> deferred;
  // The order matters: answers first, then the deferred action from a fresh turn of the event
  // loop, so a modal loop or the quit cannot hold back the answer. With the channel as context,
  // the action is dropped if the channel is destroyed first.
  for (const std::string& answer : RunCall(control_, parsed.call, &deferred)) write_(answer);
  if (deferred) QTimer::singleShot(0, this, deferred);
}

}  // namespace dodori
