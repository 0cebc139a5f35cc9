// A malformed settings file stops every program the same way: one line on
// standard error naming the program, the key and the file:line, and exit code 2,
// before anything starts.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// Starts three programs as child processes against each of three faulty settings files and checks
// exit code, standard error and standard output. Each file gets a fresh temporary home, and the
// environment is arranged so that the programs look there. The file must be written and closed
// before the first program starts.
struct Program {
  const char* name;
  const char* binary;
  QStringList args;
};

struct Malformed {
  const char* what;
  const char* ini;      // the settings file
  const char* refusal;  // after "PROGRAM: setting " ... or "PROGRAM: "
};

const Program kPrograms[] = {
    {"dodori", DODORI_BIN, {}},
    {"dodori-server", DODORI_SERVER_BIN, {}},
    {"dodori-cli", DODORI_CLI_BIN, {"--centre", "127.0.0.1:1", "--room", "1001", "--user", "2001", "--nick", "x"}},
};

const Malformed kMalformed[] = {
    {"bad value", "; class machine\nlog_level = loud\n", "setting log_level from INI:2: \"loud\" is not a log level"},
    {"unknown key", "stat_url = http://127.0.0.1:7090\nlog_levle = INFO\n", "INI:2: unknown key \"log_levle\""},
    {"no equals sign", "log_level\n", "INI:1: expected key = value"},
};

TEST(MalformedSettings, EveryProgramRefusesToStartWithTheKeyAndItsLine) {
  for (const Malformed& m : kMalformed) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString ini = home.filePath("config/dodori/dodori.ini");
    ASSERT_TRUE(QDir().mkpath(home.filePath("config/dodori")));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(m.ini);
    file.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Has to come before the inserts below, which would otherwise be removed as well. keys()
    // returns a copy, so removing entries doesn't disturb the loop.
    for (const QString& key : env.keys())
      if (key.startsWith("DODORI_")) env.remove(key);
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("DODORI_DATA_DIR", home.filePath("data"));
    env.insert("DODORI_CENTRE_PASSWORD", "0123456789abcdefghijkl");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", home.path());  // else Qt warns on standard error

    for (const Program& p : kPrograms) {
      SCOPED_TRACE(std::string(p.name) + ", " + m.what);
      QProcess process;
      process.setProcessEnvironment(env);
      process.start(p.binary, p.args);
      ASSERT_TRUE(process.waitForStarted(10000));
      // A program that accepted the file would keep running. It is killed and waited for, so no
      // child outlives the test.
      if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        FAIL() << "still running";
      }
      const QString err = QString::fromUtf8(process.readAllStandardError());
      const QString out = QString::fromUtf8(process.readAllStandardOutput());
      // The exit code means something only after a normal exit, not after a crash.
      EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(process.exitCode(), 2) << err.toStdString();
      // INI becomes the real path, so the first case expects "dodori: setting log_level from", the
      // path, then ":2:" and the reason.
      const QString refusal = QString(p.name) + ": " + QString::fromUtf8(m.refusal).replace("INI", ini);
      EXPECT_TRUE(err.startsWith(refusal)) << err.toStdString();
      // Together with the prefix check, one line feed rules out further lines, such as Qt
      // warnings.
      EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
      EXPECT_FALSE(out.contains("ready")) << out.toStdString();
    }
  }
}

}  // namespace
