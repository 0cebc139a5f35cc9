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

  std::unique_ptr<AudioOutput> m_output;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stopRequest{false};
  std::array<Buffer, 2> m_buffers;
  // The decoded clip; while m_decoding, the feeding thread adds to it.
  VoiceBlock m_samples;
  AmrStreamDecoder m_decoder;
  std::atomic<bool> m_decoding{false};
  // Bytes of samples decoded and bytes already queued; read by IsPlaying on the UI thread.
  std::atomic<size_t> m_length{0};
  std::atomic<size_t> m_position{0};
  std::string m_path;
  std::thread m_thread;
};

}  // namespace dodori
