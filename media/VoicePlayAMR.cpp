/*
 * Plays one clip at a time by feeding its samples to the output through two reused buffers. Play
 * closes what came before, opens the output, loads the clip's beginning and starts the feeding
 * thread, which alternates between decoding and queueing. The samples and the decoder belong to
 * the calling thread until that thread starts and again once Close has joined it. Buffer states
 * are shared with the output's callback and change under m_lock.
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
// Fifty frames are one second of sound, while a buffer holds 0.128 seconds, so decoding runs well
// ahead of playback.
constexpr size_t kFramesPerStep = 50;

bool IsAmrFile(const std::vector<uint8_t>& file) {
  return file.size() >= 6 && std::memcmp(file.data(), "#!AMR\n", 6) == 0;
}
}  // namespace

CVoicePlayAMR::CVoicePlayAMR(std::unique_ptr<AudioOutput> output)
    : m_output(output ? std::move(output) : MakeDeviceAudioOutput()) {
  for (Buffer& b : m_buffers) {
    // The header points into this same object, so the player must stay where it is; copying is
    // deleted.
    b.header.data = b.samples.data();
    b.header.user = kFree;
  }
}

// A std::thread destroyed while joinable ends the program, so Close has to join it first.
CVoicePlayAMR::~CVoicePlayAMR() { Close(); }

bool CVoicePlayAMR::Open() {
  return m_output->Open([this](AudioBuffer* buffer) { OnWaveOutMessage(kBufferDone, buffer); });
}

bool CVoicePlayAMR::Close() {
  // The feeding thread ends after its present step (it sleeps at most 10 ms).
  m_stopRequest = true;
  // The join comes before everything below: the feeding thread uses the output, the samples and
  // the decoder without a lock against this function.
  if (m_thread.joinable()) m_thread.join();
  m_running = false;
  if (m_output->IsOpen()) {
    m_output->Reset();
    for (Buffer& b : m_buffers)
      if (b.header.prepared) m_output->Unprepare(&b.header);
    m_output->Close();
  }
  m_samples.Clear();
  m_decoder.Clear();
  m_decoding = false;
  m_length = 0;
  m_position = 0;
  return true;
}

bool CVoicePlayAMR::Play(const char* path, int /*flag*/) {
  // The previous clip ends even when the new one then fails to load.
  Close();
  if (!path || !Open()) return false;
  if (!Load(path)) {
    Close();
    return false;
  }
  m_path = path;
  m_position = 0;
  m_running = true;
  // Close left this set; it must be cleared before the thread starts, or the loop would end at
  // once.
  m_stopRequest = false;
  try {
    m_thread = std::thread([this] { FeedLoop(); });
  } catch (const std::system_error&) {
    m_running = false;
    Close();
    return false;
  }
  return true;
}

bool CVoicePlayAMR::Load(const char* path) {
  std::optional<std::vector<uint8_t>> file = ReadBoundedFile(path, kMaxVoiceFileBytes);
  if (!file || file->empty()) return false;
  if (IsAmrFile(*file)) {
    if (!m_decoder.Start(std::move(*file)) || !m_decoder.DecodeSome(kFirstFrames, m_samples)) return false;
    // The first 25 frames give 8000 bytes, nearly four buffers; a clip no longer than that is
    // already complete here.
    m_decoding = !m_decoder.Done();
  } else {
    const std::optional<VoiceSamples> wav = ReadWavFile(*file);
    if (!wav) return false;
    int16_t* to = m_samples.Append(wav->size());
    // Append(0) on a block without memory gives null, so a WAV without samples is not taken for a
    // failure.
    if (!to && !wav->empty()) return false;
    if (to) std::memcpy(to, wav->data(), wav->size() * sizeof(int16_t));
  }
  m_length = m_samples.size() * sizeof(int16_t);
  return true;
}

bool CVoicePlayAMR::IsPlaying(const char* path) {
  // Paths are compared without regard to ASCII case; a null path asks about whichever clip is
  // loaded.
  if (path && strcasecmp(path, m_path.c_str()) != 0) return false;
  return m_position < m_length || m_decoding;
}

bool CVoicePlayAMR::Stop() { return Close(); }

void CVoicePlayAMR::OnWaveOutMessage(int message, AudioBuffer* buffer) {
  if (message != kBufferDone || !buffer) return;
  std::lock_guard<std::mutex> lock(m_lock);
  buffer->user = kFree;
}

std::string CVoicePlayAMR::CurrentPath() const { return m_path; }

// Expects m_position to be below m_length, as FeedLoop makes sure; both are in bytes.
bool CVoicePlayAMR::QueueNext() {
  std::lock_guard<std::mutex> lock(m_lock);
  AudioBuffer* header = nullptr;
  for (Buffer& b : m_buffers)
    if (b.header.user == kFree) {
      header = &b.header;
      break;
    }
  if (!header) return false;
  if (header->prepared) m_output->Unprepare(header);
  header->user = kQueued;
  const size_t position = m_position;
  // A clip of 5000 bytes goes out as 2048, 2048 and 904.
  const size_t n = std::min(kBufferBytes, m_length - position);
  std::memcpy(header->data, reinterpret_cast<const char*>(m_samples.data()) + position, n);
  header->length = n;
  m_output->Prepare(header);
  // A buffer that was not accepted is freed here, and the position still advances, so the loop
  // reaches the clip's end.
  if (!m_output->Write(header)) header->user = kFree;
  m_position = position + n;
  return true;
}

void CVoicePlayAMR::FeedLoop() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (Buffer& b : m_buffers) b.header.user = kFree;
  }
  while (!m_stopRequest) {
    if (m_decoding) {
      // A clip that cannot grow further plays as far as it was decoded.
      const bool grown = m_decoder.DecodeSome(kFramesPerStep, m_samples);
      // Published only after the samples are written, since QueueNext reads up to this length.
      m_length = m_samples.size() * sizeof(int16_t);
      m_decoding = grown && !m_decoder.Done();
    }
    if (m_position >= m_length) {
      // Having queued everything ends the loop only once decoding is over; until then the next
      // round decodes more.
      if (!m_decoding) break;
      continue;
    }
    // While decoding goes on there is always work; otherwise wait for the device.
    if (!QueueNext() && !m_decoding) std::this_thread::sleep_for(kWaitForBuffer);
  }
  m_running = false;
}

}  // namespace dodori
