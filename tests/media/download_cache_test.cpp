// The download cache against a real HTTP server on loopback, and what a chat
// window's picture rows make of its fetches.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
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
  ~TestStore() {
    Open();
    server_.stop();
    thread_.join();
  }

  QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  // Lets the requests for "gated.png" answer.
  void Open() {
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
    } else if (name == "cut.png") {
      // Declares 5000 bytes, sends 1000 and drops the connection.
      res.set_content_provider(5000, "image/png", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;
        std::string piece(1000, 'x');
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
  static DownloadCache::Limits TestLimits() {
    DownloadCache::Limits l;
    l.max_bytes = 4096;
    l.timeout_ms = 30000;
    return l;
  }
  std::unique_ptr<DownloadCache> MakeStore(DownloadCache::Limits limits = TestLimits()) {
    return std::make_unique<DownloadCache>(data.path(), server.Url(), limits);
  }
  QStringList DownloadEntries() {
    return QDir(data.path() + "/download").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  static QByteArray Content(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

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
  EXPECT_EQ(server.Requests(), 2);
  EXPECT_EQ(DownloadEntries(), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(ServerAnswers, FailedFetch,
                         ::testing::Values("missing.png",   // 404
                                           "err.png",       // 500 with a body
                                           "big.png",       // declared beyond the size limit
                                           "chunked.png",   // grows beyond the size limit
                                           "cut.png"));     // connection dropped mid-body

TEST_F(DownloadCacheTest, TransferIsAbandonedAfterItsTimeout) {
  DownloadCache::Limits limits = TestLimits();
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
  const QString bad[] = {"",          ".",         "..",         "../a.png",      "a/b.png",
                         "a\\b.png",  "a..b.png",  ".hidden",    "/etc/passwd",   QString::fromUtf8("a\0b.png", 7),
                         "a\nb.png",  "..\\a.png", "x..",        QString(256, 'n')};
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
    window.HandleExtPayload(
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

TEST(DownloadCacheNames, PlainNamesPass) {
  for (const char* name : {"a.png", "gif", "a.b.c", "图片 1.png", "a-b_c~.amr"}) {
    EXPECT_TRUE(DownloadCache::IsPlainFileName(QString::fromUtf8(name))) << name;
  }
  EXPECT_TRUE(DownloadCache::IsPlainFileName(QString(255, 'n')));
}

}  // namespace
