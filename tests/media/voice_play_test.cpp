// The AMR player against a recording output: what reaches the device, how
// many buffers are queued at once, and that Stop and failures leave it closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "AudioOutputRecording.h"
#include "VoicePlayAMR.h"
#include "voice_fixtures.h"

using namespace dodori;

namespace {

using namespace std::chrono_literals;
using voice_test::Clips;

struct PlayerWithRecording {
  explicit PlayerWithRecording(bool opens = true) {
    auto out = std::make_unique<RecordingAudioOutput>(opens);
    output = out.get();
    player = std::make_unique<CVoicePlayAMR>(std::move(out));
  }
  RecordingAudioOutput* output;
  std::unique_ptr<CVoicePlayAMR> player;
};

TEST(VoicePlayer, PlaysTheWholeDecodedClipInOrderWithAtMostTwoBuffersQueued) {
  Clips clips;
  const QString amr = clips.Amr(QStringLiteral("tone.amr"), 2.0);
  const std::vector<int16_t> reference = clips.FfmpegAmrDecode(amr);
  PlayerWithRecording p;
  ASSERT_TRUE(p.player->Play(amr.toUtf8().constData(), 0));
  ASSERT_TRUE(p.output->WaitForBytes(reference.size() * 2, 5s));
  // All samples queued: nothing remains to play, though the device may still sound.
  for (int i = 0; i < 200 && p.player->IsPlaying(nullptr); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(p.player->IsPlaying(nullptr));
  EXPECT_EQ(p.output->Samples(), reference);
  EXPECT_LE(p.output->MostQueued(), 2u);
}

TEST(VoicePlayer, HeldDeviceGetsTwoBuffersAndStopEndsAtOnce) {
  Clips clips;
  const QString amr = clips.Amr(QStringLiteral("tone.amr"), 3.0);
  PlayerWithRecording p;
  p.output->Hold(true);
  ASSERT_TRUE(p.player->Play(amr.toUtf8().constData(), 0));
  ASSERT_TRUE(p.output->WaitForBytes(2 * CVoicePlayAMR::kBufferBytes, 2s));
  std::this_thread::sleep_for(50ms);
  // The device played nothing back yet: the player waits with two buffers queued.
  EXPECT_EQ(p.output->Samples().size() * 2, 2 * CVoicePlayAMR::kBufferBytes);
  EXPECT_EQ(p.output->Queued(), 2u);
  EXPECT_TRUE(p.player->IsPlaying(nullptr));
  EXPECT_TRUE(p.player->Stop());
  EXPECT_FALSE(p.player->IsPlaying(nullptr));
  EXPECT_FALSE(p.output->IsOpen());
  EXPECT_EQ(p.output->Queued(), 0u);
  p.output->Hold(false);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(p.output->Samples().size() * 2, 2 * CVoicePlayAMR::kBufferBytes);
}

TEST(VoicePlayer, IsPlayingComparesThePathWithoutCase) {
  Clips clips;
  const QString amr = clips.Amr(QStringLiteral("Tone.amr"), 3.0);
  PlayerWithRecording p;
  p.output->Hold(true);
  ASSERT_TRUE(p.player->Play(amr.toUtf8().constData(), 0));
  EXPECT_TRUE(p.player->IsPlaying(amr.toLower().toUtf8().constData()));
  EXPECT_FALSE(p.player->IsPlaying(clips.Path(QStringLiteral("other.amr")).toUtf8().constData()));
  p.player->Stop();
  EXPECT_FALSE(p.player->IsPlaying(amr.toUtf8().constData()));
}

TEST(VoicePlayer, NextPlayStartsTheNewClipFromItsBeginning) {
  Clips clips;
  const QString first = clips.Amr(QStringLiteral("a.amr"), 3.0, QStringLiteral("12.2k"), 440);
  const QString second = clips.Amr(QStringLiteral("b.amr"), 1.0, QStringLiteral("12.2k"), 880);
  const std::vector<int16_t> expected = clips.FfmpegAmrDecode(second);
  PlayerWithRecording p;
  p.output->Hold(true);
  ASSERT_TRUE(p.player->Play(first.toUtf8().constData(), 0));
  ASSERT_TRUE(p.output->WaitForBytes(4096, 2s));
  p.output->Hold(false);
  ASSERT_TRUE(p.player->Play(second.toUtf8().constData(), 0));
  // The first clip goes on feeding until it is replaced, so a byte count can be
  // reached before the second clip is through: wait for the second clip's end.
  const auto endsWithTheSecondClip = [&] {
    const std::vector<int16_t> all = p.output->Samples();
    return all.size() >= 2048 + expected.size() &&
           std::equal(expected.begin(), expected.end(), all.end() - static_cast<long>(expected.size()));
  };
  for (int i = 0; i < 500 && !endsWithTheSecondClip(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(endsWithTheSecondClip());
  EXPECT_EQ(p.player->CurrentPath(), second.toStdString());
}

TEST(VoicePlayer, UnplayableClipOrNoDeviceFailsAndLeavesTheDeviceClosed) {
  Clips clips;
  voice_test::WriteBytes(clips.Path(QStringLiteral("empty.amr")), {});
  for (const QString& path : {clips.Path(QStringLiteral("missing.amr")), clips.Path(QStringLiteral("empty.amr"))}) {
    PlayerWithRecording p;
    EXPECT_FALSE(p.player->Play(path.toUtf8().constData(), 0));
    EXPECT_FALSE(p.output->IsOpen());
    EXPECT_FALSE(p.player->IsPlaying(nullptr));
  }
  PlayerWithRecording none(false);
  EXPECT_FALSE(none.player->Open());
  EXPECT_FALSE(none.player->Play(clips.Amr(QStringLiteral("tone.amr"), 0.5).toUtf8().constData(), 0));
  EXPECT_TRUE(none.output->Samples().empty());
}

TEST(VoicePlayer, DestroyedWhilePlayingReturnsPromptly) {
  Clips clips;
  const QString amr = clips.Amr(QStringLiteral("tone.amr"), 3.0);
  PlayerWithRecording p;
  p.output->Hold(true);
  ASSERT_TRUE(p.player->Play(amr.toUtf8().constData(), 0));
  ASSERT_TRUE(p.output->WaitForBytes(4096, 2s));
  // Closes the held device and ends the feeding thread (a hang fails the test by its time-out).
  p.player.reset();
}

}  // namespace
