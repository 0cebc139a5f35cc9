#pragma once
// Standard input as a scripting channel: one call per line, read without
// blocking on the UI thread, each answered on standard output ("connect -> 0",
// "set_svr_info -> ok", "error: ...") and flushed at once.

#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "HostCalls.h"

class QSocketNotifier;

namespace dodori {

class DodoriControl;

// Runs one call on the control and returns the lines that answer it. The about
// box and quit are left to `deferred` (run after the answer is written) because
// both leave the current event handler: one runs a modal loop, one ends the program.
// A connect that answers 1 also says why on standard error (ConnectRefusal).
std::vector<std::string> RunCall(DodoriControl& control, const Call& call, std::function<void()>* deferred);

// Why connect would answer 1 now (no userid, no room id, or both), naming the
// call that sets what is missing; empty when connect may start.
std::string ConnectRefusal(DodoriControl& control);

class ScriptChannel : public QObject {
  Q_OBJECT
public:
  using Writer = std::function<void(const std::string& line)>;

  // Reads `fd` (made non-blocking here, restored on destruction); `write`
  // receives each answer line without its line feed.
  ScriptChannel(DodoriControl& control, int fd, Writer write, QObject* parent = nullptr);
  ~ScriptChannel() override;

  // Handles one complete input line, as if it had been read.
  void HandleLine(const LineSplitter::Line& line);

signals:
  // Input reached its end; the window stays open.
  void InputClosed();

private:
  void ReadAvailable();

  DodoriControl& control_;
  int fd_;
  int saved_flags_ = -1;
  Writer write_;
  LineSplitter splitter_;
  QSocketNotifier* notifier_ = nullptr;
};

// Says on `write` why the control's connection cannot go on by itself ("dodori:
// room 4242 does not exist on the centre server", a refused password or ticket),
// once for each new reason, in the words dodori-cli uses: a script sees it
// without reading the window.
class SessionEndReport : public QObject {
  Q_OBJECT
public:
  SessionEndReport(DodoriControl& control, std::function<void(const std::string&)> write, QObject* parent = nullptr);
  // One look at the control's chat client; the timer calls it, and so may tests.
  void Check();

private:
  DodoriControl& control_;
  std::function<void(const std::string&)> write_;
  std::string reported_;
};

// Writes one line to standard output and flushes it.
void WriteStdoutLine(const std::string& line);
// The same on standard error, for what a person reads beside the answers.
void WriteStderrLine(const std::string& line);

}  // namespace dodori
