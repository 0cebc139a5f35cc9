#pragma once
// dodori --local as a child of the test, in a home folder of its own, driven
// through its standard input one call at a time.

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "QProcessDiesWithTest.h"

namespace dodori::test {

class LocalDodori {
public:
  // `args` after --local, e.g. {"--viewers", "4"}.
  LocalDodori(const QString& home, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("DODORI_DATA_DIR", home + "/data");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DODORI_CENTRE_PASSWORD");
    process_.setProcessEnvironment(env);
    DieWithTest(process_);
    process_.start(DODORI_BIN, QStringList{"--local"} + args);
  }
  ~LocalDodori() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
    process_.waitForFinished(1000);
  }
  // Writes a call and returns its one answer line (empty after 10 s).
  QString Call(const QString& line) {
    process_.write((line + "\n").toUtf8());
    process_.waitForBytesWritten(1000);
    return Line();
  }
  QString Line(int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!process_.canReadLine()) {
      const int left = ms - static_cast<int>(timer.elapsed());
      if (left <= 0 || process_.state() == QProcess::NotRunning) return {};
      process_.waitForReadyRead(std::min(left, 100));
    }
    return QString::fromUtf8(process_.readLine()).trimmed();
  }
  // Asks `line` until the answer matches, for up to `ms`.
  QString Until(const QString& line, const QRegularExpression& want, int ms) {
    QElapsedTimer timer;
    timer.start();
    QString answer;
    while (timer.elapsed() < ms) {
      answer = Call(line);
      if (want.match(answer).hasMatch()) return answer;
      process_.waitForReadyRead(250);
    }
    return answer;
  }
  QString Errors() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
  QProcess process_;
};

}  // namespace dodori::test
