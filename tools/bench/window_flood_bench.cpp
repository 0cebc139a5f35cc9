// The chat window under a flood: a real CChatDlg, connected through the centre
// to a real dodori-server, in the room of a dodori-load class that sends at a
// given rate. Every load text carries its send time (steady clock, shared by the
// processes of this machine), so the window measures
//   - the longest stall of its event loop while the texts arrive: the longest gap
//     between two ticks of a 1 ms precise timer, and the longest single event;
//   - the time from a text's send to the first paint of the list after its row
//     was added (p50, p99, max);
//   - its resident memory per row added, and how it moves once the texts stop
//     (the window keeps running its timers for --idle seconds);
//   - that every text the class sent became a row.
// QT_QPA_PLATFORM picks the platform (offscreen when unset; xcb under xvfb-run).
#include <time.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "ChildProcess.h"
#include "Environment.h"
#include "ReadyLine.h"
#include "Settings.h"

namespace dodori {

namespace {

struct Options {
  int viewers = 1000;
  int rate = 50;
  int seconds = 20;
  int idle = 10;
  int threads = 8;
  QString server, load;
};

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: window_flood_bench [--viewers N] [--rate R] [--seconds T] [--idle S] [--threads K]\n"
               "                          [--server PATH] [--load PATH]\n"
               "  --viewers N  viewers of the dodori-load class besides its anchor (default 1000)\n"
               "  --rate R     texts a second, the whole class (default 50)\n"
               "  --seconds T  sending time (default 20)\n"
               "  --idle S     seconds the window runs on after the last text, for its memory (default 10)\n"
               "  --threads K  dodori-load's polling threads (default 8)\n"
               "  --server, --load  the programs (default: those of this build tree)\n"
               "For the hour-long class in two minutes: --viewers 200 --rate 1000 --seconds 120.\n");
}

std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      Usage(stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "window_flood_bench: %s needs a value\n", a.c_str());
      return 2;
    }
    const char* v = argv[++i];
    if (a == "--server" || a == "--load") {
      (a == "--server" ? o.server : o.load) = QString::fromLocal8Bit(v);
      continue;
    }
    int* target = a == "--viewers"   ? &o.viewers
                  : a == "--rate"    ? &o.rate
                  : a == "--seconds" ? &o.seconds
                  : a == "--idle"    ? &o.idle
                  : a == "--threads" ? &o.threads
                                     : nullptr;
    char* end = nullptr;
    const long n = target ? std::strtol(v, &end, 10) : 0;
    if (!target || *end || n < (target == &o.idle ? 0 : 1) || n > 100000) {
      std::fprintf(stderr, "window_flood_bench: bad argument %s %s\n", a.c_str(), v);
      return 2;
    }
    *target = int(n);
  }
  return std::nullopt;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

long RssKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4;  // pages of 4 KiB
}

// The send time in a row "[nick]:L|<nanoseconds>|...", or -1 for any other row.
int64_t SentAt(const QString& row) {
  const qsizetype at = row.indexOf(QLatin1String("]:L|"));
  if (at < 0) return -1;
  int64_t v = 0;
  for (qsizetype i = at + 4; i < row.size() && i < at + 26; ++i) {
    const QChar c = row[i];
    if (c == QLatin1Char('|')) return v;
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
    v = v * 10 + (c.unicode() - '0');
  }
  return -1;
}

// Watches every delivery: the outermost one is a span the window could not
// answer; after a paint of the list, every row added since the last paint is
// on the screen (the list follows its end).
class FloodApp : public QApplication {
public:
  using QApplication::QApplication;

  // `rows`: how many rows to expect, so that the figures' own storage is taken before memory is measured.
  void Watch(CListBoxEx* list, size_t rows) {
    list_ = list;
    painted_up_to_ = added_up_to_ = base_row_ = list->Count();
    latencyNs.reserve(rows);
    addToPaintNs.reserve(rows);
    added_at_.reserve(rows);
  }
  void SetMeasuring(bool on) { measuring_ = on; }
  // Bytes of this bookkeeping per row, which the window's memory figure leaves out.
  static constexpr size_t kBookkeepingPerRow = 3 * sizeof(int64_t);

  std::vector<int64_t> latencyNs;     // per load row, send to painted, in order of painting
  std::vector<int64_t> addToPaintNs;  // per load row, added to the list to painted
  int64_t firstRowNs = 0, lastRowNs = 0;
  qint64 longestEventNs = 0;
  QString longestEvent;  // its event type and receiver's class
  int64_t longestEventAtNs = 0;
  int64_t longestEventOwnCpuNs = 0;  // the window thread's CPU time within that event
  int64_t longestEventCpuNs = 0;     // the most CPU time the window thread spent in one event
  int eventsOver16ms = 0;

  bool notify(QObject* receiver, QEvent* event) override {
    const bool outer = depth_ == 0;
    const bool listPaint = list_ && event->type() == QEvent::Paint && receiver == list_->viewport();
    ++depth_;
    QElapsedTimer t;
    const int64_t cpu0 = outer ? ThreadCpuNs() : 0;
    if (outer) t.start();
    const bool result = QApplication::notify(receiver, event);
    --depth_;
    if (outer && measuring_) {
      const qint64 wall = t.nsecsElapsed();
      const int64_t cpu = ThreadCpuNs() - cpu0;
      longestEventCpuNs = std::max(longestEventCpuNs, cpu);
      if (wall >= 16'000'000) ++eventsOver16ms;
      if (wall > longestEventNs) {
        longestEventNs = wall;
        longestEventOwnCpuNs = cpu;
        longestEventAtNs = NowNs();
        longestEvent = QStringLiteral("%1 to a %2")
                           .arg(int(event->type()))
                           .arg(QString::fromLatin1(receiver->metaObject()->className()));
      }
    }
    if (outer && list_) Added();
    if (listPaint) Painted();
    return result;
  }

private:
  // Rows appear in the list within one outermost event (a drain); this notes when.
  void Added() {
    const int count = list_->Count();
    if (count <= added_up_to_) return;
    added_at_.resize(size_t(count - base_row_), NowNs());
    added_up_to_ = count;
  }
  void Painted() {
    const int count = std::min(list_->Count(), added_up_to_);  // rows added within this paint wait for the next
    const int64_t now = NowNs();
    for (int r = painted_up_to_; r < count; ++r) {
      const int64_t sent = SentAt(list_->RowText(r));
      if (sent < 0) continue;
      latencyNs.push_back(now - sent);
      addToPaintNs.push_back(now - added_at_[size_t(r - base_row_)]);
      if (!firstRowNs) firstRowNs = now;
      lastRowNs = now;
    }
    painted_up_to_ = count;
  }

  QPointer<CListBoxEx> list_;
  std::vector<int64_t> added_at_;  // per row from base_row_
  int base_row_ = 0, added_up_to_ = 0;
  int painted_up_to_ = 0;
  int depth_ = 0;
  bool measuring_ = false;
};

// Ticks every millisecond; the longest gap between two ticks while `counting` says so.
class StallWatch {
public:
  explicit StallWatch(std::function<bool()> counting) : counting_(std::move(counting)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const int64_t now = NowNs();
      if (last_ && counting_()) longestNs = std::max(longestNs, now - last_);
      last_ = now;
    });
    timer_.start();
  }
  int64_t longestNs = 0;

private:
  std::function<bool()> counting_;
  QTimer timer_;
  int64_t last_ = 0;
};

QString RandomPassword() {
  static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  QString p;
  for (int i = 0; i < 22; ++i)
    p += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet - 1))]);
  return p;
}

[[noreturn]] void Die(const char* why) {
  std::fprintf(stderr, "window_flood_bench: %s\n", why);
  std::exit(1);
}

// The server's centre, store and statistics service, from its ready lines; nullopt when they did not come.
std::optional<servers::ServerEndpoints> WaitReady(process::ChildProcess& server) {
  servers::ServerEndpoints ready;
  if (!server.out().ReadLines([&](const std::string& l) { return ready.Take(l); },
                              process::Deadline(std::chrono::seconds(20))))
    return std::nullopt;
  return ready;
}

// A program named without a folder is looked up on PATH, as a shell would.
std::string ProgramPath(const QString& program) {
  return (program.contains('/') ? program : QStandardPaths::findExecutable(program)).toStdString();
}

// Runs the event loop until `child`'s standard output ends (it has exited); what it wrote.
std::string RunUntilOutputEnds(process::ChildProcess& child) {
  QEventLoop loop;
  QSocketNotifier output(child.out().fd(), QSocketNotifier::Read);
  QObject::connect(&output, &QSocketNotifier::activated, &loop, [&] {
    if (child.out().ReadOnce()) return;
    output.setEnabled(false);
    loop.quit();
  });
  loop.exec();
  return child.out().TakeText();
}

double Percentile(std::vector<int64_t> v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return double(v[k]) / 1e6;
}

// Runs the event loop for `ms` milliseconds.
void Run(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Sample {
  double seconds;
  int rows;
  long rssKiB;
};

}  // namespace

}  // namespace dodori

int main(int argc, char** argv) {
  using namespace dodori;
  Options o;
  if (const auto code = ParseOptions(argc, argv, o)) return *code;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  FloodApp app(argc, argv);
  const QString dir = QCoreApplication::applicationDirPath();
  if (o.server.isEmpty()) o.server = dir + QStringLiteral("/../../servers/dodori-server");
  if (o.load.isEmpty()) o.load = dir + QStringLiteral("/../load/dodori-load");
  QTemporaryDir tmp;
  if (!tmp.isValid()) Die("no temporary folder");

  // The server, with room for the whole class in the room the window's lookup creates.
  const QString password = RandomPassword();
  const std::vector<std::string> env = process::Environment({}, {"DODORI_CENTRE_PASSWORD=" + password.toStdString()});
  const process::ChildStreams streams{process::ChildStream::Pipe(), process::ChildStream::Null()};
  const QString config = tmp.filePath(QStringLiteral("server.ini"));
  std::ofstream(config.toStdString()) << "[server]\nmax_room_capacity = 65535\nauto_room_capacity = 65535\n"
                                      << "centre_max_connections = " << std::min(o.viewers + 128, 65535) << "\n";
  process::ChildProcess server;
  const bool started = server.Start({ProgramPath(o.server), "--local", "--config", config.toStdString(),
                                     "--centre-port", "0", "--store-port", "0", "--stat-port", "0"},
                                    env, streams);
  const auto ready = started ? WaitReady(server) : std::nullopt;
  if (!ready) Die("dodori-server did not start");
  const uint16_t centre = ready->centre->port;

  // The window, a viewer of the class's room.
  Settings settings;
  settings.data_dir = tmp.filePath(QStringLiteral("data")).toStdString();
  settings.centre_password = password.toStdString();
  settings.store_url = ready->store->Url();
  settings.stat_url = ready->stat->Url();
  const uint32_t room = 870000 + uint32_t(QCoreApplication::applicationPid() % 99999);
  auto dlg = std::make_unique<CChatDlg>(settings, nullptr);
  dlg->resize(420, 640);
  dlg->show();
  dlg->SetSvrInfo(QStringLiteral("127.0.0.1"), centre, room, o.viewers + 16);
  dlg->SetUserInfo(77, 0, 0, QStringLiteral("看板同学"));
  dlg->Connect();
  QElapsedTimer joining;
  joining.start();
  while (!dlg->Connection().Chat().InRoom() && joining.elapsed() < 30000) Run(50);
  if (!dlg->Connection().Chat().InRoom()) Die("the window did not enter the room");
  Run(500);
  const size_t expectedRows = size_t(o.rate) * size_t(o.seconds) + size_t(o.rate) + 1000;
  app.Watch(dlg->ListAll(), expectedRows);
  bool measuring = false;
  // From the first text's row to the end of the class.
  StallWatch stalls([&] { return measuring && app.firstRowNs != 0; });
  std::vector<Sample> samples;
  samples.reserve(size_t(o.seconds + o.idle) + 900);
  const long rss0 = RssKiB();
  const int rows0 = dlg->ListAll()->Count();

  // The class.
  process::ChildProcess load;
  const auto n = [](long v) { return std::to_string(v); };
  if (!load.Start({ProgramPath(o.load), "--centre", n(centre), "--server-pid", n(server.pid()), "--room", n(room),
                   "--into-live-class", "--viewers", n(o.viewers), "--rate", n(o.rate), "--seconds", n(o.seconds),
                   "--threads", n(o.threads)},
                  env, streams))
    Die("dodori-load did not start");
  app.SetMeasuring(true);
  measuring = true;
  QElapsedTimer clock;
  clock.start();
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    samples.push_back({clock.elapsed() / 1000.0, dlg->ListAll()->Count(), RssKiB()});
  });
  sampler.start(1000);
  const std::string loadReport = RunUntilOutputEnds(load);
  app.SetMeasuring(false);
  measuring = false;
  load.Wait(std::chrono::seconds(10));
  const long rssFlood = RssKiB();
  const int rowsFlood = dlg->ListAll()->Count();
  const double idleFrom = clock.elapsed() / 1000.0;
  Run(o.idle * 1000);
  const long rssIdle = RssKiB();
  sampler.stop();

  dlg->Close();
  dlg.reset();
  server.Terminate();
  server.Wait(std::chrono::seconds(10));

  std::fputs(loadReport.c_str(), stdout);
  const QRegularExpression sentRe(QStringLiteral("texts sent (\\d+)"));
  const auto sentMatch = sentRe.match(QString::fromStdString(loadReport));
  const long long sent = sentMatch.hasMatch() ? sentMatch.captured(1).toLongLong() : -1;
  const size_t painted = app.latencyNs.size();
  const int added = rowsFlood - rows0;
  const double stallMs = double(stalls.longestNs) / 1e6;
  const double perRow =
      added > 0 ? (double(rssFlood - rss0) * 1024.0 - double(FloodApp::kBookkeepingPerRow) * added) / added : 0;
  const double p50 = Percentile(app.latencyNs, 0.50), p99 = Percentile(app.latencyNs, 0.99);
  const double maxMs = painted ? double(*std::max_element(app.latencyNs.begin(), app.latencyNs.end())) / 1e6 : 0;
  long idleLow = rssFlood, idleHigh = rssFlood;
  for (const Sample& s : samples)
    if (s.seconds >= idleFrom) idleLow = std::min(idleLow, s.rssKiB), idleHigh = std::max(idleHigh, s.rssKiB);

  std::printf("\nwindow in a class of %d viewers, %d texts/s for %d s (platform %s)\n", o.viewers, o.rate, o.seconds,
              qPrintable(QGuiApplication::platformName()));
  std::printf("rows: %d added, %zu class texts painted of %lld sent%s\n", added, painted, sent,
              (long long)painted == sent ? "" : "  MISSING");
  std::printf("memory samples (s, rows, RSS MiB):");
  for (size_t i = 0; i < samples.size(); i += std::max<size_t>(1, samples.size() / 12))
    std::printf(" (%.0f, %d, %.1f)", samples[i].seconds, samples[i].rows, samples[i].rssKiB / 1024.0);
  std::printf("\n");
  // Wall time beyond the thread's own CPU time is time the machine gave to others.
  std::printf(
      "longest event: %.1f ms (the window's own CPU %.1f ms), event type %s, %.2f s into the texts; "
      "%d events of 16 ms or more; most CPU in one event %.1f ms\n",
      double(app.longestEventNs) / 1e6, double(app.longestEventOwnCpuNs) / 1e6, qPrintable(app.longestEvent),
      double(app.longestEventAtNs - app.firstRowNs) / 1e9, app.eventsOver16ms, double(app.longestEventCpuNs) / 1e6);
  std::printf(
      "of which row added to painted: p50 %.1f ms, p99 %.1f ms (the rest: the network and the wait for "
      "the next drain of the connection)\n",
      Percentile(app.addToPaintNs, 0.50), Percentile(app.addToPaintNs, 0.99));
  std::printf("\n%-44s %-30s %-18s %s\n", "figure", "measured", "goal", "met");
  const auto line = [](const std::string& figure, const std::string& measured, const char* goal, bool met) {
    std::printf("%-44s %-30s %-18s %s\n", figure.c_str(), measured.c_str(), goal, met ? "yes" : "NO");
  };
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.1f ms (longest event %.1f ms)", stallMs, double(app.longestEventNs) / 1e6);
  line("longest event-loop stall while texts arrive", buf, "< 16 ms", stallMs < 16);
  std::snprintf(buf, sizeof buf, "p50 %.1f ms, p99 %.1f ms, max %.0f", p50, p99, maxMs);
  line("send to row painted", buf, "p99 < 100 ms", p99 < 100 && painted > 0);
  std::snprintf(buf, sizeof buf, "%.0f B (%d rows, %.1f MiB)", perRow, added, perRow * added / 1024.0 / 1024.0);
  line("memory per row added (RSS)", buf, "<= 1024 B", perRow <= 1024);
  std::snprintf(buf, sizeof buf, "%+.1f MiB (range %.1f-%.1f MiB)", double(rssIdle - rssFlood) / 1024.0,
                idleLow / 1024.0, idleHigh / 1024.0);
  line("memory over " + std::to_string(o.idle) + " s after the last text", buf, "no growth",
       rssIdle - rssFlood <= 1024);
  return (long long)painted == sent ? 0 : 1;
}
