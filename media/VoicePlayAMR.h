#pragma once
// Plays a voice clip (AMR-NB, or a canonical WAV) through an AudioOutput: a
// feeding thread keeps at most two buffers of 2048 bytes queued on the device.
// An AMR clip's first half second is decoded before Play returns, the rest by
// the feeding thread ahead of the sound, so that a long clip starts at once.

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "AudioOutput.h"
#include "VoiceFile.h"
#include "VoiceFileAmr.h"
#include "VoicePlayBase.h"

namespace dodori {

class CVoicePlayAMR : public CVoicePlayBase {
public:
  static constexpr size_t kBufferBytes = 2048;
  // Messages of the output, as OnWaveOutMessage receives them.
  static constexpr int kBufferDone = 1;

  // Plays through `output` (the machine's default device when none is given).
  explicit CVoicePlayAMR(std::unique_ptr<AudioOutput> output = nullptr);
  ~CVoicePlayAMR() override;
  CVoicePlayAMR(const CVoicePlayAMR&) = delete;
  CVoicePlayAMR& operator=(const CVoicePlayAMR&) = delete;

  bool Open() override;
  bool Close() override;
  bool Play(const char* path, int flag) override;
  bool IsPlaying(const char* path) override;
  bool Stop() override;
  // The output's notice about `buffer`: a finished buffer becomes free again.
  virtual void OnWaveOutMessage(int message, AudioBuffer* buffer);

  // The clip being played (UTF-8), empty before the first.
  std::string CurrentPath() const;

private:
  struct Buffer {
    AudioBuffer header;
    std::array<char, kBufferBytes> samples{};
  };
  // Reads the clip and decodes its beginning; false when it is no clip.
  bool Load(const char* path);
  void FeedLoop();
  // Takes a free buffer and queues the next samples on it; false when neither is free.
  bool QueueNext();

  std::unique_ptr<AudioOutput> output_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_request_{false};
  std::array<Buffer, 2> buffers_;
  // The decoded clip; while decoding_, the feeding thread adds to it.
  VoiceBlock samples_;
  AmrStreamDecoder decoder_;
  std::atomic<bool> decoding_{false};
  // Bytes of samples decoded and bytes already queued; read by IsPlaying on the UI thread.
  std::atomic<size_t> length_{0};
  std::atomic<size_t> position_{0};
  std::string path_;
  std::thread thread_;
};

}  // namespace dodori
