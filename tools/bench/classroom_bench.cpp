// The answer card under a full class: the statistics text of a card answered
// by 1000 viewers (records fed at once) and the statistics box showing it, the
// two steps of one RefreshAnswerStats (goal: at most 5 ms); then the reference
// statistics service answering 1000 CreateQst and 1000 roll calls of a
// 1000-member room over loopback HTTP (requests/s).
//
//   classroom_bench [VIEWERS] [REQUESTS]     (default 1000 1000)
#include <curl/curl.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "AnswerStats.h"
#include "Attendance.h"
#include "LocalServers.h"

namespace dodori {

namespace {

using Steady = std::chrono::steady_clock;

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Viewer i of a multiple-choice card of four options: most answer, some give
// up, some only acknowledge.
std::vector<AnswerRecord> Records(int viewers, int32_t qst) {
  std::vector<AnswerRecord> records;
  records.reserve(size_t(viewers));
  for (int i = 0; i < viewers; ++i) {
    AnswerRecord r;
    r.user_id = 1000 + i;
    r.user_name = "学生" + std::to_string(i);
    r.qst_id = qst;
    r.answered = i % 10 != 0;
    r.giveup = i % 20 == 1;
    for (int c = 1; c <= 4; ++c)
      if ((i >> c) & 1) r.choices.push_back(c);
    r.blank = "答案" + std::to_string(i % 7);
    records.push_back(std::move(r));
  }
  return records;
}

void BenchRefresh(int viewers) {
  const std::vector<AnswerRecord> records = Records(viewers, 42);
  QPlainTextEdit box;
  box.setReadOnly(true);
  box.resize(770, 320);
  box.show();
  for (QuestionKind kind : {QuestionKind::MultipleChoice, QuestionKind::FillIn}) {
    std::vector<double> text, shown;
    for (int round = 0; round < 21; ++round) {
      const auto t0 = Steady::now();
      QString s = AnswerStatsText(kind, 4, records, 42);
      const auto t1 = Steady::now();
      s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      box.setPlainText(s);
      box.viewport()->repaint();  // lays out and paints what shows, as the next paint would
      const auto t2 = Steady::now();
      text.push_back(Ms(t1 - t0));
      shown.push_back(Ms(t2 - t1));
    }
    std::sort(text.begin(), text.end());
    std::sort(shown.begin(), shown.end());
    const double a = text[text.size() / 2], b = shown[shown.size() / 2];
    std::printf(
        "RefreshAnswerStats, %s, %d records: text %.3f ms + box %.3f ms = %.3f ms (median of 21; goal <= 5 ms)\n",
        kind == QuestionKind::FillIn ? "fill-in" : "multiple choice of 4", viewers, a, b, a + b);
  }
}

size_t Discard(char*, size_t size, size_t count, void* out) {
  *static_cast<std::string*>(out) += "x";
  return size * count;
}

// `n` requests on one kept-alive connection, each with `body(i)` when given (a POST);
// returns requests per second.
double Requests(const std::string& url, const std::function<std::string(int)>& body, int n) {
  CURL* easy = curl_easy_init();
  std::string sink;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type:application/json;charset=UTF-8");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  if (body) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  int failed = 0;
  std::string text;
  const auto t0 = Steady::now();
  for (int i = 0; i < n; ++i) {
    if (body) {
      text = body(i);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, text.c_str());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(text.size()));
    }
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK) ++failed;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) ++failed;
  }
  const double s = std::chrono::duration<double>(Steady::now() - t0).count();
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  if (failed) std::fprintf(stderr, "classroom_bench: %d of %d requests failed\n", failed, n);
  return n / s;
}

void BenchService(int members, int requests) {
  namespace srv = dodori::servers;
  srv::ServerOptions o = srv::LocalDefaults();
  o.run_store = false;
  o.log = [](const std::string&) {};
  o.attendance = std::make_shared<srv::AttendanceBook>();
  // The room's attendance as a class of `members` leaves it: half still in, half gone.
  for (int i = 0; i < members; ++i) {
    o.attendance->Entered(srv::kDemoRoomId, uint32_t(1000 + i), "学生" + std::to_string(i), 0, 1'800'000'000 + i);
    if (i % 2) o.attendance->Left(srv::kDemoRoomId, uint32_t(1000 + i), 1'800'000'600 + i);
  }
  srv::LocalServers servers;
  std::string error;
  if (!servers.Start(o, &error)) {
    std::fprintf(stderr, "classroom_bench: %s\n", error.c_str());
    std::exit(1);
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(servers.stat_port());
  // A question each for `requests` broadcasts: one broadcast may create only a few a second.
  const auto body = [](int i) {
    return R"({"live_id":)" + std::to_string(100000 + i) + R"(,"creator":1,"qst_type_id":23,"qst_content":""})";
  };
  const double create = Requests(base + "/statistic/qst/CreateQst", body, requests);
  std::printf("CreateQst: %d requests, %.0f requests/s (one connection, questions in SQLite in memory)\n", requests,
              create);
  const double rollCall =
      Requests(base + "/statistic/statistic/GetLiveRollCall?liveId=" + std::to_string(srv::kDemoRoomId), {}, requests);
  std::printf("GetLiveRollCall: %d requests of a %d-member room, %.0f requests/s (one connection)\n", requests, members,
              rollCall);
  servers.Stop();
}

}  // namespace

}  // namespace dodori

int main(int argc, char** argv) {
  using namespace dodori;
  const int viewers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int requests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_ALL);
  BenchRefresh(viewers);
  BenchService(viewers, requests);
  return 0;
}
