// Voice playback benchmark, on a clip of a melody encoded to AMR-NB at start:
//   - decode speed: the whole clip read and decoded, as times real time;
//   - click to first buffer: a click on the clip's row in a chat window until
//     the first buffer of samples is handed to the output, through a recording
//     output and, when this machine has a sound device, through the device.
#include <QApplication>
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioOutputRecording.h"
#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "VoiceFile.h"
#include "VoiceFileEncode.h"
#include "VoicePlayAMR.h"

namespace dodori {

namespace {

using Clock = std::chrono::steady_clock;

// The caller picks the stream: --help prints to stdout and ends with 0, an argument that isn't
// understood prints to stderr and ends with 2.
void Usage(FILE* out) {
  std::fprintf(out,
               "usage: voice_bench [--seconds N] [--runs N]\n"
               "  --seconds N  length of the clip in seconds (default 60)\n"
               "  --runs N     runs of each measurement (default 20)\n");
}

// A few bars of a melody with a little harmony, so the encoder has real work.
VoiceSamples Melody(int seconds) {
  static const double kNotes[] = {261.6, 293.7, 329.6, 349.2, 392.0, 440.0, 493.9, 523.3};
  VoiceSamples s(static_cast<size_t>(seconds) * VoiceFormat::kSampleRate);
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / VoiceFormat::kSampleRate;
    // A note lasts 2000 samples and the eight repeat: sample 1999 is still 261.6 Hz, sample 2000
    // starts 293.7 Hz, and sample 16000 is back at 261.6 Hz.
    const double f = kNotes[(i / 2000) % 8];
    // The two amplitudes add up to at most 12000, well inside the 16-bit range, so the cast cannot
    // overflow.
    s[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * f * t) + 3000 * std::sin(2 * M_PI * f * 1.5 * t));
  }
  return s;
}

// Takes a copy, so sorting leaves the caller's runs in order. With an even count it gives the
// upper of the middle two: of 20 runs, the eleventh smallest. An empty list gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Passes everything to another output and notes when the first buffer went to it.
class TimedOutput : public AudioOutput {
public:
  explicit TimedOutput(std::unique_ptr<AudioOutput> inner) : inner_(std::move(inner)) {}
  bool Open(BufferDone done) override { return inner_->Open(std::move(done)); }
  void Prepare(AudioBuffer* b) override { inner_->Prepare(b); }
  void Unprepare(AudioBuffer* b) override { inner_->Unprepare(b); }
  bool Write(AudioBuffer* b) override {
    bool expected = false;
    // Only the first write after Arm() wins the exchange, so later buffers of the same playback
    // leave the time alone. The time is taken before the buffer is passed on, which keeps the
    // inner output's own work out of the figure.
    if (written_.compare_exchange_strong(expected, true)) first_ = Clock::now();
    return inner_->Write(b);
  }
  void Reset() override { inner_->Reset(); }
  void Close() override { inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }

  // Call before each click. Otherwise the flag from the previous playback is still set, and
  // FirstWrite would return at once with the old time.
  void Arm() { written_ = false; }
  // Waits for the first buffer; false after a second.
  bool FirstWrite(Clock::time_point* at) const {
    // The 1 ms polling does not coarsen the result, since the time comes from Write. This thread
    // runs no Qt events while it sleeps here, so a buffer that waited for one would count as not
    // written.
    for (int i = 0; i < 1000 && !written_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!written_) return false;
    *at = first_;
    return true;
  }

private:
  std::unique_ptr<AudioOutput> inner_;
  std::atomic<bool> written_{false};
  Clock::time_point first_;
};

void BenchDecode(const std::string& path, int seconds, int runs) {
  std::vector<double> ms;
  size_t samples = 0;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    // Reading the file is inside the timed part, together with the decoding.
    const std::optional<VoiceSamples> s = LoadVoiceFile(path);
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
    if (!s) {
      std::fprintf(stderr, "voice_bench: the clip did not decode\n");
      std::exit(1);
    }
    samples = s->size();
  }
  const double median = Median(ms);
  // Clip length over median time: 60 s decoded in 100 ms is 60000 / 100 = 600 x. The goal is only
  // printed; missing it does not change the exit code.
  std::printf("decode %d s clip (%zu samples): median %.1f ms, best %.1f ms = %.0f x real time (goal >= 200 x)\n",
              seconds, samples, median, *std::min_element(ms.begin(), ms.end()), seconds * 1000.0 / median);
}

// Clicks the row `runs` times (a second click stops it again) and times each start.
void BenchClick(const char* label, const Settings& settings, const QString& clip, int seconds, int runs,
                const std::function<std::unique_ptr<AudioOutput>()>& makeOutput) {
  // Not owned: the output belongs to the player made below. It is null until the factory has run,
  // which must happen before the first Arm(). Declared ahead of the window, so the reference the
  // factory holds outlives it.
  TimedOutput* timed = nullptr;
  CChatDlg window(settings, nullptr);
  window.SetVoicePlayers([&] {
    auto out = std::make_unique<TimedOutput>(makeOutput());
    timed = out.get();
    return VoicePlayers{std::make_unique<CVoicePlayAMR>(std::move(out)), std::make_unique<MediaCommandPlayer>()};
  });
  auto item = std::make_shared<MsgItem>();
  item->kind = ItemVoice;
  item->width = seconds * 10;
  item->path = clip;
  const int row = window.ListAll()->AddRow(QStringLiteral("ext"), item);
  window.ListAll()->SetItemHeight(row);
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    timed->Arm();
    // Taken before the row is selected, so the selection counts as part of the click.
    const Clock::time_point click = Clock::now();
    window.ListAll()->SetSelectedRow(row);
    window.OnRowClicked(false, row);
    Clock::time_point first;
    if (!timed->FirstWrite(&first)) {
      std::printf("click to first buffer (%s): no buffer reached the output\n", label);
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(first - click).count());
    // Without this second click the next run's click would stop the clip instead of starting it,
    // and no first buffer would follow.
    window.ListAll()->SetSelectedRow(row);
    window.OnRowClicked(false, row);  // stops it
    QApplication::processEvents();
  }
  // max_element is dereferenced, so at least one run is needed; main refuses --runs below 1.
  std::printf("click to first buffer (%s), %d s clip: median %.1f ms, worst %.1f ms (goal <= 50 ms)\n", label, seconds,
              Median(ms), *std::max_element(ms.begin(), ms.end()));
}

}  // namespace

}  // namespace dodori

int main(int argc, char** argv) {
  using namespace dodori;
  int seconds = 60;
  int runs = 20;
  for (int i = 1; i < argc; ++i) {
    // An option given last, without its value, falls through to the usage error.
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--help")) {
      Usage(stdout);
      return 0;
    } else if (!std::strcmp(argv[i], "--seconds") && hasValue) {
      seconds = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--runs") && hasValue) {
      runs = std::atoi(argv[++i]);
    } else {
      Usage(stderr);
      return 2;
    }
  }
  // Also catches values that are not numbers, which atoi turns into 0.
  if (seconds < 1 || seconds > 3600 || runs < 1 || runs > 10000) {
    std::fprintf(stderr, "voice_bench: --seconds must be 1-3600 and --runs 1-10000\n");
    return 2;
  }
  // Must come before the QApplication, which picks its platform when constructed. A platform the
  // user has named is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  QTemporaryDir dir;
  const QString clip = dir.filePath(QStringLiteral("melody.amr"));
  const std::vector<uint8_t> amr = EncodeAmrFile(Melody(seconds));
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before BenchDecode opens it.
  std::ofstream(clip.toStdString(), std::ios::binary)
      .write(reinterpret_cast<const char*>(amr.data()), static_cast<std::streamsize>(amr.size()));
  std::printf("clip: %d s of melody, %zu bytes of AMR-NB at 12.2 kbit/s\n", seconds, amr.size());
  BenchDecode(clip.toStdString(), seconds, runs);

  Settings settings;
  settings.data_dir = (dir.path() + "/data").toStdString();
  settings.store_url = "http://127.0.0.1:1";
  BenchClick("recording output", settings, clip, seconds, runs,
             [] { return std::make_unique<RecordingAudioOutput>(); });
  if (QMediaDevices::defaultAudioOutput().isNull())
    std::printf("click to first buffer (sound device): no sound device here, not measured\n");
  else BenchClick("sound device", settings, clip, seconds, runs, [] { return MakeDeviceAudioOutput(); });
  return 0;
}
