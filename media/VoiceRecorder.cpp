#include "VoiceRecorder.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <algorithm>
#include <span>

namespace dodori {

VoiceRecorder::VoiceRecorder(QObject* parent) : QObject(parent) {
  poll_.setInterval(50);
  connect(&poll_, &QTimer::timeout, this, &VoiceRecorder::ReadSamples);
}

VoiceRecorder::~VoiceRecorder() { Close(); }

bool VoiceRecorder::Refuse(const QString& why) {
  error_ = why;
  Close();
  return false;
}

bool VoiceRecorder::Start() { return StartFrom(QMediaDevices::defaultAudioInput()); }

bool VoiceRecorder::StartFrom(const QAudioDevice& microphone) {
  if (source_) {
    error_ = QStringLiteral("正在录音");
    return false;
  }
  error_.clear();
  // A source the sound server no longer has makes Qt's start wait for it forever.
  const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
  const bool listed = std::any_of(inputs.begin(), inputs.end(), [&](const QAudioDevice& d) { return d == microphone; });
  if (microphone.isNull() || !listed) return Refuse(QStringLiteral("没有找到麦克风，无法录音"));
  QAudioFormat format;
  format.setSampleRate(AmrEncoder::kSampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!microphone.isFormatSupported(format)) return Refuse(QStringLiteral("麦克风不支持录音，无法录音"));
  clip_ = std::make_unique<VoiceClipRecording>();
  odd_.clear();
  reported_tenths_ = 0;
  source_ = std::make_unique<QAudioSource>(microphone, format);
  connect(source_.get(), &QAudioSource::stateChanged, this, &VoiceRecorder::OnStateChanged);
  input_ = source_->start();
  if (!input_ || source_->error() != QAudio::NoError) return Refuse(QStringLiteral("麦克风无法使用，无法录音"));
  connect(input_, &QIODevice::readyRead, this, &VoiceRecorder::ReadSamples);
  poll_.start();
  return true;
}

void VoiceRecorder::ReadSamples() {
  if (Drain()) Stop();
}

bool VoiceRecorder::Drain() {
  if (!input_) return false;
  QByteArray bytes = odd_ + input_->readAll();
  odd_ = bytes.size() % 2 ? bytes.right(1) : QByteArray();
  const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData());
  const bool room = clip_->Feed(std::span<const int16_t>(samples, size_t(bytes.size() / 2)));
  if (const int tenths = clip_->ElapsedTenths(); tenths != reported_tenths_) {
    reported_tenths_ = tenths;
    emit ElapsedChanged(tenths);
  }
  return !room;
}

void VoiceRecorder::OnStateChanged() {
  // A microphone unplugged or taken away mid-answer ends it with a reason, not a clip cut short unnoticed.
  if (!source_ || source_->state() != QAudio::StoppedState || source_->error() == QAudio::NoError) return;
  Close();
  VoiceClip failed;
  failed.error = error_ = QStringLiteral("麦克风已断开，录音中止");
  emit Finished(failed);
}

void VoiceRecorder::Stop() {
  if (!source_) return;
  Drain();  // what the source has already
  Close();
  const VoiceClip clip = clip_->Finish();
  emit Finished(clip);
}

void VoiceRecorder::Cancel() {
  Close();
  clip_.reset();
}

void VoiceRecorder::Close() {
  poll_.stop();
  if (!source_) return;
  // Taken out first: stopping the source signals its state, which must find no recording.
  std::unique_ptr<QAudioSource> source = std::move(source_);
  if (input_) input_->disconnect(this);
  input_ = nullptr;
  source->disconnect(this);
  source->stop();
  // Later: this can run inside the source's own signal, or its input's.
  source.release()->deleteLater();
}

}  // namespace dodori
