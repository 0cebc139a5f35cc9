/*
 * Runs a picture or voice call on the session's MediaSender and answers it from that sender's Sent
 * signal. The signal says nothing of which call it belongs to, so a request that comes while the
 * sender is busy or recording is refused at once.
 */
#include "MediaCalls.h"

#include <QTimer>
#include <memory>

#include "CChatDlg.h"
#include "DodoriControl.h"
#include "MediaSender.h"
#include "QtText.h"
#include "ScriptChannel.h"

namespace dodori {

bool IsMediaCall(Method method) { return method == Method::SendPicture || method == Method::RecordVoice; }

void StartMediaCall(DodoriControl& control, const Call& call, std::function<void(const std::string&)> answer) {
  const std::string name = MethodName(call.method);
  MediaSender& media = control.ChatWindow()->Session().Media();
  const auto refuse = [&](const std::string& why) {
    WriteStderrLine("dodori: " + name + " -> 0: " + why);
    answer(name + " -> 0");
  };
  // One at a time: the outcome of another call's upload must not answer this one.
  if (media.Busy() || media.Recording()) return refuse("another picture or voice answer is still being sent");

  // The handler has to disconnect itself, yet its connection exists only once connect returns; the
  // shared pointer is captured first and filled afterwards. If it stayed connected, the next
  // upload would answer this call a second time.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection =
      QObject::connect(&media, &MediaSender::Sent, &media, [connection, name, answer](bool ok, const QString& why) {
        QObject::disconnect(*connection);
        if (!ok) WriteStderrLine("dodori: " + name + " -> 0: " + qt::ToUtf8(why));
        answer(name + (ok ? " -> 1" : " -> 0"));
      });
  if (call.method == Method::SendPicture) {
    media.SendPictureFile(call.text);
    return;
  }
  // The count is the recording time in milliseconds. With the sender as context object, the timer
  // is dropped if the sender goes first.
  if (media.StartVoice()) QTimer::singleShot(call.count, &media, [&media] { media.StopVoice(); });
}

}  // namespace dodori
