// dodori: a window with the chat control, scripted by its command line and by
// one call per line on standard input. With --local it brings its own servers
// and a class of simulated viewers.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "AboutDialog.h"
#include "CapturedPicture.h"
#include "DodoriControl.h"
#include "DodoriModule.h"
#include "HostCalls.h"
#include "LocalClass.h"
#include "ModuleSettings.h"
#include "ScriptChannel.h"
#include "Settings.h"
#include "SoundDevice.h"

namespace dodori {

namespace {

constexpr int kExitRuntime = 1;
constexpr int kExitUsage = 2;

// The first lesson of the demo room starts shortly and lasts an hour.
ScheduleTimes DemoSchedule() {
  const qint32 now = static_cast<qint32>(std::time(nullptr));
  const qint32 begin = now + 5 * 60;
  return {begin, begin + 3600, begin - 1800, begin - 3600, begin + 3600 + 1800, 0};
}

int g_signalFds[2] = {-1, -1};

void OnQuitSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalFds[1], &byte, 1);
}

// Ctrl-C and SIGTERM end the event loop, so that the connection, the viewers
// and the servers shut down in order instead of vanishing mid-packet.
void QuitOnSignals(QApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
    notifier->setEnabled(false);
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void Answer(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) WriteStdoutLine(line);
}

constexpr const char* kNeedsDisplay =
    "dodori: needs an X display: set DISPLAY (or run it under xvfb-run), or QT_QPA_PLATFORM=offscreen "
    "to run without showing the window\n";

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Without any of these Qt finds no platform and aborts with a core dump.
bool HasDisplay() { return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

// While the application object is made, a fatal message of Qt's is about the
// display (one that is named but cannot be reached): say so and exit 1 instead
// of aborting.
// Qt's own lines before its fatal one (the plugin it could not load, the ones it
// has) say the same at length: they are held, and shown only if the start succeeds.
QtMessageHandler g_previousHandler = nullptr;
std::vector<std::pair<QtMsgType, QString>> g_heldMessages;
constexpr size_t kMaxHeldMessages = 64;

void Show(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_previousHandler) g_previousHandler(type, context, message);
  else std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

void OnMessageWhileStarting(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::fputs(kNeedsDisplay, stderr);
    std::_Exit(kExitRuntime);
  }
  if (g_heldMessages.size() < kMaxHeldMessages) g_heldMessages.emplace_back(type, message);
}

std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv) {
  g_previousHandler = qInstallMessageHandler(OnMessageWhileStarting);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(g_previousHandler);
  for (const auto& [type, message] : g_heldMessages) Show(type, QMessageLogContext(), message);
  g_heldMessages.clear();
  return app;
}

void WarnWithoutCentrePassword() {
  if (!ModuleSettings().centre_password.empty()) return;
  std::fputs(
      "dodori: the centre_password setting is not set (DODORI_CENTRE_PASSWORD, or centre_password in "
      "dodori.ini): the centre server will refuse the connection\n",
      stderr);
}

}  // namespace

}  // namespace dodori

int main(int argc, char** argv) {
  using namespace dodori;
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const ParsedOptions parsed = ParseCommandLine(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "dodori: %s (see --help)\n", parsed.error.c_str());
    return kExitUsage;
  }
  const HostOptions& o = parsed.options;
  if (o.help) {
    std::fputs(UsageText().toUtf8().constData(), stdout);
    return 0;
  }
  std::optional<std::string> ticket;
  if (o.ticket_file) {
    std::string error;
    ticket = ReadTicketFile(*o.ticket_file, &error);
    if (!ticket) {
      std::fprintf(stderr, "dodori: %s\n", error.c_str());
      return kExitUsage;
    }
  }

  if (!HasDisplay()) {
    std::fputs(kNeedsDisplay, stderr);
    return kExitRuntime;
  }
  const std::unique_ptr<QApplication> application = MakeApplication(argc, argv);
  QApplication& app = *application;
  QApplication::setApplicationName(QStringLiteral("dodori"));
  // A reader of our answers that goes away must not take the window with it.
  ::signal(SIGPIPE, SIG_IGN);
  QuitOnSignals(app);

  // Read here once so that a malformed file stops dodori as it stops the other programs.
  if (!LoadSettingsOrRefuse("dodori")) return kExitMalformedSettings;

  // The servers come first: the control reads the settings they point it to.
  std::unique_ptr<LocalClass> local;
  if (o.local) {
    local = std::make_unique<LocalClass>();
    std::string error;
    if (!local->Start(&error)) {
      std::fprintf(stderr, "dodori: cannot start the local servers: %s\n", error.c_str());
      return kExitRuntime;
    }
    WriteStdoutLine("ready centre 127.0.0.1:" + std::to_string(local->CentrePort()));
    if (local->StorePort()) WriteStdoutLine("ready store http://127.0.0.1:" + std::to_string(local->StorePort()));
    if (local->StatPort()) WriteStdoutLine("ready stat http://127.0.0.1:" + std::to_string(local->StatPort()));
  }

  DodoriModuleScope module;
  if (!module.ok()) {
    std::fprintf(stderr, "dodori: %s\n", module.error().c_str());
    return kExitRuntime;
  }
  if (!o.local) WarnWithoutCentrePassword();
  // Before the window's players first look for the device.
  if (!HasSoundDevice()) WriteStderrLine("dodori: no sound device: voice clips cannot be played");

  QWidget window;
  window.setWindowTitle(o.local ? QStringLiteral("dodori 直播课堂 - 本地演示") : QStringLiteral("dodori 直播课堂"));
  window.setWindowIcon(ControlIcon());
  window.setMinimumSize(312, 350);
  auto* control = new DodoriControl(&window);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(control);
  window.resize(460, 680);
  window.show();

  if (o.local) {
    Call svr;
    svr.method = Method::SetSvrInfo;
    svr.text = QStringLiteral("127.0.0.1");
    svr.port = local->CentrePort();
    svr.roomid = static_cast<qint32>(LocalClass::RoomId());
    svr.max_connections = o.max_connections.value_or(500);
    // --role 0: the user is a pupil, and a simulated teacher runs the class.
    const bool pupil = o.local_role == 0;
    Call user;
    user.method = Method::SetUserInfo;
    user.userid = pupil ? LocalClass::PupilId() : LocalClass::AnchorId();
    user.broadcast_role = pupil ? 0 : 1;
    user.text = o.nick.value_or(pupil ? QStringLiteral("林同学") : QStringLiteral("王老师"));
    Call schedule;
    schedule.method = Method::SetSchedule;
    schedule.schedule = o.schedule ? o.schedule->schedule : DemoSchedule();
    // The user enters with a ticket of the class's own key, as a school's would hand it.
    Call anchorTicket;
    anchorTicket.method = Method::SetTicket;
    anchorTicket.text = QString::fromStdString(pupil ? local->Ticket(user.userid, 0, user.text.toStdString())
                                                     : local->AnchorTicket(user.text.toStdString()));
    Call connect;
    connect.method = Method::Connect;
    for (const Call& c : {svr, user, schedule, anchorTicket, connect}) Answer(RunCall(*control, c, nullptr));
    if (pupil) local->StartTeacher("王老师");
    local->StartViewers(o.viewers);
  } else {
    for (const auto* c : {&o.svr_info, &o.user_info, &o.schedule})
      if (*c) Answer(RunCall(*control, **c, nullptr));
    if (ticket) {
      Call c;
      c.method = Method::SetTicket;
      c.text = QString::fromStdString(*ticket);
      Answer(RunCall(*control, c, nullptr));
    }
    if (o.connect) {
      Call connect;
      connect.method = Method::Connect;
      Answer(RunCall(*control, connect, nullptr));
    }
  }

  // The capture tool's done result is kept as a file that scripts can read.
  QObject::connect(control, &DodoriControl::Captured, control, [](const QImage& picture) {
    std::string error;
    const QString dataDir = QString::fromStdString(ModuleSettings().data_dir);
    if (auto path = SaveCapturedPicture(picture, dataDir, QDateTime::currentDateTime(), &error))
      WriteStdoutLine(CapturedLine(*path, picture.size()));
    else WriteStderrLine("dodori: the captured picture was not kept: " + error);
  });
  SessionEndReport session_end(*control, WriteStderrLine);
  ScriptChannel script(*control, STDIN_FILENO, WriteStdoutLine);
  const int rc = app.exec();
  control->close();
  local.reset();  // the servers stop while the module's log still exists
  return rc;
}
