#pragma once
// The sound device a voice player writes to: opened once for the fixed voice
// format, fed with buffers it hands back one by one through the done callback
// when it has taken their samples. The callback runs on a thread of the output's
// own; it must only take a short lock and mark the buffer free.

#include <cstddef>
#include <functional>
#include <memory>

namespace dodori {

// One buffer of samples queued on a device (the counterpart of a device buffer header).
struct AudioBuffer {
  char* data = nullptr;
  size_t length = 0;  // bytes of samples in `data`
  bool prepared = false;
  int user = 0;  // the player's own mark; the output never touches it
};

// Voice output format: PCM, one channel, 8000 samples per second, 16 bits.
struct VoiceFormat {
  static constexpr int kSampleRate = 8000;
  static constexpr int kChannels = 1;
  static constexpr int kBytesPerSample = 2;
  static constexpr int kBytesPerSecond = kSampleRate * kChannels * kBytesPerSample;
};

class AudioOutput {
public:
  using BufferDone = std::function<void(AudioBuffer*)>;

  virtual ~AudioOutput() = default;
  // Opens the default device in VoiceFormat; `done` is called once for every
  // written buffer, on the output's thread. False when there is no device.
  virtual bool Open(BufferDone done) = 0;
  // Marks a buffer ready to be written; Unprepare before its memory is reused.
  virtual void Prepare(AudioBuffer* buffer) { buffer->prepared = true; }
  virtual void Unprepare(AudioBuffer* buffer) { buffer->prepared = false; }
  // Queues a prepared buffer after those already queued; false when the output is closed.
  virtual bool Write(AudioBuffer* buffer) = 0;
  // Silences the device at once and hands every queued buffer back through `done`.
  virtual void Reset() = 0;
  // Resets and closes; no callback comes after Close returns.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
};

// The machine's default output through Qt Multimedia.
std::unique_ptr<AudioOutput> MakeDeviceAudioOutput();

}  // namespace dodori
