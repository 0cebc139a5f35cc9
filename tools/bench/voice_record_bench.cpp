// The recorder's encoding cost: a minute of voice-like sound fed in 20 ms pieces,
// as a sound device hands them over, through the recording's AMR encoder.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "VoiceClipRecording.h"

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main() {
  constexpr int kRate = dodori::AmrEncoder::kSampleRate, kSeconds = 60;
  // A pitch that wanders, its overtones and some noise: closer to a voice than a single tone.
  std::vector<int16_t> sound(size_t(kRate) * kSeconds);
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0, 300);
  double phase = 0;
  for (size_t i = 0; i < sound.size(); ++i) {
    const double t = double(i) / kRate, hz = 180 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t);
    phase += 2 * std::numbers::pi * hz / kRate;
    const double v = 6000 * std::sin(phase) + 3000 * std::sin(2 * phase) + 1500 * std::sin(3 * phase) + noise(random);
    sound[i] = int16_t(std::clamp(v, -32768.0, 32767.0));
  }
  double best = 1e9;
  size_t bytes = 0;
  for (int run = 0; run < 3; ++run) {
    dodori::VoiceClipRecording recording;
    const double start = CpuSeconds();
    for (size_t at = 0; at < sound.size(); at += 160)
      recording.Feed(std::span<const int16_t>(sound).subspan(at, std::min<size_t>(160, sound.size() - at)));
    const dodori::VoiceClip clip = recording.Finish();
    best = std::min(best, CpuSeconds() - start);
    bytes = clip.amr.size();
  }
  std::printf("encoded %d s of sound into %zu bytes of AMR-NB 12.2 kbit/s\n", kSeconds, bytes);
  std::printf("CPU: %.2f ms per second of sound, %.2f %% of one core (goal <= 5 %%)\n", best * 1000 / kSeconds,
              best * 100 / kSeconds);
  return 0;
}
