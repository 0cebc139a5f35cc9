// Recording a voice answer: the encoder fed samples as they come, the clip's
// shortest and longest lengths, and the real path from a microphone of a
// private sound server that plays a sine into it.
#include <gtest/gtest.h>

#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <numbers>

#include "AmrEncoder.h"
#include "SoundServer.h"
#include "VoiceFile.h"
#include "VoiceFileEncode.h"
#include "VoiceRecorder.h"

using namespace dodori;

namespace {

std::vector<int16_t> Sine(double hz, double seconds, double amplitude = 12000) {
  std::vector<int16_t> samples(size_t(seconds * AmrEncoder::kSampleRate));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = int16_t(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / AmrEncoder::kSampleRate));
  return samples;
}

// The power of `samples` at `hz` (Goertzel), per sample.
double PowerAt(const std::vector<int16_t>& samples, double hz) {
  const double w = 2 * std::numbers::pi * hz / AmrEncoder::kSampleRate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (int16_t x : samples) {
    const double s0 = x + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - c * s1 * s2) / double(samples.size());
}

// The frequency among 250 Hz steps up to 3750 Hz where the clip's power is, and how far above the next it stands.
double StrongestFrequency(const std::vector<int16_t>& samples, double* margin) {
  double best = 0, bestPower = -1, second = 0;
  for (double hz = 250; hz < 4000; hz += 250) {
    const double p = PowerAt(samples, hz);
    if (p > bestPower) {
      second = std::max(second, bestPower);
      bestPower = p;
      best = hz;
    } else {
      second = std::max(second, p);
    }
  }
  *margin = second > 0 ? bestPower / second : 1e9;
  return best;
}

std::vector<int16_t> Decode(const std::vector<uint8_t>& amr) {
  const std::optional<VoiceSamples> decoded = DecodeAmrFile(amr);
  return decoded ? *decoded : std::vector<int16_t>();
}

TEST(AmrEncoderTest, FedInPiecesItMakesTheClipOfTheWholeAndKeepsTheTone) {
  const std::vector<int16_t> tone = Sine(1000, 1.0);
  AmrEncoder encoder;
  ASSERT_TRUE(encoder.Ok());
  // Pieces that fall across frame boundaries, as a sound device hands them over.
  for (size_t at = 0, piece = 37; at < tone.size(); at += piece, piece = piece * 7 % 401 + 1)
    ASSERT_TRUE(encoder.Feed(std::span(tone).subspan(at, std::min(piece, tone.size() - at))));
  EXPECT_EQ(encoder.Samples(), tone.size());
  const std::vector<uint8_t> clip = encoder.Finish();
  ASSERT_EQ(std::string(clip.begin(), clip.begin() + 6), "#!AMR\n");
  EXPECT_EQ(clip.size(), 6 + 50 * 32u);  // 50 frames of 20 ms at 12.2 kbit/s
  EXPECT_EQ(clip, EncodeAmrFile(tone));

  const std::vector<int16_t> decoded = Decode(clip);
  ASSERT_EQ(decoded.size(), tone.size());
  double margin = 0;
  EXPECT_EQ(StrongestFrequency(std::vector<int16_t>(decoded.begin() + 800, decoded.end()), &margin), 1000);
  EXPECT_GT(margin, 20);

  // A part shorter than a frame is padded to one; the encoder then starts a new file.
  encoder.Feed(std::span(tone).first(100));
  EXPECT_EQ(encoder.Finish().size(), 6 + 32u);
  EXPECT_EQ(encoder.Samples(), 0u);
}

TEST(VoiceClipRecordingTest, TooShortIsDiscardedAndAMinuteIsTheMost) {
  struct Case {
    double seconds;
    int tenths;  // 0: discarded as too short
  };
  const Case cases[] = {{0.0, 0}, {0.49, 0}, {0.5, 5}, {2.34, 23}, {60.0, 600}, {75.0, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    VoiceClipRecording recording;
    const std::vector<int16_t> sound = Sine(440, c.seconds);
    bool room = true;
    for (size_t at = 0; at < sound.size() && room; at += 800)
      room = recording.Feed(std::span(sound).subspan(at, std::min<size_t>(800, sound.size() - at)));
    EXPECT_EQ(room, c.seconds < 60);
    const VoiceClip clip = recording.Finish();
    EXPECT_EQ(clip.tenths, c.tenths);
    if (c.tenths == 0) {
      EXPECT_EQ(clip.error, QStringLiteral("说话时间太短"));
      EXPECT_TRUE(clip.amr.empty());
    } else {
      EXPECT_TRUE(clip.Ok());
      const size_t frames = (size_t(c.seconds * 8000 + 0.5) + 159) / 160;
      EXPECT_EQ(clip.amr.size(), 6 + std::min<size_t>(frames, 3000) * 32);  // 3000 frames: a minute
    }
  }
}

TEST(VoiceRecorderTest, WithoutAMicrophoneItSaysSoAndRecordsNothing) {
  VoiceRecorder recorder;
  QSignalSpy finished(&recorder, &VoiceRecorder::Finished);
  EXPECT_FALSE(recorder.StartFrom(QAudioDevice()));
  EXPECT_EQ(recorder.ErrorText(), QStringLiteral("没有找到麦克风，无法录音"));
  EXPECT_FALSE(recorder.Recording());
  recorder.Stop();
  recorder.Cancel();
  EXPECT_EQ(recorder.ElapsedTenths(), 0);
  EXPECT_TRUE(finished.isEmpty());
}

// A private sound server whose default source plays a 1 kHz sine.
class MicrophoneTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = new test::SoundServer;
    if (!server_->Start(&why_)) return;
    qputenv("PULSE_SERVER", server_->Address().toUtf8());
    server_->AddSineMicrophone(&why_);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!why_.empty()) GTEST_SKIP() << "no sound server, so nothing is recorded for real: " << why_;
    for (int i = 0; i < 50 && QMediaDevices::defaultAudioInput().id() != "sine"; ++i) QTest::qWait(100);
    // Qt Multimedia keeps to the first sound server it met in a process: in a run of the whole
    // binary that is another suite's. CTest runs each case on its own, where this is a failure.
    if (QMediaDevices::defaultAudioInput().id() != "sine" && OtherSuitesRun())
      GTEST_SKIP() << "Qt Multimedia is on another suite's sound server in this run; run this case alone";
    ASSERT_EQ(QMediaDevices::defaultAudioInput().id().toStdString(), "sine");
  }

  static bool OtherSuitesRun() {
    const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < all.total_test_suite_count(); ++i)
      if (const ::testing::TestSuite* suite = all.GetTestSuite(i);
          suite->test_to_run_count() > 0 && std::string(suite->name()) != "MicrophoneTest")
        return true;
    return false;
  }

  static inline test::SoundServer* server_ = nullptr;
  static inline std::string why_;
};

TEST_F(MicrophoneTest, RecordsTheMicrophoneAsAnAmrClipOfItsLength) {
  VoiceRecorder recorder;
  QSignalSpy elapsed(&recorder, &VoiceRecorder::ElapsedChanged);
  QSignalSpy finished(&recorder, &VoiceRecorder::Finished);
  ASSERT_TRUE(recorder.Start()) << recorder.ErrorText().toStdString();
  EXPECT_TRUE(recorder.Recording());
  QTest::qWait(1500);
  EXPECT_GE(recorder.ElapsedTenths(), 8);
  recorder.Stop();
  EXPECT_FALSE(recorder.Recording());
  ASSERT_EQ(finished.size(), 1);
  const auto clip = finished.at(0).at(0).value<VoiceClip>();
  ASSERT_TRUE(clip.Ok()) << clip.error.toStdString();
  // The sine source hands over blocks of two seconds: what was recorded, not the wall clock, is the length.
  EXPECT_GE(clip.tenths, 8);
  EXPECT_LE(clip.tenths, 25);
  // The button's seconds went up tenth by tenth.
  ASSERT_FALSE(elapsed.isEmpty());
  EXPECT_EQ(elapsed.last().at(0).toInt(), clip.tenths);
  const std::vector<int16_t> decoded = Decode(clip.amr);
  ASSERT_GE(decoded.size(), 4000u);
  double margin = 0;
  EXPECT_EQ(StrongestFrequency(std::vector<int16_t>(decoded.begin() + 1600, decoded.end()), &margin), 1000);
  EXPECT_GT(margin, 10);
}

TEST_F(MicrophoneTest, ACancelGivesNoClipAndTheNextAnswerStartsAfresh) {
  VoiceRecorder recorder;
  QSignalSpy finished(&recorder, &VoiceRecorder::Finished);
  ASSERT_TRUE(recorder.Start());
  QTest::qWait(700);
  recorder.Cancel();
  EXPECT_FALSE(recorder.Recording());
  QTest::qWait(100);
  EXPECT_TRUE(finished.isEmpty());

  ASSERT_TRUE(recorder.Start());
  QTest::qWait(1200);
  recorder.Stop();
  ASSERT_EQ(finished.size(), 1);
  const auto clip = finished.at(0).at(0).value<VoiceClip>();
  ASSERT_TRUE(clip.Ok()) << clip.error.toStdString();
  EXPECT_LE(clip.tenths, 25);  // nothing of the cancelled one
}

TEST_F(MicrophoneTest, AMicrophoneUnpluggedBeforeTheAnswerGivesALineAndNoCrash) {
  const QAudioDevice sine = QMediaDevices::defaultAudioInput();
  QProcess pactl;
  pactl.start(QStringLiteral("pactl"), {"unload-module", "module-sine-source"});
  ASSERT_TRUE(pactl.waitForFinished(10000) && pactl.exitCode() == 0);
  const auto listed = [&sine] { return QMediaDevices::audioInputs().contains(sine); };
  for (int i = 0; i < 50 && listed(); ++i) QTest::qWait(100);
  ASSERT_FALSE(listed());
  VoiceRecorder recorder;
  QSignalSpy finished(&recorder, &VoiceRecorder::Finished);
  EXPECT_FALSE(recorder.StartFrom(sine));
  EXPECT_EQ(recorder.ErrorText(), QStringLiteral("没有找到麦克风，无法录音"));
  EXPECT_FALSE(recorder.Recording());
  recorder.Stop();
  EXPECT_TRUE(finished.isEmpty());
}

}  // namespace
