#pragma once
// AudioOutput over Qt Multimedia's QAudioSink. The sink lives on a thread of
// its own, which copies queued buffers into it as it has room and hands each
// buffer back once all its samples are in the sink, so a busy UI thread never
// starves the sound.

#include <QObject>
#include <deque>
#include <memory>
#include <mutex>

#include "AudioOutput.h"

class QThread;

namespace dodori {

class DeviceAudioOutput : public AudioOutput {
public:
  DeviceAudioOutput();
  ~DeviceAudioOutput() override;
  DeviceAudioOutput(const DeviceAudioOutput&) = delete;
  DeviceAudioOutput& operator=(const DeviceAudioOutput&) = delete;

  bool Open(BufferDone done) override;
  bool Write(AudioBuffer* buffer) override;
  void Reset() override;
  void Close() override;
  bool IsOpen() const override;

  // Moves queued samples into the sink while it has room; on the device thread.
  void Feed();

private:
  struct Queued {
    AudioBuffer* buffer;
    size_t offset;  // bytes already in the sink
  };
  class Pump;

  std::unique_ptr<QThread> thread_;
  Pump* pump_ = nullptr;  // lives on thread_, deleted when it finishes
  BufferDone done_;
  std::mutex mutex_;  // guards queue_
  std::deque<Queued> queue_;
};

}  // namespace dodori
