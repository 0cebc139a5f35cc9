// The pupil's answer card: from the anchor's "practise" payload handed to the
// session to the card painted, the kind read from the reference statistics
// service over loopback (goal: at most 100 ms, median of 20). Each run is a
// new question, so each reads its kind anew and replaces the card before it.
// Two figures: the card first painted (still reading its question), and the
// card painted with its options.
//
//   card_bench [RUNS]     (default 20; run under xvfb-run, or with QT_QPA_PLATFORM=offscreen)
#include <curl/curl.h>

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "CChatDlg.h"
#include "ClassroomTools.h"
#include "ExtPayload.h"
#include "FakeChatLink.h"
#include "LocalServers.h"
#include "PupilCardTools.h"
#include "StatReplies.h"

namespace dodori {

namespace {

namespace srv = dodori::servers;
using Steady = std::chrono::steady_clock;

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool Spin(const std::function<bool()>& done) {
  const auto deadline = Steady::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Steady::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

// Collects one reply's body.
struct Inbox : QObject {
  bool event(QEvent* e) override {
    if (e->type() == StatReplyEvent::EventType()) body += static_cast<StatReplyEvent*>(e)->Chunk().toStdString();
    else if (e->type() == StatTransferEndEvent::EventType()) ended = true;
    else return QObject::event(e);
    return true;
  }
  std::string body;
  bool ended = false;
};

// Questions of the four default kinds in turn, as the anchor's card creates them
// (no access key: the service reads any class's question to anyone).
std::vector<int32_t> CreateQuestions(const std::string& url, int n) {
  StatClient client(url);
  std::vector<int32_t> ids;
  const int32_t subTypes[] = {11, 23, 32, 41};
  for (int i = 0; i < n; ++i) {
    Inbox inbox;
    // The service lets one broadcast create five at once: the runs spread over several.
    const auto live = static_cast<int32_t>(srv::kDemoRoomId) + i / 5;
    client.RequestCreateQst(&inbox, live, static_cast<int32_t>(srv::kDemoAnchor), subTypes[i % 4]);
    if (!Spin([&] { return inbox.ended; })) return {};
    if (const auto id = ReadCreateQstReply(inbox.body)) ids.push_back(*id);
  }
  return ids;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Print(const char* what, const std::vector<double>& v) {
  std::printf("%-44s median %7.2f ms   min %7.2f   max %7.2f   (%zu runs)\n", what, Median(v),
              *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
}

int Run(int runs) {
  curl_global_init(CURL_GLOBAL_ALL);
  QTemporaryDir dir;
  srv::ServerOptions options = srv::LocalDefaults();
  options.log = [](const std::string&) {};
  options.run_store = false;
  srv::LocalServers servers;
  std::string error;
  if (!servers.Start(options, &error)) {
    std::fprintf(stderr, "card_bench: cannot start the servers: %s\n", error.c_str());
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(servers.stat_port());
  const std::vector<int32_t> ids = CreateQuestions(url, runs);
  if (static_cast<int>(ids.size()) != runs) {
    std::fprintf(stderr, "card_bench: the service created %zu of %d questions\n", ids.size(), runs);
    return 1;
  }

  Settings settings;
  settings.data_dir = (dir.path() + "/data").toStdString();
  auto room = std::make_shared<test::FakeChatLink::State>();
  CChatDlg window(settings, nullptr, nullptr, std::make_unique<test::FakeChatLink>(room));
  InstallClassroom(window, url);
  window.SetSvrInfo(QStringLiteral("127.0.0.1"), 9, srv::kDemoRoomId, 100);
  window.SetUserInfo(2001, 0, 0, QStringLiteral("林同学"));
  window.Connect();
  window.Session().OnStartTimer();
  room->Enter();
  window.show();
  PupilCardTools& pupil = static_cast<ClassroomTools*>(window.Classroom())->Pupil();

  std::vector<double> shown, filled;
  for (int32_t id : ids) {
    const std::string practise = ExtPayloadWriter("practise").AddInt("ID", id).AddInt("Working", 1).Text();
    const auto t0 = Steady::now();
    window.Session().HandleExtPayload(srv::kDemoAnchor, "王老师", practise, 1);
    PupilCardDialog* d = pupil.Dialog();
    if (!d) {
      std::fprintf(stderr, "card_bench: no card opened\n");
      return 1;
    }
    d->repaint();
    const auto t1 = Steady::now();
    if (!Spin([&] { return pupil.Card().State() == PupilCard::Phase::kOpen; })) {
      std::fprintf(stderr, "card_bench: the card of question %d never opened\n", id);
      return 1;
    }
    d->repaint();
    const auto t2 = Steady::now();
    shown.push_back(Ms(t1 - t0));
    filled.push_back(Ms(t2 - t0));
    if (!pupil.Card().Question().known) std::fprintf(stderr, "card_bench: question %d fell back\n", id);
  }
  Print("practise -> card painted (reading)", shown);
  Print("practise -> card painted with its options", filled);
  std::printf("goal: card with its options painted in at most 100 ms (median): %s\n",
              Median(filled) <= 100 ? "met" : "NOT met");
  return 0;
}

}  // namespace

}  // namespace dodori

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  return dodori::Run(runs);
}
