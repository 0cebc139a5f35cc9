#include "DownloadCache.h"

#include <curl/curl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTemporaryFile>
#include <memory>

namespace dodori {

namespace {

constexpr int kMaxNameBytes = 255;  // the longest file name Linux file systems take

std::string BaseWithoutSlash(const QString& url) {
  std::string base = url.toStdString();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

struct Transfer {
  QFile* file;
  int64_t written = 0;
  int64_t max_bytes;
  const std::atomic<bool>* stopping;
  bool failed = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const int64_t n = static_cast<int64_t>(size * count);
  if (t->written + n > t->max_bytes || t->file->write(data, n) != n) {
    t->failed = true;
    return 0;  // makes curl abandon the transfer
  }
  t->written += n;
  return static_cast<size_t>(n);
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stopping->load() ? 1 : 0;
}

}  // namespace

DownloadCache::DownloadCache(const QString& dataDir, const QString& storeUrl, QObject* parent)
    : DownloadCache(dataDir, storeUrl, Limits{}, parent) {}

DownloadCache::DownloadCache(const QString& dataDir, const QString& storeUrl, const Limits& limits, QObject* parent)
    : QObject(parent), downloadDir_(dataDir + QStringLiteral("/download")), baseUrl_(BaseWithoutSlash(storeUrl)),
      limits_(limits) {
  // Reference-counted, so this is harmless next to the module's own start-up call,
  // and it makes the store usable on its own (tests, tools).
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

DownloadCache::~DownloadCache() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
  curl_global_cleanup();
}

bool DownloadCache::IsPlainFileName(const QString& name) {
  if (name.isEmpty() || name.startsWith(u'.') || name.contains(QStringLiteral(".."))) return false;
  for (QChar c : name) {
    if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
  }
  return name.toUtf8().size() <= kMaxNameBytes;
}

QString DownloadCache::DownloadToStore(const QString& name) {
  if (!IsPlainFileName(name)) return {};
  const QString path = downloadDir_ + u'/' + name;
  if (QFileInfo::exists(path) || baseUrl_.empty()) return path;

  std::lock_guard lock(mutex_);
  if (stopping_ || underway_.contains(name) || underway_.size() >= limits_.max_pending) return path;
  underway_.insert(name);
  queue_.push_back(Job{name, path});
  if (workers_.empty()) {
    for (int i = 0; i < std::max(1, limits_.workers); ++i) workers_.emplace_back(&DownloadCache::WorkerLoop, this);
  }
  wake_.notify_one();
  return path;
}

bool DownloadCache::IsFetching(const QString& name) const {
  std::lock_guard lock(mutex_);
  return underway_.contains(name);
}

void DownloadCache::WorkerLoop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    const bool ok = Fetch(job);
    {
      // Only now: while the name is marked, a second payload finds either the mark or the file.
      std::lock_guard lock(mutex_);
      underway_.remove(job.name);
    }
    if (stopping_) return;
    QMetaObject::invokeMethod(
        this, [this, job, ok] { emit FetchFinished(job.name, job.path, ok); }, Qt::QueuedConnection);
  }
}

bool DownloadCache::Fetch(const Job& job) {
  if (!QDir().mkpath(downloadDir_)) return false;
  // The leading dot keeps partial files apart from every name a payload may ask for.
  QTemporaryFile part(downloadDir_ + QStringLiteral("/.part-XXXXXX"));
  if (!part.open()) return false;

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return false;
  const QByteArray utf8 = job.name.toUtf8();
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(curl.get(), utf8.constData(), static_cast<int>(utf8.size())), &curl_free);
  if (!escaped) return false;
  const std::string url = baseUrl_ + "/rest/dl/" + escaped.get();

  Transfer t{&part, 0, limits_.max_bytes, &stopping_};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.timeout_ms));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect_timeout_ms));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.max_bytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK || status != 200 || t.failed || stopping_ || !part.flush()) return false;
  // rename() refuses to replace a file that appeared meanwhile: the first one stays.
  if (!part.rename(job.path)) return false;
  part.setAutoRemove(false);
  return true;
}

}  // namespace dodori
