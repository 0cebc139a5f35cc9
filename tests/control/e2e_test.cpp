// End to end under a display: dodori, scripted through its standard input,
// joins a dodori-server; a text it sends is printed by a dodori-cli viewer, and
// the viewer's answer comes back as a row of dodori's list.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/QProcessDiesWithTest.h"

namespace {

// One 22-character password for the server and both clients.
constexpr const char* kPassword = "e2e-test-password-0001";

class Process {
public:
  Process(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    process_.setProcessEnvironment(env);
    dodori::test::DieWithTest(process_);
    process_.start(program, args);
  }
  ~Process() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(3000)) process_.kill();
      process_.waitForFinished(1000);
    }
  }
  bool Started() { return process_.waitForStarted(5000); }
  void Write(const QString& line) {
    process_.write((line + "\n").toUtf8());
    process_.waitForBytesWritten(1000);
  }
  // Waits up to `ms` for a complete output line matching `pattern`; returns it, or empty.
  QString WaitForLine(const QRegularExpression& pattern, int ms) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
      while (process_.canReadLine()) {
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        seen_ << line;
        if (pattern.match(line).hasMatch()) return line;
      }
      const int left = ms - static_cast<int>(timer.elapsed());
      if (left <= 0 || process_.state() == QProcess::NotRunning) return {};
      process_.waitForReadyRead(std::min(left, 100));
    }
  }
  QString Seen() const { return seen_.join('\n') + "\nstderr:\n" + QString::fromUtf8(process_.readAllStandardError()); }
  QProcess& Raw() { return process_; }

private:
  mutable QProcess process_;
  QStringList seen_;
};

QRegularExpression Exactly(const QString& line) {
  return QRegularExpression("^" + QRegularExpression::escape(line) + "$");
}

TEST(EndToEndTest, DodoriChatsWithACliViewerThroughTheServer) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test runs under xvfb-run)";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("DODORI_DATA_DIR", home.filePath("data"));
  env.insert("DODORI_CENTRE_PASSWORD", kPassword);
  env.insert("QT_QPA_PLATFORM", "xcb");

  Process server(DODORI_SERVER_BIN, {"--local", "--centre-port", "0", "--store-port", "0", "--stat-port", "0"}, env);
  ASSERT_TRUE(server.Started());
  const QString ready = server.WaitForLine(QRegularExpression("^ready centre "), 15000);
  ASSERT_FALSE(ready.isEmpty()) << server.Seen().toStdString();
  const QString centre = ready.section(' ', 2);  // 127.0.0.1:PORT
  const QString port = centre.section(':', 1);

  Process dodori(DODORI_BIN, {}, env);
  ASSERT_TRUE(dodori.Started());
  dodori.Write("set_svr_info 127.0.0.1 " + port + " 1001 500");
  dodori.Write("set_userinfo 1 0 1 老师");
  dodori.Write("connect");
  ASSERT_FALSE(dodori.WaitForLine(Exactly("connect -> 0"), 10000).isEmpty()) << dodori.Seen().toStdString();

  Process cli(DODORI_CLI_BIN, {"--centre", centre, "--room", "1001", "--user", "2001", "--nick", "小明"}, env);
  ASSERT_TRUE(cli.Started());

  // dodori to the viewer. Until both are in the room a text is refused or
  // reaches nobody, so send fresh ones until the viewer prints one.
  QString printed;
  QElapsedTimer timer;
  timer.start();
  for (int n = 1; printed.isEmpty() && timer.elapsed() < 30000; ++n) {
    const QString text = QStringLiteral("老师的第%1句话").arg(n);
    dodori.Write("send_msg " + text);
    dodori.WaitForLine(QRegularExpression("^send_msg -> [01]$"), 2000);
    printed = cli.WaitForLine(QRegularExpression(QRegularExpression::escape(text)), 1000);
  }
  ASSERT_FALSE(printed.isEmpty()) << "viewer saw:\n" << cli.Seen().toStdString() << "\ndodori:\n"
                                  << dodori.Seen().toStdString();

  // The viewer to dodori: its text shows as a row "[nickname]:text".
  cli.Write(QStringLiteral("学生的回答"));
  const QRegularExpression row(Exactly(QStringLiteral("row [小明]:学生的回答")));
  QString found;
  timer.restart();
  while (found.isEmpty() && timer.elapsed() < 15000) {
    dodori.Write("rows 5");
    found = dodori.WaitForLine(row, 500);
  }
  EXPECT_FALSE(found.isEmpty()) << dodori.Seen().toStdString() << "\nviewer:\n" << cli.Seen().toStdString();

  dodori.Write("quit");
  EXPECT_FALSE(dodori.WaitForLine(Exactly("quit -> ok"), 5000).isEmpty());
  EXPECT_TRUE(dodori.Raw().waitForFinished(10000));
  EXPECT_EQ(dodori.Raw().exitCode(), 0);
}

// The command-line contract of every executable: usage and 0, or one line and 2.
TEST(DodoriCommandLineTest, HelpExitsZeroAndBadArgumentsExitTwoWithOneLine) {
  struct Case {
    QStringList args;
    int exit_code;
  };
  for (const Case& c : {Case{{"--help"}, 0}, Case{{"--bogus"}, 2}, Case{{"--local", "--viewers", "-1"}, 2},
                        Case{{"--svr", "nohost"}, 2}}) {
    QProcess p;
    p.start(DODORI_BIN, c.args);
    ASSERT_TRUE(p.waitForFinished(10000)) << c.args.join(' ').toStdString();
    EXPECT_EQ(p.exitCode(), c.exit_code) << c.args.join(' ').toStdString();
    const QByteArray err = p.readAllStandardError();
    if (c.exit_code == 0) {
      EXPECT_TRUE(p.readAllStandardOutput().startsWith("usage: dodori"));
    } else {
      EXPECT_TRUE(err.startsWith("dodori: ")) << err.constData();
      EXPECT_EQ(err.count('\n'), 1) << err.constData();
    }
  }
}

}  // namespace
