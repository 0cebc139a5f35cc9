/*
 * Plays one clip at a time by copying decoded samples into two device buffers from a feeding
 * thread. Play closes what came before, opens the output, loads the clip's start and launches
 * FeedLoop, which decodes and queues until the clip runs out or a stop is asked. The output's
 * callback marks buffers free under the lock that QueueNext also takes.
 */
#include "VoicePlayAMR.h"

#include <strings.h>

#include <chrono>
#include <cstring>

namespace dodori {

namespace {
constexpr auto kWaitForBuffer = std::chrono::milliseconds(10);
constexpr int kFree = 1;
constexpr int kQueued = 0;
// Frames decoded before the sound starts, and then at each step of the feeding thread.
constexpr size_t kFirstFrames = 25;  // half a second
// One second of sound: 8000 samples or 16000 bytes, nearly eight device buffers.
constexpr size_t kFramesPerStep = 50;

bool IsAmrFile(const std::vector<uint8_t>& file) {
  return file.size() >= 6 && std::memcmp(file.data(), "#!AMR\n", 6) == 0;
}
}  // namespace

CVoicePlayAMR::CVoicePlayAMR(std::unique_ptr<AudioOutput> output)
    : output_(output ? std::move(output) : MakeDeviceAudioOutput()) {
  for (Buffer& b : buffers_) {
    b.header.data = b.samples.data();
    b.header.user = kFree;
  }
}

CVoicePlayAMR::~CVoicePlayAMR() { Close(); }

bool CVoicePlayAMR::Open() {
  return output_->Open([this](AudioBuffer* buffer) { OnWaveOutMessage(kBufferDone, buffer); });
}

bool CVoicePlayAMR::Close() {
  // The feeding thread ends after its present step (it sleeps at most 10 ms).
  stop_request_ = true;
  // Joined before anything below is released, because the thread uses the output, the samples and
  // the decoder without further checks.
  if (thread_.joinable()) thread_.join();
  running_ = false;
  if (output_->IsOpen()) {
    output_->Reset();
    for (Buffer& b : buffers_)
      if (b.header.prepared) output_->Unprepare(&b.header);
    output_->Close();
  }
  samples_.Clear();
  decoder_.Clear();
  decoding_ = false;
  length_ = 0;
  position_ = 0;
  return true;
}

bool CVoicePlayAMR::Play(const char* path, int /*flag*/) {
  Close();
  if (!path || !Open()) return false;
  if (!Load(path)) {
    Close();
    return false;
  }
  path_ = path;
  position_ = 0;
  running_ = true;
  // Close left this set; unless it is cleared before the thread starts, FeedLoop would end at
  // once.
  stop_request_ = false;
  try {
    thread_ = std::thread([this] { FeedLoop(); });
  } catch (const std::system_error&) {
    running_ = false;
    Close();
    return false;
  }
  return true;
}

bool CVoicePlayAMR::Load(const char* path) {
  std::optional<std::vector<uint8_t>> file = ReadBoundedFile(path, kMaxVoiceFileBytes);
  if (!file || file->empty()) return false;
  if (IsAmrFile(*file)) {
    if (!decoder_.Start(std::move(*file)) || !decoder_.DecodeSome(kFirstFrames, samples_)) return false;
    // A clip of 25 frames or fewer is already complete here, and the thread only queues it.
    decoding_ = !decoder_.Done();
  } else {
    const std::optional<VoiceSamples> wav = ReadWavFile(*file);
    if (!wav) return false;
    int16_t* to = samples_.Append(wav->size());
    // Null counts as failure only when there are samples to store.
    if (!to && !wav->empty()) return false;
    if (to) std::memcpy(to, wav->data(), wav->size() * sizeof(int16_t));
  }
  length_ = samples_.size() * sizeof(int16_t);
  return true;
}

bool CVoicePlayAMR::IsPlaying(const char* path) {
  // The comparison ignores ASCII case, and a null path asks about whichever clip is loaded.
  if (path && strcasecmp(path, path_.c_str()) != 0) return false;
  return position_ < length_ || decoding_;
}

bool CVoicePlayAMR::Stop() { return Close(); }

void CVoicePlayAMR::OnWaveOutMessage(int message, AudioBuffer* buffer) {
  if (message != kBufferDone || !buffer) return;
  std::lock_guard<std::mutex> lock(lock_);
  buffer->user = kFree;
}

std::string CVoicePlayAMR::CurrentPath() const { return path_; }

bool CVoicePlayAMR::QueueNext() {
  std::lock_guard<std::mutex> lock(lock_);
  AudioBuffer* header = nullptr;
  for (Buffer& b : buffers_)
    if (b.header.user == kFree) {
      header = &b.header;
      break;
    }
  if (!header) return false;
  if (header->prepared) output_->Unprepare(header);
  header->user = kQueued;
  const size_t position = position_;
  // The last buffer may be short: 8000 bytes go out as three of 2048 and one of 1856.
  const size_t n = std::min(kBufferBytes, length_ - position);
  std::memcpy(header->data, reinterpret_cast<const char*>(samples_.data()) + position, n);
  header->length = n;
  output_->Prepare(header);
  if (!output_->Write(header)) header->user = kFree;
  // Advances even when Write refused the buffer, so a device that keeps refusing still lets the
  // loop reach the clip's end.
  position_ = position + n;
  return true;
}

void CVoicePlayAMR::FeedLoop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (Buffer& b : buffers_) b.header.user = kFree;
  }
  while (!stop_request_) {
    if (decoding_) {
      // A clip that cannot grow further plays as far as it was decoded.
      const bool grown = decoder_.DecodeSome(kFramesPerStep, samples_);
      // Updated after the samples are in place, since QueueNext copies up to this length.
      length_ = samples_.size() * sizeof(int16_t);
      decoding_ = grown && !decoder_.Done();
    }
    if (position_ >= length_) {
      // Ends once everything is queued, which can be before the sound does; the device stays open
      // until Close.
      if (!decoding_) break;
      continue;
    }
    // While decoding goes on there is always work; otherwise wait for the device.
    if (!QueueNext() && !decoding_) std::this_thread::sleep_for(kWaitForBuffer);
  }
  running_ = false;
}

}  // namespace dodori
