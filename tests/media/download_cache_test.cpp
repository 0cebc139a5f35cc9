// The download cache against a real HTTP server on loopback, and what a chat
// window's picture rows make of its fetches.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "DownloadCache.h"
#include "ExtPayload.h"

using namespace dodori;

namespace {

using namespace std::chrono_literals;

// With the name appended it stays under the 4096 bytes of TestLimits, and each file's content
// tells which name was served.
const std::string kPicture(3000, 'p');

// A file store whose answers depend on the name; it records every request target.
class TestStore {
public:
  TestStore() {
    server_.Get("/rest/dl/(.*)", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Bound and listening already: requests wait in the backlog until the loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost and the join would hang.
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // The gate opens first, because a handler still waiting there would hold up the join until its
  // own 5 s run out.
  ~TestStore() {
    Open();
    server_.stop();
    thread_.join();
  }

  QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  // Lets the requests for "gated.png" answer.
  void Open() {
    // open_ stays true, so later requests for the gated name no longer wait.
    std::lock_guard lock(mutex_);
    open_ = true;
    gate_.notify_all();
  }
  int Requests() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(targets_.size());
  }
  std::vector<std::string> Targets() {
    std::lock_guard lock(mutex_);
    return targets_;
  }
  // Polls for up to 500 times 10 ms, about 5 s, then counts once more for the result.
  bool WaitForRequests(int n) {
    for (int i = 0; i < 500 && Requests() < n; ++i) std::this_thread::sleep_for(10ms);
    return Requests() >= n;
  }

private:
  void Serve(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    {
      std::unique_lock lock(mutex_);
      targets_.push_back(req.target);
      if (name == "gated.png") gate_.wait_for(lock, 5s, [this] { return open_; });
    }
    if (name == "a.png" || name == "gated.png" || name == "图 1#?.png") {
      res.set_content(kPicture + name, "image/png");
    } else if (name == "err.png") {
      res.status = 500;
      res.set_content("broken", "text/plain");
    } else if (name == "big.png") {
      res.set_content(std::string(5000, 'b'), "image/png");
    } else if (name == "chunked.png") {
      res.set_chunked_content_provider("image/png", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 5000) {
          sink.done();
          return true;
        }
        std::string piece(500, 'c');
        return sink.write(piece.data(), piece.size());
      });
    } else {
      res.status = 404;
      res.set_content("no such file", "text/plain");
    }
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable gate_;
  bool open_ = false;
  std::vector<std::string> targets_;
};

class DownloadCacheTest : public ::testing::Test {
protected:
  // The size limit lies between the pictures of about 3000 bytes and the oversized 5000. The
  // timeout is longer than the gate's 5 s and the 10 s the tests wait, so it plays no part unless
  // a test shortens it.
  static DownloadCache::Limits TestLimits() {
    DownloadCache::Limits l;
    l.max_bytes = 4096;
    l.timeout_ms = 30000;
    return l;
  }
  std::unique_ptr<DownloadCache> MakeStore(DownloadCache::Limits limits = TestLimits()) {
    return std::make_unique<DownloadCache>(data.path(), server.Url(), limits);
  }
  // Hidden entries are listed too, so a partial file left under a dotted name would show. A folder
  // that does not exist gives an empty list as well.
  QStringList DownloadEntries() {
    return QDir(data.path() + "/download").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  static QByteArray Content(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // The folder and the server outlive the cache, which each test holds in a local pointer that is
  // destroyed before the fixture.
  QTemporaryDir data;
  TestStore server;
};

TEST_F(DownloadCacheTest, TwoPayloadsWithOneNameShareOneFetch) {
  auto store = MakeStore();
  QSignalSpy spy(store.get(), &DownloadCache::FetchFinished);
  bool onUiThread = false;
  QObject::connect(store.get(), &DownloadCache::FetchFinished,
                   [&] { onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread(); });

  const QString path = store->DownloadToStore("gated.png");
  EXPECT_EQ(path, data.path() + "/download/gated.png");
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_EQ(store->DownloadToStore("gated.png"), path);  // while the first fetch is under way
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(store->IsFetching("gated.png"));
  EXPECT_FALSE(store->IsFetching("a.png"));
  server.Open();

  ASSERT_TRUE(spy.wait(10000));
  EXPECT_FALSE(store->IsFetching("gated.png"));
  EXPECT_EQ(spy.at(0).at(0).toString(), "gated.png");
  EXPECT_EQ(spy.at(0).at(1).toString(), path);
  EXPECT_TRUE(spy.at(0).at(2).toBool());
  EXPECT_TRUE(onUiThread);
  EXPECT_EQ(Content(path).toStdString(), kPicture + "gated.png");

  EXPECT_EQ(store->DownloadToStore("gated.png"), path);  // now from the file
  QCoreApplication::processEvents();
  EXPECT_EQ(server.Requests(), 1);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(DownloadEntries(), QStringList{"gated.png"});
}

TEST_F(DownloadCacheTest, AnExistingFileIsNeverFetched) {
  ASSERT_TRUE(QDir().mkpath(data.path() + "/download"));
  // empty.png is created with no bytes: a file of length zero counts as present too.
  for (const char* name : {"a.png", "empty.png"}) {
    QFile f(data.path() + "/download/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    if (std::string(name) == "a.png") f.write("old");
  }
  auto store = MakeStore();
  EXPECT_EQ(store->DownloadToStore("a.png"), data.path() + "/download/a.png");
  EXPECT_EQ(store->DownloadToStore("empty.png"), data.path() + "/download/empty.png");
  store.reset();  // waits for any worker
  EXPECT_EQ(server.Requests(), 0);
  EXPECT_EQ(Content(data.path() + "/download/a.png"), "old");
}

TEST_F(DownloadCacheTest, NameIsEscapedInTheAddress) {
  auto store = MakeStore();
  QSignalSpy spy(store.get(), &DownloadCache::FetchFinished);
  const QString path = store->DownloadToStore("图 1#?.png");
  ASSERT_TRUE(spy.wait(10000));
  EXPECT_TRUE(spy.at(0).at(2).toBool());
  // The three UTF-8 bytes of the first character are escaped one by one. A bare '#' would end the
  // path and a bare '?' would start a query, so both must be escaped, while the file on disk keeps
  // the plain name.
  EXPECT_EQ(server.Targets(), std::vector<std::string>{"/rest/dl/%E5%9B%BE%201%23%3F.png"});
  EXPECT_EQ(Content(path).toStdString(), kPicture + "图 1#?.png");
}

// Every failed fetch leaves the folder as it was, so the next payload tries again.
class FailedFetch : public DownloadCacheTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailedFetch, LeavesNoFileAndIsTriedAgain) {
  auto store = MakeStore();
  QSignalSpy spy(store.get(), &DownloadCache::FetchFinished);
  const QString name = GetParam();
  const QString path = store->DownloadToStore(name);
  ASSERT_TRUE(spy.wait(10000));
  EXPECT_FALSE(spy.at(0).at(2).toBool());
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(DownloadEntries(), QStringList{});

  store->DownloadToStore(name);
  ASSERT_TRUE(spy.wait(10000));
  // Two requests for one name show that the failure was not remembered.
  EXPECT_EQ(server.Requests(), 2);
  EXPECT_EQ(DownloadEntries(), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(ServerAnswers, FailedFetch,
                         ::testing::Values("missing.png",    // 404
                                           "err.png",        // 500 with a body
                                           "big.png",        // declared beyond the size limit
                                           "chunked.png"));  // grows beyond the size limit

TEST_F(DownloadCacheTest, TransferIsAbandonedAfterItsTimeout) {
  DownloadCache::Limits limits = TestLimits();
  // Far below the gate's 5 s, so the client gives up while the server is still holding the answer.
  limits.timeout_ms = 300;
  auto store = MakeStore(limits);
  QSignalSpy spy(store.get(), &DownloadCache::FetchFinished);
  const QString path = store->DownloadToStore("gated.png");
  ASSERT_TRUE(spy.wait(10000));
  EXPECT_FALSE(spy.at(0).at(2).toBool());
  server.Open();
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(DownloadCacheTest, ClosingDuringAFetchLeavesNoFile) {
  auto store = MakeStore();
  const QString path = store->DownloadToStore("gated.png");
  ASSERT_TRUE(server.WaitForRequests(1));
  // Destroyed while the server holds the request. The gate opens only afterwards, so a late answer
  // must not create the file either.
  store.reset();
  server.Open();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(DownloadEntries(), QStringList{});
}

TEST_F(DownloadCacheTest, NamesThatAreNotPlainFileNamesFetchNothing) {
  DownloadCache::Limits limits = TestLimits();
  limits.workers = 1;  // first in, first fetched: the good name's end proves nothing went before it
  auto store = MakeStore(limits);
  QSignalSpy spy(store.get(), &DownloadCache::FetchFinished);
  const QString bad[] = {"",         ".",         "..",      "../a.png",       "a/b.png",
                         "a\\b.png", "a..b.png",  ".hidden", "/etc/passwd",    QString::fromUtf8("a\0b.png", 7),
                         "a\nb.png", "..\\a.png", "x..",     QString(256, 'n')};
  for (const QString& name : bad) EXPECT_EQ(store->DownloadToStore(name), QString()) << name.toStdString();
  store->DownloadToStore("a.png");
  ASSERT_TRUE(spy.wait(10000));
  EXPECT_EQ(server.Targets(), std::vector<std::string>{"/rest/dl/a.png"});
  EXPECT_EQ(DownloadEntries(), QStringList{"a.png"});
  EXPECT_FALSE(QFile::exists(data.path() + "/a.png"));
}

// A chat window's picture rows against the same store: on its way, a picture
// leaves its place empty; once the fetch has ended, what came of it shows.
TEST_F(DownloadCacheTest, APictureRowWaitsForItsFetchThenShowsWhatCameOfIt) {
  Settings settings;
  settings.data_dir = data.path().toStdString();
  settings.store_url = server.Url().toStdString();
  CChatDlg window(settings, nullptr);
  QSignalSpy fetched(window.findChild<DownloadCache*>(), &DownloadCache::FetchFinished);
  // The store serves "gated.png" once opened, as bytes that are no picture; it has no "nope.png".
  for (const char* name : {"gated.png", "nope.png"})
    window.Session().HandleExtPayload(
        2, "小明", ExtPayloadWriter("image").AddString("Name", name).AddInt("Width", 200).AddInt("Height", 150).Text());
  CListBoxEx* list = window.ListAll();
  ASSERT_EQ(list->Count(), 2);
  ASSERT_TRUE(fetched.wait(10000));  // nope.png: 404
  EXPECT_EQ(list->PictureProblemAt(1), PictureProblem::kMissing);
  EXPECT_TRUE(list->RowItem(0)->fetching);
  EXPECT_EQ(list->PictureProblemAt(0), PictureProblem::kNone);  // on its way: no placeholder
  server.Open();
  ASSERT_TRUE(fetched.count() > 1 || fetched.wait(10000));
  EXPECT_FALSE(list->RowItem(0)->fetching);
  EXPECT_EQ(list->PictureProblemAt(0), PictureProblem::kNotAPicture);
}

// A store that turns its first connections away, in one way, then serves
// "p.png"; it counts the connections it took. Bound but not yet listening, it
// refuses connections outright.
class FlakyStore {
public:
  enum class Fault {
    kReset,             // reads the request, then resets the connection
    kClosedUnanswered,  // reads the request, then closes: a store at its connection limits
    kCutShort,          // promises 3000 bytes, sends 1000, closes
    kBusy,              // 503, as a proxy in front of a busy store answers
  };
  FlakyStore(Fault fault, int faults, bool listening = true) : fault_(fault), faults_(faults) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (listening) Listen();
    thread_ = std::thread([this] { Run(); });
  }
  ~FlakyStore() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  void Listen() { ::listen(fd_, 16); }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  int Connections() const { return connections_; }
  bool WaitForConnections(int n) const {
    for (int i = 0; i < 500 && connections_ < n; ++i) std::this_thread::sleep_for(10ms);
    return connections_ >= n;
  }

private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      Serve(c, connections_++ < faults_);
    }
  }
  void Serve(int c, bool fault) {
    std::string request;
    char buf[1024];
    pollfd p{c, POLLIN, 0};
    while (request.find("\r\n\r\n") == std::string::npos && ::poll(&p, 1, 2000) == 1) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, size_t(n));
    }
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPicture.size()) +
                         "\r\nConnection: close\r\n\r\n" + kPicture;
    if (fault && fault_ == Fault::kReset) {
      const linger abort{1, 0};
      ::setsockopt(c, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      answer.clear();
    } else if (fault && fault_ == Fault::kClosedUnanswered) {
      answer.clear();
    } else if (fault && fault_ == Fault::kCutShort) {
      answer = "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + std::string(1000, 'x');
    } else if (fault && fault_ == Fault::kBusy) {
      answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 5\r\nConnection: close\r\n\r\nbusy\n";
    }
    ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(c);
  }

  const Fault fault_;
  const int faults_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
};

struct TurnedAwayCase {
  const char* what;
  FlakyStore::Fault fault;
  int faults;  // connections turned away before the store serves
  bool arrives;
};
void PrintTo(const TurnedAwayCase& c, std::ostream* os) { *os << c.what; }

// Turned away, a fetch is tried again after a pause, three times in all; until
// the last try it stays on its way, so its row waits instead of showing a failure.
class TurnedAwayFetch : public ::testing::TestWithParam<TurnedAwayCase> {};

TEST_P(TurnedAwayFetch, IsTriedThreeTimesInAllBeforeItFails) {
  const TurnedAwayCase& c = GetParam();
  QTemporaryDir data;
  FlakyStore store(c.fault, c.faults);
  DownloadCache::Limits limits;
  limits.retry_delay_ms = 100;
  DownloadCache cache(data.path(), store.Url(), limits);
  QSignalSpy spy(&cache, &DownloadCache::FetchFinished);
  const QString path = cache.DownloadToStore("p.png");
  ASSERT_TRUE(store.WaitForConnections(1));
  QCoreApplication::processEvents();
  EXPECT_TRUE(cache.IsFetching("p.png")) << c.what;
  EXPECT_EQ(spy.count(), 0) << c.what;
  ASSERT_TRUE(spy.wait(10000)) << c.what;
  EXPECT_EQ(spy.at(0).at(2).toBool(), c.arrives) << c.what;
  EXPECT_FALSE(cache.IsFetching("p.png")) << c.what;
  EXPECT_EQ(store.Connections(), 3) << c.what;
  EXPECT_EQ(QFile(path).size(), c.arrives ? qint64(kPicture.size()) : 0) << c.what;
  QTest::qWait(400);  // past any further delay: nothing more is tried or told
  EXPECT_EQ(store.Connections(), 3) << c.what;
  EXPECT_EQ(spy.count(), 1) << c.what;
  EXPECT_EQ(QDir(data.path() + "/download").entryList(QDir::Files | QDir::Hidden).size(), c.arrives ? 1 : 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(StoreFaults, TurnedAwayFetch,
                         ::testing::Values(TurnedAwayCase{"reset twice", FlakyStore::Fault::kReset, 2, true},
                                           TurnedAwayCase{"closed unanswered twice",
                                                          FlakyStore::Fault::kClosedUnanswered, 2, true},
                                           TurnedAwayCase{"cut short twice", FlakyStore::Fault::kCutShort, 2, true},
                                           TurnedAwayCase{"busy twice", FlakyStore::Fault::kBusy, 2, true},
                                           TurnedAwayCase{"reset every time", FlakyStore::Fault::kReset, 100, false},
                                           TurnedAwayCase{"closed unanswered every time",
                                                          FlakyStore::Fault::kClosedUnanswered, 100, false}));

// A store that is not listening yet (starting, restarting) refuses the first try;
// the next one, a moment later, finds it.
TEST(TurnedAwayFetchRefused, AStoreThatStartsLateIsFoundByTheNextTry) {
  QTemporaryDir data;
  FlakyStore store(FlakyStore::Fault::kReset, 0, false);
  DownloadCache::Limits limits;
  limits.retry_delay_ms = 2000;  // the second try at 1 s at the earliest, long after the store listens
  DownloadCache cache(data.path(), store.Url(), limits);
  QSignalSpy spy(&cache, &DownloadCache::FetchFinished);
  cache.DownloadToStore("p.png");
  std::this_thread::sleep_for(300ms);
  store.Listen();
  ASSERT_TRUE(spy.wait(10000));
  EXPECT_TRUE(spy.at(0).at(2).toBool());
  EXPECT_EQ(store.Connections(), 1);
}

// A fetch waiting for its next try holds up nothing when the window closes.
TEST(TurnedAwayFetchRefused, ClosingWhileATryWaitsReturnsAtOnce) {
  QTemporaryDir data;
  FlakyStore store(FlakyStore::Fault::kReset, 100);
  DownloadCache::Limits limits;
  limits.retry_delay_ms = 60000;
  auto cache = std::make_unique<DownloadCache>(data.path(), store.Url(), limits);
  cache->DownloadToStore("p.png");
  ASSERT_TRUE(store.WaitForConnections(1));
  const auto start = std::chrono::steady_clock::now();
  cache.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(store.Connections(), 1);
}

TEST(DownloadCacheNames, PlainNamesPass) {
  // Single dots inside a name, spaces and non-ASCII letters are allowed, and an extension is not
  // required.
  for (const char* name : {"a.png", "gif", "a.b.c", "图片 1.png", "a-b_c~.amr"}) {
    EXPECT_TRUE(DownloadCache::IsPlainFileName(QString::fromUtf8(name))) << name;
  }
  EXPECT_TRUE(DownloadCache::IsPlainFileName(QString(255, 'n')));
}

}  // namespace
