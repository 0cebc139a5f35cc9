#pragma once
// Plays a voice clip (AMR-NB, or a canonical WAV) through an AudioOutput: the
// whole clip is decoded first, then a feeding thread keeps at most two buffers
// of 2048 bytes queued on the device.

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "AudioOutput.h"
#include "VoiceFile.h"
#include "VoicePlayBase.h"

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
  void FeedLoop();
  // Takes a free buffer and queues the next samples on it; false when neither is free.
  bool QueueNext();

  std::unique_ptr<AudioOutput> m_output;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stopRequest{false};
  std::array<Buffer, 2> m_buffers;
  VoiceSamples m_samples;
  // Bytes of samples and bytes already queued; read by IsPlaying on the UI thread.
  std::atomic<size_t> m_length{0};
  std::atomic<size_t> m_position{0};
  std::string m_path;
  std::thread m_thread;
};
