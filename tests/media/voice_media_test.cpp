// The command player for clips that are not AMR: the four commands by path,
// what it refuses at once, and a bound on the clips left open.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "VoicePlayMedia.h"

using namespace dodori;

namespace {

// Files of clips; the player looks only at whether they are there.
class MediaCommandPlayerTest : public testing::Test {
protected:
  QString Clip(const QString& name) {
    const QString path = dir_.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return path;
  }
  bool Send(MediaCommandPlayer& player, const QString& verb, const QString& path) {
    return player.Send(verb + QLatin1Char(' ') + path);
  }
  QTemporaryDir dir_;
};

TEST_F(MediaCommandPlayerTest, OpensAndClosesByPathAndRefusesWhatItDoesNotKnow) {
  MediaCommandPlayer player;
  const QString a = Clip(QStringLiteral("a clip.mp3")), b = Clip(QStringLiteral("b.mp3"));
  EXPECT_TRUE(Send(player, QStringLiteral("open"), a));  // the rest of the line is the path
  EXPECT_TRUE(player.IsOpen(a));
  Send(player, QStringLiteral("play"), b);  // playing opens the clip too (and, without a device, says false)
  EXPECT_TRUE(player.IsOpen(b));
  for (const char* junk : {"", "open", "open ", " close /tmp/b.mp3"})
    EXPECT_FALSE(player.Send(QString::fromLatin1(junk))) << junk;
  EXPECT_FALSE(Send(player, QStringLiteral("seek"), b));
  EXPECT_TRUE(Send(player, QStringLiteral("close"), dir_.filePath(QStringLiteral("none.mp3"))));  // nothing to close
  EXPECT_EQ(player.OpenCount(), 2);
  EXPECT_TRUE(Send(player, QStringLiteral("stop"), b));
  EXPECT_FALSE(player.IsPlaying(b));
  EXPECT_TRUE(player.IsOpen(b));
  Send(player, QStringLiteral("close"), b);
  Send(player, QStringLiteral("close"), a);
  EXPECT_EQ(player.OpenCount(), 0);
}

TEST_F(MediaCommandPlayerTest, AClipWithoutAFileIsRefusedAtOnceAndNotOpened) {
  MediaCommandPlayer player;
  const QString gone = dir_.filePath(QStringLiteral("gone.mp3"));
  EXPECT_FALSE(Send(player, QStringLiteral("open"), gone));
  EXPECT_FALSE(Send(player, QStringLiteral("play"), gone));
  EXPECT_FALSE(Send(player, QStringLiteral("open"), dir_.path()));  // a folder is no clip either
  EXPECT_EQ(player.OpenCount(), 0);
}

TEST_F(MediaCommandPlayerTest, ClipsNeverClosedAreBoundedOldestFirst) {
  MediaCommandPlayer player;
  for (int i = 0; i < 12; ++i) Send(player, QStringLiteral("open"), Clip(QStringLiteral("z%1.mp3").arg(11 - i)));
  EXPECT_EQ(player.OpenCount(), 8);
  // z11 was opened first, z0 last.
  EXPECT_FALSE(player.IsOpen(dir_.filePath(QStringLiteral("z11.mp3"))));
  EXPECT_FALSE(player.IsOpen(dir_.filePath(QStringLiteral("z8.mp3"))));
  EXPECT_TRUE(player.IsOpen(dir_.filePath(QStringLiteral("z7.mp3"))));
  EXPECT_TRUE(player.IsOpen(dir_.filePath(QStringLiteral("z0.mp3"))));
}

}  // namespace
