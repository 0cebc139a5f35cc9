// dodori at start on a machine without a sound device: one line of its own on
// standard error says that voice clips cannot be played, and the sound layer's
// raw complaint stays off it; with a sound device, nothing is said.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "QProcessDiesWithTest.h"
#include "SoundServer.h"

namespace {

// dodori's standard error from its start to a "quit" on standard input, with
// the sound server at `pulseServer`.
QString StartAndQuit(const QString& pulseServer) {
  QTemporaryDir home;
  EXPECT_TRUE(home.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("DODORI_DATA_DIR", home.filePath("data"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("PULSE_SERVER", pulseServer);
  QProcess dodori;
  dodori.setProcessEnvironment(env);
  dodori::test::DieWithTest(dodori);
  dodori.start(DODORI_BIN, {});
  EXPECT_TRUE(dodori.waitForStarted(5000));
  dodori.write("quit\n");
  EXPECT_TRUE(dodori.waitForFinished(20000));
  return QString::fromUtf8(dodori.readAllStandardError());
}

TEST(SoundDeviceAtStart, WithoutOneDodoriSaysSoOnceInItsOwnWords) {
  QTemporaryDir nowhere;
  const QString err = StartAndQuit("unix:" + nowhere.filePath("no-server"));
  EXPECT_EQ(err.count("dodori: no sound device: voice clips cannot be played\n"), 1) << err.toStdString();
  EXPECT_FALSE(err.contains("PulseAudio")) << err.toStdString();
  EXPECT_FALSE(err.contains("pa_context")) << err.toStdString();
}

TEST(SoundDeviceAtStart, WithOneNothingIsSaid) {
  dodori::test::SoundServer server;
  std::string why;
  if (!server.Start(&why)) GTEST_SKIP() << "no sound server to start: " << why;
  const QString err = StartAndQuit(server.Address());
  EXPECT_FALSE(err.contains("sound device")) << err.toStdString();
}

}  // namespace
