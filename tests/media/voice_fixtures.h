#pragma once
// Voice clips for tests, made at test time by tools independent of our code:
// AMR-NB by ffmpeg's opencore encoder, WAV by sox, mp3 by ffmpeg; and the
// reference decodes of the same tools to compare against.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace dodori;

namespace voice_test {

// Runs a tool to its end; its error output when it fails.
inline ::testing::AssertionResult Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000)) return ::testing::AssertionFailure() << program.toStdString() << " did not start";
  p.waitForFinished(60000);
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return ::testing::AssertionFailure() << program.toStdString()
                                         << " failed: " << p.readAllStandardError().toStdString();
  return ::testing::AssertionSuccess();
}

inline std::vector<uint8_t> ReadBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = f.readAll();
  return std::vector<uint8_t>(all.begin(), all.end());
}

inline void WriteBytes(const QString& path, const std::vector<uint8_t>& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

inline std::vector<int16_t> ReadSamples(const QString& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Normalised cross-correlation of `b` against `a` at the best lag within ±maxLag samples.
inline double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxLag,
                              int* bestLag = nullptr) {
  double best = 0;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const long j = static_cast<long>(i) + lag;
      if (j < 0 || j >= static_cast<long>(b.size())) continue;
      ab += double(a[i]) * b[size_t(j)];
      aa += double(a[i]) * a[i];
      bb += double(b[size_t(j)]) * b[size_t(j)];
    }
    const double c = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
    if (c > best) {
      best = c;
      if (bestLag) *bestLag = lag;
    }
  }
  return best;
}

// Sign changes of a signal: twice its frequency per second of sound.
inline int ZeroCrossings(const std::vector<int16_t>& s) {
  int n = 0;
  for (size_t i = 1; i < s.size(); ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++n;
  return n;
}

class Clips {
public:
  Clips() { EXPECT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }

  // A tone of `seconds` encoded to AMR-NB at `bitrate` ("12.2k", "4.75k", ...) by ffmpeg.
  QString Amr(const QString& name, double seconds = 2, const QString& bitrate = QStringLiteral("12.2k"), int hz = 440) {
    const QString out = Path(name);
    EXPECT_TRUE(Run(QStringLiteral("ffmpeg"),
                    {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     QStringLiteral("sine=frequency=%1:sample_rate=8000:duration=%2").arg(hz).arg(seconds), "-ac", "1",
                     "-c:a", "libopencore_amrnb", "-b:a", bitrate, out}));
    return out;
  }

  // ffmpeg's decode of a clip through libopencore_amrnb, 16-bit mono at 8000 Hz.
  std::vector<int16_t> FfmpegAmrDecode(const QString& amr) {
    const QString raw = amr + QStringLiteral(".raw");
    EXPECT_TRUE(Run(QStringLiteral("ffmpeg"), {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-c:a",
                                               "libopencore_amrnb", "-i", amr, "-f", "s16le", "-ac", "1", raw}));
    return ReadSamples(raw);
  }

  // A 16-bit WAV made by sox: `synth` are sox's synth arguments after the length.
  QString Wav(const QString& name, int rate, int channels, double seconds, const QStringList& synth) {
    const QString out = Path(name);
    QStringList args{"-n", "-r",    QString::number(rate),   "-c", QString::number(channels), "-b", "16",
                     out,  "synth", QString::number(seconds)};
    EXPECT_TRUE(Run(QStringLiteral("sox"), args + synth));
    return out;
  }

  // An mp3 tone made by ffmpeg.
  QString Mp3(const QString& name, double seconds, int hz) {
    const QString out = Path(name);
    EXPECT_TRUE(Run(QStringLiteral("ffmpeg"),
                    {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2").arg(hz).arg(seconds), "-ac", "1",
                     "-c:a", "libmp3lame", "-b:a", "64k", out}));
    return out;
  }

  // Any clip decoded by ffmpeg to 16-bit mono at 8000 Hz.
  std::vector<int16_t> FfmpegDecode(const QString& clip) {
    const QString raw = clip + QStringLiteral(".8k.raw");
    EXPECT_TRUE(Run(QStringLiteral("ffmpeg"), {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", clip, "-f",
                                               "s16le", "-ac", "1", "-ar", "8000", raw}));
    return ReadSamples(raw);
  }

private:
  QTemporaryDir dir_;
};

}  // namespace voice_test
