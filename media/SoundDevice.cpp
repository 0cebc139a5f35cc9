#include "SoundDevice.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QString>
#include <cstdio>

namespace dodori {

namespace {

QtMessageHandler g_previous = nullptr;

// Qt's PulseAudio layer says "PulseAudioService: pa_context_connect() failed"
// when no sound server runs, once per process, at its first use.
void DropSoundServerWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("PulseAudioService:"))) return;
  if (g_previous) g_previous(type, context, message);
  else std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

}  // namespace

bool HasSoundDevice() {
  g_previous = qInstallMessageHandler(DropSoundServerWarning);
  const bool any = !QMediaDevices::audioOutputs().isEmpty();
  qInstallMessageHandler(g_previous);
  g_previous = nullptr;
  return any;
}

}  // namespace dodori
