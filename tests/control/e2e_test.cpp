// End to end under a display: dodori, scripted through its standard input,
// joins a dodori-server; a text it sends is printed by a dodori-cli viewer, and
// the viewer's answer comes back as a row of dodori's list. Against a server
// that checks access tickets, a ticket from --ticket-file enters, one claiming
// a role it does not grant is refused once, and no ticket shows in any output.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "QProcessDiesWithTest.h"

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
  QString Seen() const { return seen_.join('\n') + "\nstderr:\n" + Err(); }
  // Standard error so far (kept: reading it again gives it again).
  QString Err() const {
    err_ += QString::fromUtf8(process_.readAllStandardError());
    return err_;
  }
  // Waits up to `ms` for standard error to contain `fragment`.
  bool WaitForErr(const QString& fragment, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!Err().contains(fragment) && timer.elapsed() < ms && process_.state() != QProcess::NotRunning)
      process_.waitForReadyRead(100);
    return Err().contains(fragment);
  }
  // Everything it wrote: standard output (what is left unread too) and standard error.
  QString Everything() {
    while (process_.canReadLine()) seen_ << QString::fromUtf8(process_.readLine()).trimmed();
    seen_ << QString::fromUtf8(process_.readAllStandardOutput());
    return seen_.join('\n') + "\n" + Err();
  }
  QProcess& Raw() { return process_; }

private:
  mutable QProcess process_;
  QStringList seen_;
  mutable QString err_;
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
  ASSERT_FALSE(printed.isEmpty()) << "viewer saw:\n"
                                  << cli.Seen().toStdString() << "\ndodori:\n"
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

// ---- access tickets ----

const QString kAccessKey = QStringLiteral("e2e-ticket-access-key-0123456789abcdefghij");

// A ticket made by dodori-server's own command with kAccessKey; empty when it fails.
QString MintTicket(const QStringList& claims) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DODORI_ACCESS_KEY", kAccessKey);
  p.setProcessEnvironment(env);
  p.start(DODORI_SERVER_BIN, QStringList{"ticket"} + claims);
  if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Neither a ticket nor its signature alone, nor the key.
void ExpectNoSecretIn(const std::string& what, const QString& text, const QStringList& tickets) {
  EXPECT_FALSE(text.contains(kAccessKey)) << what << " shows the access key";
  for (const QString& t : tickets) {
    EXPECT_FALSE(text.contains(t)) << what << " shows a ticket";
    EXPECT_FALSE(text.contains(t.mid(t.lastIndexOf('.')))) << what << " shows a ticket's signature";
  }
}

TEST(DodoriTicketTest, ATicketFileEntersAStdinTicketIsRefusedOnceAndNoTicketShows) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test runs under xvfb-run)";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("DODORI_DATA_DIR", home.filePath("data"));
  env.insert("DODORI_CENTRE_PASSWORD", kPassword);
  env.insert("DODORI_LOG_DIR", home.path());
  env.insert("DODORI_LOG_LEVEL", "TRACE");
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.remove("DODORI_ACCESS_KEY");  // the clients never need it
  QProcessEnvironment serverEnv = env;
  serverEnv.insert("DODORI_ACCESS_KEY", kAccessKey);

  Process server(DODORI_SERVER_BIN, {"--local", "--centre-port", "0", "--store-port", "0", "--stat-port", "0"},
                 serverEnv);
  ASSERT_TRUE(server.Started());
  const QString ready = server.WaitForLine(QRegularExpression("^ready centre "), 15000);
  ASSERT_FALSE(ready.isEmpty()) << server.Seen().toStdString();
  const QString port = ready.section(' ', 2).section(':', 1);

  const QString anchor = MintTicket({"--user", "1", "--room", "1001", "--role", "1", "--name", "王老师"});
  const QString viewer = MintTicket({"--user", "2001", "--room", "1001", "--role", "0"});
  ASSERT_FALSE(anchor.isEmpty());
  ASSERT_FALSE(viewer.isEmpty());
  QFile file(home.filePath("anchor.ticket"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(anchor.toUtf8() + "\n");
  file.close();

  // The anchor's ticket from a file, so that no process list shows it.
  Process teacher(DODORI_BIN,
                  {"--svr", "127.0.0.1:" + port, "--room", "1001", "--user", "1", "--role", "1", "--nick", "自称",
                   "--ticket-file", file.fileName(), "--connect"},
                  env);
  ASSERT_TRUE(teacher.Started());
  ASSERT_FALSE(teacher.WaitForLine(Exactly("set_ticket -> 1"), 10000).isEmpty()) << teacher.Seen().toStdString();
  ASSERT_FALSE(teacher.WaitForLine(Exactly("connect -> 0"), 10000).isEmpty()) << teacher.Seen().toStdString();
  const QRegularExpression entered(Exactly(QStringLiteral("row 现在可以尽情聊天了 :)")));
  QString found;
  QElapsedTimer timer;
  timer.start();
  while (found.isEmpty() && timer.elapsed() < 15000) {
    teacher.Write("rows 20");
    found = teacher.WaitForLine(entered, 500);
  }
  ASSERT_FALSE(found.isEmpty()) << teacher.Seen().toStdString();

  // A pupil's ticket claiming the anchor's role, on standard input.
  Process pupil(DODORI_BIN, {}, env);
  ASSERT_TRUE(pupil.Started());
  pupil.Write("set_svr_info 127.0.0.1 " + port + " 1001 500");
  pupil.Write("set_userinfo 2001 0 1 冒充者");
  pupil.Write("set_ticket " + viewer);
  pupil.Write("connect");
  ASSERT_FALSE(pupil.WaitForLine(Exactly("set_ticket -> 1"), 10000).isEmpty()) << pupil.Seen().toStdString();
  const QString refusal =
      QStringLiteral("dodori: the chat-room server refused entry to room 1001: ticket does not grant this role\n");
  ASSERT_TRUE(pupil.WaitForErr(refusal, 15000)) << pupil.Seen().toStdString();
  pupil.Write("rows 50");
  ASSERT_FALSE(pupil.WaitForLine(QRegularExpression("^rows -> "), 5000).isEmpty());
  EXPECT_EQ(pupil.Err().count(refusal), 1);

  for (Process* p : {&teacher, &pupil}) {
    p->Write("quit");
    EXPECT_TRUE(p->Raw().waitForFinished(10000));
  }
  const QStringList tickets{anchor, viewer};
  ExpectNoSecretIn("the teacher's output", teacher.Everything(), tickets);
  ExpectNoSecretIn("the pupil's output", pupil.Everything(), tickets);
  QFile log(home.filePath("dodori.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  ExpectNoSecretIn("dodori.log", QString::fromUtf8(log.readAll()), tickets);
  server.Raw().terminate();
  ASSERT_TRUE(server.Raw().waitForFinished(10000));
  const QString serverOutput = server.Everything();
  EXPECT_TRUE(serverOutput.contains("refused enter of userid 2001")) << serverOutput.toStdString();
  ExpectNoSecretIn("the server's output", serverOutput, tickets);
}

TEST(DodoriTicketTest, AnUnusableTicketFileStopsDodoriWithOneLineAndExitTwo) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QFile spaced(home.filePath("spaced"));
  ASSERT_TRUE(spaced.open(QIODevice::WriteOnly));
  spaced.write("s3cr3tPart s3cr3tPart\n");
  spaced.close();
  for (const QString& path : {home.filePath("missing"), spaced.fileName(), home.path()}) {
    QProcess p;
    p.start(DODORI_BIN, {"--svr", "127.0.0.1:7000", "--ticket-file", path});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2) << path.toStdString();
    const QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(err.startsWith("dodori: --ticket-file: ")) << err.constData();
    EXPECT_EQ(err.count('\n'), 1) << err.constData();
    EXPECT_FALSE(err.contains("s3cr3t")) << err.constData();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
  }
}

}  // namespace
