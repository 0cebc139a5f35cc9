// A pupil's picture and voice answer end to end on loopback: the servers in
// this process, the pupil's chat window and the anchor's, each a real CChatDlg
// on its own connection, the sessions' own 100 ms drains.
//   - picture: a 12-megapixel photo (4000 x 3000 JPEG) sent as "发图" sends a
//     chosen file, until its thumbnail is painted in the anchor's list (the
//     file fetched from the store and the row drawn);
//   - voice: a 10 s answer recorded from a private sound server's 1 kHz sine
//     source, from the button's release until the room has the announce, and
//     until the anchor's list shows the clip.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "LocalServers.h"
#include "MediaSender.h"
#include "PhotoFixture.h"
#include "Settings.h"
#include "SoundServer.h"

namespace dodori {

namespace {

namespace srv = servers;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the event loop until `done`; false after `ms`.
bool RunUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  return true;
}

struct Class {
  srv::LocalServers servers;
  Settings settings;
  std::unique_ptr<CChatDlg> pupil;
  std::unique_ptr<CChatDlg> anchor;
};

bool Join(Class& c, CChatDlg& w, uint32_t userid, uint32_t role, const QString& nick) {
  w.SetSvrInfo(QStringLiteral("127.0.0.1"), c.servers.centre_port(), srv::kDemoRoomId, 100);
  w.SetUserInfo(userid, 0, role, nick);
  w.show();
  return w.Connect() == 0 && RunUntil([&w] { return w.Session().InRoom(); }, 10000);
}

// The anchor allows what the demo room forbids.
bool Allow(Class& c, int box, RoomSwitch which) {
  if (!c.pupil->State().Switch(which)) return true;
  static_cast<QCheckBox*>(c.anchor->Control(box))->click();
  return RunUntil([&c, which] { return !c.pupil->State().Switch(which); }, 5000);
}

MsgItemPtr LastItem(const CChatDlg& w) {
  const CListBoxEx* list = w.ListAll();
  return list->Count() ? list->RowItem(list->Count() - 1) : nullptr;
}

void BenchPicture(Class& c, const QString& dir) {
  const QString photo = dir + QStringLiteral("/photo.jpg");
  if (!bench::WritePhoto(photo, 4000, 3000, 92)) return;
  std::vector<double> times, announced;
  for (int run = 0; run < 5; ++run) {
    const int before = c.anchor->ListAll()->Count();
    bool sent = false;
    QElapsedTimer timer;
    auto connection = QObject::connect(&c.pupil->Session().Media(), &MediaSender::Sent, [&](bool ok, const QString&) {
      sent = ok;
      announced.push_back(double(timer.nsecsElapsed()) / 1e6);
    });
    timer.start();
    c.pupil->SendPictureFile(photo);
    // Painted: the row's file is here and the list draws its thumbnail.
    const bool shown = RunUntil(
        [&] {
          const MsgItemPtr item = LastItem(*c.anchor);
          if (c.anchor->ListAll()->Count() <= before || !item || item->kind != ItemPicture || item->fetching)
            return false;
          c.anchor->ListAll()->viewport()->repaint();
          return c.anchor->ListAll()->PictureProblemAt(c.anchor->ListAll()->Count() - 1) == PictureProblem::kNone;
        },
        15000);
    times.push_back(double(timer.nsecsElapsed()) / 1e6);
    QObject::disconnect(connection);
    if (!sent || !shown) {
      std::printf("picture: run %d failed (sent %d, shown %d)\n", run, sent, shown);
      return;
    }
  }
  std::printf(
      "picture 4000x3000 JPEG: announced after median %.0f ms; thumbnail painted in the anchor's window "
      "after median %.0f ms, slowest %.0f ms (goal <= 1500 ms)\n",
      Median(announced), Median(times), *std::max_element(times.begin(), times.end()));
}

void BenchVoice(Class& c) {
  std::vector<double> announce, shown;
  for (int run = 0; run < 3; ++run) {
    const int before = c.anchor->ListAll()->Count();
    MediaSender& media = c.pupil->Session().Media();
    if (!media.StartVoice()) {
      std::printf("voice: the recording did not start\n");
      return;
    }
    RunUntil([] { return false; }, 10000);  // the pupil speaks for ten seconds
    bool sent = false;
    QElapsedTimer timer;
    auto connection = QObject::connect(&media, &MediaSender::Sent, [&](bool ok, const QString& why) {
      sent = ok;
      if (!ok) std::printf("voice: %s\n", why.toStdString().c_str());
      announce.push_back(double(timer.nsecsElapsed()) / 1e6);
    });
    timer.start();
    media.StopVoice();  // the release
    const bool arrived = RunUntil(
        [&] {
          const MsgItemPtr item = LastItem(*c.anchor);
          return sent && c.anchor->ListAll()->Count() > before && item && item->kind == ItemVoice;
        },
        10000);
    shown.push_back(double(timer.nsecsElapsed()) / 1e6);
    QObject::disconnect(connection);
    if (!arrived) {
      std::printf("voice: run %d failed\n", run);
      return;
    }
    std::printf("voice run %d: %.1f s clip\n", run, LastItem(*c.anchor)->width / 10.0);
  }
  std::printf(
      "voice 10 s answer: release to announce median %.0f ms, slowest %.0f ms (goal <= 300 ms); "
      "shown in the anchor's list after median %.0f ms\n",
      Median(announce), *std::max_element(announce.begin(), announce.end()), Median(shown));
}

}  // namespace

}  // namespace dodori

int main(int argc, char** argv) {
  using namespace dodori;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The microphone: a sound server of our own whose default source is a sine.
  test::SoundServer sound;
  std::string why;
  const bool microphone = sound.Start(&why) && sound.AddSineMicrophone(&why);
  if (microphone) qputenv("PULSE_SERVER", sound.Address().toUtf8());
  QApplication app(argc, argv);
  QTemporaryDir dir;
  Class c;
  srv::ServerOptions options = srv::LocalDefaults();
  options.log = [](const std::string&) {};
  std::string error;
  if (!c.servers.Start(options, &error)) {
    std::fprintf(stderr, "pupil_media_bench: %s\n", error.c_str());
    return 1;
  }
  c.settings.centre_password = srv::kLocalCentrePassword;
  c.settings.store_url = "http://127.0.0.1:" + std::to_string(c.servers.store_port());
  c.settings.store_upload_key = c.servers.store_upload_key();
  c.settings.data_dir = (dir.path() + "/anchor").toStdString();
  c.anchor = std::make_unique<CChatDlg>(c.settings, nullptr);
  c.settings.data_dir = (dir.path() + "/pupil").toStdString();
  c.pupil = std::make_unique<CChatDlg>(c.settings, nullptr);
  if (!Join(c, *c.anchor, srv::kDemoAnchor, 1, QStringLiteral("王老师")) ||
      !Join(c, *c.pupil, 2, 0, QStringLiteral("小明")) ||
      !Allow(c, ChatId::kForbidPicture, RoomSwitch::kForbidPicture) ||
      !Allow(c, ChatId::kForbidAudio, RoomSwitch::kForbidAudio)) {
    std::fprintf(stderr, "pupil_media_bench: the class did not start\n");
    return 1;
  }
  BenchPicture(c, dir.path());
  if (microphone) BenchVoice(c);
  else std::printf("voice: no sound server (%s)\n", why.c_str());
  c.pupil.reset();
  c.anchor.reset();
  c.servers.Stop();
  return 0;
}
