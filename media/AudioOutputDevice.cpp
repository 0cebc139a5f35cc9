#include "AudioOutputDevice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <vector>

namespace dodori {

namespace {
// Room for the two voice buffers a player queues at most.
constexpr int kSinkBufferBytes = 2 * 2048;
// The sink frees room while it plays; look again this often.
constexpr int kFeedIntervalMs = 5;
}  // namespace

// The sink and its feeding timer; created, used and deleted on the device thread.
class DeviceAudioOutput::Pump : public QObject {
public:
  Pump(DeviceAudioOutput& owner, const QAudioDevice& device) : owner_(owner), device_(device) {}

  bool Start() {
    QAudioFormat format;
    format.setSampleRate(VoiceFormat::kSampleRate);
    format.setChannelCount(VoiceFormat::kChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device_.isFormatSupported(format)) return false;
    sink_ = new QAudioSink(device_, format, this);
    sink_->setBufferSize(kSinkBufferBytes);
    timer_ = new QTimer(this);
    timer_->setInterval(kFeedIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] { owner_.Feed(); });
    timer_->start();
    return Restart();
  }

  // Silences the sink at once: what it holds is dropped, not played out.
  void Silence() {
    if (!sink_) return;
    sink_->reset();
    sink_->stop();
    io_ = nullptr;
  }

  // Room in the sink in bytes, starting it again after a Silence.
  qint64 Room() {
    if (!io_ && !Restart()) return 0;
    return sink_->bytesFree();
  }

  qint64 Push(const char* data, qint64 length) { return io_ ? io_->write(data, length) : -1; }

private:
  bool Restart() {
    io_ = sink_->start();
    return io_ != nullptr && sink_->error() == QAudio::NoError;
  }

  DeviceAudioOutput& owner_;
  QAudioDevice device_;
  QAudioSink* sink_ = nullptr;
  QIODevice* io_ = nullptr;  // the sink's push device while started
  QTimer* timer_ = nullptr;
};

std::unique_ptr<AudioOutput> MakeDeviceAudioOutput() { return std::make_unique<DeviceAudioOutput>(); }

DeviceAudioOutput::DeviceAudioOutput() = default;

DeviceAudioOutput::~DeviceAudioOutput() { Close(); }

bool DeviceAudioOutput::IsOpen() const { return thread_ != nullptr; }

bool DeviceAudioOutput::Open(BufferDone done) {
  Close();
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return false;
  done_ = std::move(done);
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("voice output"));
  pump_ = new Pump(*this, device);
  pump_->moveToThread(thread_.get());
  QObject::connect(thread_.get(), &QThread::finished, pump_, &QObject::deleteLater);
  thread_->start();
  bool started = false;
  QMetaObject::invokeMethod(
      pump_, [this, &started] { started = pump_->Start(); }, Qt::BlockingQueuedConnection);
  if (!started) {
    Close();
    return false;
  }
  return true;
}

bool DeviceAudioOutput::Write(AudioBuffer* buffer) {
  if (!thread_ || !buffer || !buffer->prepared) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({buffer, 0});
  }
  // At once rather than at the next tick: the first buffer of a clip is its start.
  QMetaObject::invokeMethod(
      pump_, [this] { Feed(); }, Qt::QueuedConnection);
  return true;
}

void DeviceAudioOutput::Feed() {
  std::vector<AudioBuffer*> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!queue_.empty()) {
      Queued& q = queue_.front();
      const qint64 room = pump_->Room();
      const qint64 left = static_cast<qint64>(q.buffer->length - q.offset);
      if (left > 0 && room <= 0) break;
      const qint64 taken = left > 0 ? pump_->Push(q.buffer->data + q.offset, std::min(room, left)) : 0;
      if (taken < 0) break;
      q.offset += static_cast<size_t>(taken);
      if (q.offset < q.buffer->length) break;
      finished.push_back(q.buffer);
      queue_.pop_front();
    }
  }
  // Outside our lock: the callback takes the player's, which the player holds while it writes.
  for (AudioBuffer* buffer : finished) done_(buffer);
}

void DeviceAudioOutput::Reset() {
  if (!thread_) return;
  std::deque<Queued> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(queue_);
  }
  QMetaObject::invokeMethod(
      pump_, [this] { pump_->Silence(); }, Qt::BlockingQueuedConnection);
  for (const Queued& q : dropped) done_(q.buffer);
}

void DeviceAudioOutput::Close() {
  if (!thread_) return;
  Reset();
  thread_->quit();
  thread_->wait();
  thread_.reset();  // the pump went with the thread's last events
  pump_ = nullptr;
  done_ = nullptr;
}

}  // namespace dodori
