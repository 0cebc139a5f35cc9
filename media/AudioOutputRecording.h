#pragma once
// An AudioOutput without a device, for tests and benchmarks: it keeps every
// sample written to it and hands buffers back on a thread of its own, as a
// device would. While held, it takes buffers but hands none back, like a device
// that has not played them yet.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "AudioOutput.h"

namespace dodori {

class RecordingAudioOutput : public AudioOutput {
public:
  using Clock = std::chrono::steady_clock;

  // `opens`: false makes Open fail, as without a sound device.
  explicit RecordingAudioOutput(bool opens = true);
  ~RecordingAudioOutput() override;

  bool Open(BufferDone done) override;
  bool Write(AudioBuffer* buffer) override;
  void Reset() override;
  void Close() override;
  bool IsOpen() const override;

  // Stops (true) or resumes handing buffers back.
  void Hold(bool hold);
  // Every sample taken since the output was made, in order.
  std::vector<int16_t> Samples() const;
  // Waits until at least `bytes` were taken or `timeout` passed; true when they were.
  bool WaitForBytes(size_t bytes, std::chrono::milliseconds timeout) const;
  // Buffers taken and not yet handed back.
  size_t Queued() const;
  // The most buffers that were ever queued at once.
  size_t MostQueued() const;
  int Opens() const;
  // When the first buffer was written, if one was.
  std::optional<Clock::time_point> FirstWrite() const;

private:
  void Run();

  const bool opens_;
  BufferDone done_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<AudioBuffer*> queue_;
  std::vector<char> bytes_;
  size_t most_queued_ = 0;
  int open_count_ = 0;
  bool open_ = false;
  bool hold_ = false;
  bool quit_ = false;
  std::optional<Clock::time_point> first_write_;
  std::thread thread_;
};

}  // namespace dodori
