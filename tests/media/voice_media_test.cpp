// The command player for clips that are not AMR: the four commands by path,
// and a bound on the clips left open.
#include <gtest/gtest.h>

#include "VoicePlayMedia.h"

using namespace dodori;

namespace {

TEST(MediaCommandPlayer, OpensAndClosesByPathAndIgnoresWhatItDoesNotKnow) {
  MediaCommandPlayer player;
  player.Send(QStringLiteral("open /tmp/a clip.mp3"));  // the rest of the line is the path
  EXPECT_TRUE(player.IsOpen(QStringLiteral("/tmp/a clip.mp3")));
  player.Send(QStringLiteral("play /tmp/b.mp3"));  // playing opens the clip too
  EXPECT_TRUE(player.IsOpen(QStringLiteral("/tmp/b.mp3")));
  for (const char* junk : {"", "open", "open ", "seek /tmp/b.mp3", "close /tmp/none.mp3", " close /tmp/b.mp3"})
    player.Send(QString::fromLatin1(junk));
  EXPECT_EQ(player.OpenCount(), 2);
  player.Send(QStringLiteral("stop /tmp/b.mp3"));
  EXPECT_FALSE(player.IsPlaying(QStringLiteral("/tmp/b.mp3")));
  EXPECT_TRUE(player.IsOpen(QStringLiteral("/tmp/b.mp3")));
  player.Send(QStringLiteral("close /tmp/b.mp3"));
  player.Send(QStringLiteral("close /tmp/a clip.mp3"));
  EXPECT_EQ(player.OpenCount(), 0);
}

TEST(MediaCommandPlayer, ClipsNeverClosedAreBoundedOldestFirst) {
  MediaCommandPlayer player;
  for (int i = 0; i < 12; ++i) player.Send(QStringLiteral("open /tmp/z%1.mp3").arg(11 - i));
  EXPECT_EQ(player.OpenCount(), 8);
  // z11 was opened first, z0 last.
  EXPECT_FALSE(player.IsOpen(QStringLiteral("/tmp/z11.mp3")));
  EXPECT_FALSE(player.IsOpen(QStringLiteral("/tmp/z8.mp3")));
  EXPECT_TRUE(player.IsOpen(QStringLiteral("/tmp/z7.mp3")));
  EXPECT_TRUE(player.IsOpen(QStringLiteral("/tmp/z0.mp3")));
}

}  // namespace
