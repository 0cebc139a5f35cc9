/*
 * Plays the part of a sound device without sound: Write records the bytes, and a thread hands each
 * buffer back as soon as it can, not at playing speed. One mutex guards the shared state, and
 * changed_ wakes both that thread and callers of WaitForBytes. The recording is kept across Close
 * and Open.
 */
#include "AudioOutputRecording.h"

#include <cstring>

namespace dodori {

RecordingAudioOutput::RecordingAudioOutput(bool opens) : opens_(opens) {}

RecordingAudioOutput::~RecordingAudioOutput() { Close(); }

bool RecordingAudioOutput::Open(BufferDone done) {
  Close();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!opens_) return false;
  done_ = std::move(done);
  open_ = true;
  quit_ = false;
  ++open_count_;
  thread_ = std::thread([this] { Run(); });
  return true;
}

bool RecordingAudioOutput::Write(AudioBuffer* buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || !buffer || !buffer->prepared) return false;
  if (!first_write_) first_write_ = Clock::now();
  // Copied at once, so the recording does not depend on the buffer after it is handed back.
  bytes_.insert(bytes_.end(), buffer->data, buffer->data + buffer->length);
  queue_.push_back(buffer);
  most_queued_ = std::max(most_queued_, queue_.size());
  changed_.notify_all();
  return true;
}

void RecordingAudioOutput::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Quitting wins over a hold, so Close can end the thread while buffers are held.
    changed_.wait(lock, [this] { return quit_ || (!hold_ && !queue_.empty()); });
    if (quit_) return;
    AudioBuffer* buffer = queue_.front();
    queue_.pop_front();
    changed_.notify_all();
    // Outside the lock, as a device's callback thread would call.
    lock.unlock();
    done_(buffer);
    lock.lock();
  }
}

// Works during a hold too. A buffer the thread has already taken is no longer in queue_, so it is
// not handed back twice.
void RecordingAudioOutput::Reset() {
  std::deque<AudioBuffer*> dropped;
  BufferDone done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return;
    dropped.swap(queue_);
    // Copied under the lock so that the calls below can run without it.
    done = done_;
    changed_.notify_all();
  }
  for (AudioBuffer* buffer : dropped) done(buffer);
}

// Must not be called from the done callback, where the thread would join itself.
void RecordingAudioOutput::Close() {
  Reset();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return;
    quit_ = true;
    open_ = false;
    changed_.notify_all();
  }
  // Joined with the mutex released, since Run needs it to see quit_; done_ is cleared only once
  // the thread can no longer call it.
  thread_.join();
  done_ = nullptr;
}

bool RecordingAudioOutput::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

void RecordingAudioOutput::Hold(bool hold) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_ = hold;
  changed_.notify_all();
}

std::vector<int16_t> RecordingAudioOutput::Samples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // An odd last byte is left out: 5 bytes give 2 samples.
  std::vector<int16_t> samples(bytes_.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes_.data(), samples.size() * 2);  // memcpy takes no null
  return samples;
}

// Counts bytes as written, not as handed back, so it can succeed during a hold; false means the
// timeout passed first.
bool RecordingAudioOutput::WaitForBytes(size_t bytes, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return bytes_.size() >= bytes; });
}

size_t RecordingAudioOutput::Queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

size_t RecordingAudioOutput::MostQueued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return most_queued_;
}

int RecordingAudioOutput::Opens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_count_;
}

std::optional<RecordingAudioOutput::Clock::time_point> RecordingAudioOutput::FirstWrite() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return first_write_;
}

}  // namespace dodori
