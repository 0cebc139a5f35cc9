// End to end through dodori --local --role 0's standard input: the simulated
// teacher's first card reaches the pupil, who answers it with `answer`; a
// second answer is refused with its reason on standard error.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "QProcessDiesWithTest.h"

namespace {

class PupilDodori {
public:
  explicit PupilDodori(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("DODORI_DATA_DIR", home + "/data");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DODORI_CENTRE_PASSWORD");
    process_.setProcessEnvironment(env);
    dodori::test::DieWithTest(process_);
    process_.start(DODORI_BIN, {"--local", "--role", "0", "--viewers", "2"});
  }
  ~PupilDodori() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
    process_.waitForFinished(1000);
  }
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

TEST(PupilHost, TheFirstCardComesEarlyAndIsAnsweredOnce) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  PupilDodori dodori(home.path());
  QString line;
  do line = dodori.Line();
  while (!line.isEmpty() && line != QStringLiteral("connect -> 0"));
  ASSERT_EQ(line, QStringLiteral("connect -> 0"));
  EXPECT_EQ(dodori.Call("show card"), QStringLiteral("card none"));
  EXPECT_EQ(dodori.Call("answer A"), QStringLiteral("answer -> 0"));
  // The teacher's first card, true/false, about 10 s after it entered.
  EXPECT_EQ(dodori.Until("show card", QRegularExpression("^card 判断"), 30000),
            QStringLiteral("card 判断题 2 options"));
  EXPECT_EQ(dodori.Call("answer A,B"), QStringLiteral("answer -> 0"));
  EXPECT_EQ(dodori.Call("answer A"), QStringLiteral("answer -> 1"));
  EXPECT_EQ(dodori.Call("show card"), QStringLiteral("card answered √"));
  EXPECT_EQ(dodori.Call("answer_giveup"), QStringLiteral("answer_giveup -> 0"));
  EXPECT_EQ(dodori.Call("quit"), QStringLiteral("quit -> ok"));
  const QString errors = dodori.Errors();
  EXPECT_TRUE(errors.contains(QStringLiteral("dodori: answer -> 0: no answer card is open"))) << errors.toStdString();
  EXPECT_TRUE(errors.contains(QStringLiteral("dodori: answer -> 0: this question takes one option")))
      << errors.toStdString();
  EXPECT_TRUE(errors.contains(QStringLiteral("dodori: answer_giveup -> 0: this card was answered already")))
      << errors.toStdString();
}

}  // namespace
