#pragma once
// A sound server of a test's own: pulseaudio with one null sink "test", in
// folders of its own, stopped with the object. Point PULSE_SERVER at Address()
// before anything of Qt Multimedia looks for devices.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "QProcessDiesWithTest.h"

namespace dodori::test {

class SoundServer {
public:
  ~SoundServer() {
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      if (!server_.waitForFinished(5000)) server_.kill();
      server_.waitForFinished(2000);
    }
  }

  // Starts the server and waits until it answers; the reason when it does not.
  bool Start(std::string* why) {
    if (!dir_.isValid()) return Fail(why, "no temporary folder");
    const QString runtime = dir_.filePath(QStringLiteral("run"));
    const QString home = dir_.filePath(QStringLiteral("home"));
    QDir().mkpath(runtime);
    QDir().mkpath(home);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("PULSE_SERVER"));
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.setStandardOutputFile(QProcess::nullDevice());
    test::DieWithTest(server_);
    server_.start(QStringLiteral("pulseaudio"),
                  {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-level=error", "-L",
                   "module-null-sink sink_name=test", "-L", "module-native-protocol-unix auth-anonymous=1"});
    if (!server_.waitForStarted(5000)) return Fail(why, "pulseaudio did not start (is it installed?)");
    address_ = QStringLiteral("unix:") + runtime + QStringLiteral("/pulse/native");
    for (int i = 0; i < 100; ++i) {
      if (server_.state() == QProcess::NotRunning) return Fail(why, "pulseaudio exited at once");
      QProcess info;
      QProcessEnvironment clientEnv = QProcessEnvironment::systemEnvironment();
      clientEnv.insert(QStringLiteral("PULSE_SERVER"), address_);
      info.setProcessEnvironment(clientEnv);
      info.start(QStringLiteral("pactl"), {"info"});
      if (info.waitForFinished(3000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0) return true;
      QTest::qWait(100);
    }
    return Fail(why, "pulseaudio did not answer within 10 s");
  }

  QString Address() const { return address_; }

  // Makes a 1 kHz sine at 8000 Hz the server's default source: a microphone
  // whose recording can be checked. The reason when it cannot.
  bool AddSineMicrophone(std::string* why) {
    QProcess pactl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), address_);
    pactl.setProcessEnvironment(env);
    pactl.start(QStringLiteral("sh"),
                {"-c",
                 "pactl load-module module-sine-source source_name=sine rate=8000 frequency=1000 >/dev/null && "
                 "pactl set-default-source sine"});
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0) return Fail(why, "the sine source did not load");
    return true;
  }

private:
  static bool Fail(std::string* why, const char* reason) {
    *why = reason;
    return false;
  }

  QTemporaryDir dir_;
  QProcess server_;
  QString address_;
};

}  // namespace dodori::test
