// Reading voice clips into 8000 Hz mono samples, against clips and decodes
// made by ffmpeg and sox.
#include <gtest/gtest.h>

#include <QFile>
#include <cstdlib>

#include "VoiceFile.h"
#include "voice_fixtures.h"

using namespace dodori;

namespace {

using voice_test::Clips;
using voice_test::ReadBytes;
using voice_test::WriteBytes;

std::optional<VoiceSamples> Load(const QString& path) { return LoadVoiceFile(path.toStdString()); }

// Every AMR-NB mode, so that every payload size of the frame table is crossed.
class AmrModeTest : public testing::TestWithParam<const char*> {};

TEST_P(AmrModeTest, DecodeMatchesFfmpegOpencoreDecodeSampleForSample) {
  Clips clips;
  const QString amr = clips.Amr(QStringLiteral("tone.amr"), 1.5, QString::fromLatin1(GetParam()));
  const std::vector<int16_t> reference = clips.FfmpegAmrDecode(amr);
  ASSERT_GT(reference.size(), 8000u);
  const std::optional<VoiceSamples> ours = Load(amr);
  ASSERT_TRUE(ours);
  EXPECT_EQ(*ours, reference);
}

INSTANTIATE_TEST_SUITE_P(Modes, AmrModeTest,
                         testing::Values("4.75k", "5.15k", "5.9k", "6.7k", "7.4k", "7.95k", "10.2k", "12.2k"));

TEST(AmrFrames, PayloadSizesByFrameType) {
  const size_t expected[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
  for (int type = 0; type < 16; ++type) {
    // The type sits in bits 3 to 6; the other bits (quality, padding) do not count.
    EXPECT_EQ(AmrFramePayloadBytes(static_cast<uint8_t>(type << 3)), expected[type]) << type;
    EXPECT_EQ(AmrFramePayloadBytes(static_cast<uint8_t>((type << 3) | 0x84)), expected[type]) << type;
  }
}

TEST(AmrFrames, LastFrameShortOfOnePayloadByteIsNotDecoded) {
  Clips clips;
  std::vector<uint8_t> file = ReadBytes(clips.Amr(QStringLiteral("tone.amr"), 1.0));
  const std::optional<VoiceSamples> whole = DecodeAmrFile(file);
  ASSERT_TRUE(whole);
  file.pop_back();
  const std::optional<VoiceSamples> cut = DecodeAmrFile(file);
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->size(), whole->size() - 160);
  EXPECT_TRUE(std::equal(cut->begin(), cut->end(), whole->begin()));
}

TEST(AmrFrames, NoDataFrameIsOneByteAndDecodesTo160Samples) {
  Clips clips;
  std::vector<uint8_t> file = ReadBytes(clips.Amr(QStringLiteral("tone.amr"), 1.0));
  const std::optional<VoiceSamples> whole = DecodeAmrFile(file);
  ASSERT_TRUE(whole);
  // A type 15 frame after the tenth 12.2 kbit/s frame (32 bytes each).
  const size_t at = 6 + 10 * 32;
  ASSERT_EQ(AmrFramePayloadBytes(file[at]), 31u);
  file.insert(file.begin() + static_cast<long>(at), uint8_t{15 << 3});
  const std::optional<VoiceSamples> with = DecodeAmrFile(file);
  ASSERT_TRUE(with);
  ASSERT_EQ(with->size(), whole->size() + 160);
  EXPECT_TRUE(std::equal(whole->begin(), whole->begin() + 1600, with->begin()));
}

TEST(AmrFrames, HeaderWithoutFramesAndNoMagicFail) {
  EXPECT_FALSE(DecodeAmrFile(std::vector<uint8_t>{'#', '!', 'A', 'M', 'R', '\n'}));
  // A header byte promising 31 payload bytes with only 3 behind it.
  EXPECT_FALSE(DecodeAmrFile(std::vector<uint8_t>{'#', '!', 'A', 'M', 'R', '\n', 7 << 3, 1, 2, 3}));
  EXPECT_FALSE(DecodeAmrFile(std::vector<uint8_t>{'#', '!', 'A', 'M', 'R', '!', 15 << 3, 15 << 3}));
}

TEST(AmrFrames, ClipThatWouldDecodePastTheBoundIsRefused) {
  // One-byte frames decode to 320 bytes each: this small file would take 67 MB.
  std::vector<uint8_t> file{'#', '!', 'A', 'M', 'R', '\n'};
  file.resize(6 + kMaxVoiceSampleBytes / 320 + 2, uint8_t{15 << 3});
  EXPECT_FALSE(DecodeAmrFile(file));
}

TEST(WavFiles, MonoAt8000IsUsedUnchanged) {
  Clips clips;
  const QString wav = clips.Wav(QStringLiteral("m8.wav"), 8000, 1, 0.5, {"sine", "440"});
  const std::vector<uint8_t> file = ReadBytes(wav);
  const std::optional<VoiceSamples> s = Load(wav);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 4000u);
  EXPECT_EQ(std::memcmp(s->data(), file.data() + 44, 8000), 0);
}

TEST(WavFiles, StereoAt16000TakesTheLeftSampleOfEverySecondFrame) {
  Clips clips;
  // Left 440 Hz, right 1000 Hz: a right or averaged sample would differ.
  const QString wav = clips.Wav(QStringLiteral("s16.wav"), 16000, 2, 1, {"sine", "440", "sine", "1000"});
  const std::vector<uint8_t> file = ReadBytes(wav);
  ASSERT_EQ(file.size(), 44u + 64000u);
  const std::optional<VoiceSamples> s = Load(wav);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 8000u);
  for (size_t i = 0; i < 8000; ++i) {
    // Frame 2i + 1 completes each period; its left sample is its first.
    const size_t at = 44 + (2 * i + 1) * 4;
    ASSERT_EQ((*s)[i], static_cast<int16_t>(file[at] | (file[at + 1] << 8))) << i;
  }
}

TEST(WavFiles, LoudMonoAbove8000AveragesEachPeriodWithoutWrapping) {
  Clips clips;
  // A full-scale square wave: the sum of two samples does not fit 16 bits.
  const QString wav = clips.Wav(QStringLiteral("sq.wav"), 16000, 1, 1, {"square", "50"});
  const std::vector<uint8_t> file = ReadBytes(wav);
  const std::optional<VoiceSamples> s = Load(wav);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 8000u);
  const auto in = [&](size_t frame) {
    return static_cast<int16_t>(file[44 + 2 * frame] | (file[45 + 2 * frame] << 8));
  };
  for (size_t i = 0; i < 8000; ++i) ASSERT_EQ((*s)[i], (in(2 * i) + in(2 * i + 1)) / 2) << i;
  int loud = 0;
  // Most of a square wave sits near its peaks (here about 27 000): summed, they would wrap.
  for (int16_t v : *s) loud += std::abs(v) > 20000;
  EXPECT_GT(loud, 7000);
}

struct LowRateCase {
  int rate;
  int channels;
  friend void PrintTo(const LowRateCase& c, std::ostream* os) { *os << c.rate << " Hz, " << c.channels << " ch"; }
};

class LowRateWavTest : public testing::TestWithParam<LowRateCase> {};

TEST_P(LowRateWavTest, PlaysAtItsOwnSpeed) {
  const LowRateCase c = GetParam();
  Clips clips;
  // A second of 300 Hz on the left (a louder 700 Hz on the right of stereo clips).
  QStringList synth{"sine", "300"};
  if (c.channels == 2)
    synth << "sine"
          << "700";
  const QString wav = clips.Wav(QStringLiteral("low.wav"), c.rate, c.channels, 1, synth);
  const std::optional<VoiceSamples> s = Load(wav);
  ASSERT_TRUE(s);
  // One second of sound is 8000 samples, and 300 Hz crosses zero 600 times in it.
  EXPECT_NEAR(static_cast<double>(s->size()), 8000, 2);
  EXPECT_NEAR(voice_test::ZeroCrossings(*s), 600, 6);
  // And it is the tone sox itself makes at 8000 Hz.
  const QString ref = clips.Wav(QStringLiteral("ref.wav"), 8000, 1, 1, {"sine", "300"});
  const std::optional<VoiceSamples> expected = Load(ref);
  ASSERT_TRUE(expected);
  EXPECT_GT(voice_test::BestCorrelation(*expected, *s, 4), 0.99);
}

INSTANTIATE_TEST_SUITE_P(Rates, LowRateWavTest,
                         testing::Values(LowRateCase{4000, 1}, LowRateCase{4000, 2}, LowRateCase{6000, 1},
                                         LowRateCase{2000, 1}));

// A canonical header with one field changed, and whether the file still reads.
struct HeaderCase {
  const char* what;
  size_t offset;
  std::vector<uint8_t> bytes;
  bool reads;
  friend void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.what; }
};

class WavHeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeaderTest, OnlyTheCanonicalLayoutIsRead) {
  const HeaderCase& c = GetParam();
  Clips clips;
  std::vector<uint8_t> file = ReadBytes(clips.Wav(QStringLiteral("m.wav"), 8000, 1, 0.1, {"sine", "440"}));
  ASSERT_EQ(file.size(), 44u + 1600u);
  std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + static_cast<long>(c.offset));
  EXPECT_EQ(ReadWavFile(file).has_value(), c.reads) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, WavHeaderTest,
    testing::Values(HeaderCase{"as made", 0, {}, true}, HeaderCase{"no RIFF", 0, {'R', 'I', 'F', 'X'}, false},
                    HeaderCase{"no WAVE", 8, {'W', 'A', 'V', 'X'}, false},
                    HeaderCase{"no fmt", 12, {'f', 'm', 'x'}, false},
                    HeaderCase{"byte 15 not looked at", 15, {'!'}, true},
                    HeaderCase{"format chunk of 18", 16, {18, 0, 0, 0}, false},
                    HeaderCase{"float samples (tag 3)", 20, {3, 0}, false}, HeaderCase{"tag 0", 20, {0, 0}, true},
                    HeaderCase{"three channels", 22, {3, 0}, false}, HeaderCase{"no channel", 22, {0, 0}, false},
                    HeaderCase{"rate 0", 24, {0, 0, 0, 0}, false},
                    HeaderCase{"data past the end", 40, {0x41, 0x06, 0, 0}, false},
                    HeaderCase{"data to the end", 40, {0x40, 0x06, 0, 0}, true},
                    HeaderCase{"data length near 4 GiB", 40, {0xFF, 0xFF, 0xFF, 0xFF}, false}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return "case" + std::to_string(info.index); });

TEST(VoiceFiles, MissingEmptyForeignAndOversizedFilesFail) {
  Clips clips;
  EXPECT_FALSE(Load(clips.Path(QStringLiteral("missing.amr"))));
  WriteBytes(clips.Path(QStringLiteral("empty.amr")), {});
  EXPECT_FALSE(Load(clips.Path(QStringLiteral("empty.amr"))));
  WriteBytes(clips.Path(QStringLiteral("text.amr")), {'h', 'e', 'l', 'l', 'o'});
  EXPECT_FALSE(Load(clips.Path(QStringLiteral("text.amr"))));
  EXPECT_FALSE(Load(clips.Path(QString())));  // the folder itself
  // One byte over the bound: refused without being read (the file is sparse).
  const QString big = clips.Amr(QStringLiteral("big.amr"), 1.0);
  ASSERT_TRUE(Load(big));
  ASSERT_TRUE(QFile::resize(big, static_cast<qint64>(kMaxVoiceFileBytes) + 1));
  EXPECT_FALSE(Load(big));
  EXPECT_FALSE(ReadBoundedFile(big.toStdString(), kMaxVoiceFileBytes));
}

}  // namespace
