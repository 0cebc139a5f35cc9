#include "DownloadCache.h"

#include <curl/curl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <algorithm>
#include <memory>

#include "QtText.h"
#include "StoreName.h"

namespace dodori {

namespace {

std::string BaseWithoutSlash(const QString& url) {
  std::string base = qt::ToUtf8(url);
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

// Checks the limit before writing: with a limit of 100 bytes and 90 written, a block of 20 is
// refused whole. This also bounds a body whose length the server did not announce.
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

// A non-zero result makes curl abort, so the destructor need not wait for the transfer's timeout.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stopping->load() ? 1 : 0;
}

// The store (or a proxy before it) turned the transfer away or lost it on the
// way; the same request may well succeed a moment later. A time-out is not
// among them: it has had its time already.
bool RefusedOrReset(CURLcode rc, long status) {
  switch (rc) {
    case CURLE_COULDNT_CONNECT:  // refused: a store restarting
    case CURLE_GOT_NOTHING:      // closed unanswered: a store at its per-address or total limit
    case CURLE_SEND_ERROR:       // reset while asking
    case CURLE_RECV_ERROR:       // reset while answering
    case CURLE_PARTIAL_FILE:     // closed before the whole body came
      return true;
    case CURLE_OK:
      return status == 502 || status == 503;  // a proxy that could not reach the store, or one too busy
    default:
      return false;
  }
}

// The delay before try number `tried` + 1: doubled for each try, then between half and one and a half of that.
std::chrono::milliseconds RetryDelay(int64_t first_ms, int tried) {
  const double base = double(first_ms) * double(int64_t(1) << std::min(tried - 1, 20));
  return std::chrono::milliseconds(int64_t(base * (0.5 + QRandomGenerator::global()->generateDouble())));
}

}  // namespace

DownloadCache::DownloadCache(const QString& dataDir, const QString& storeUrl, QObject* parent)
    : DownloadCache(dataDir, storeUrl, Limits{}, parent) {}

DownloadCache::DownloadCache(const QString& dataDir, const QString& storeUrl, const Limits& limits, QObject* parent)
    : QObject(parent),
      download_dir_(dataDir + QStringLiteral("/download")),
      base_url_(BaseWithoutSlash(storeUrl)),
      limits_(limits) {
  // Reference-counted, so this is harmless next to the module's own start-up call,
  // and it makes the store usable on its own (tests, tools).
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

DownloadCache::~DownloadCache() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so that a worker between testing its condition and going to sleep cannot
    // miss the wake-up.
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  // The workers use curl and this object's members, so they must end before either goes.
  for (std::thread& t : workers_) t.join();
  curl_global_cleanup();
}

bool DownloadCache::IsPlainFileName(const QString& name) { return PlainFileName(qt::ToUtf8(name)); }

QString DownloadCache::DownloadToStore(const QString& name) {
  if (!IsPlainFileName(name)) return {};
  const QString path = download_dir_ + u'/' + name;
  if (QFileInfo::exists(path) || base_url_.empty()) return path;

  std::lock_guard lock(mutex_);
  if (stopping_ || underway_.contains(name) || underway_.size() >= limits_.max_pending) return path;
  underway_.insert(name);
  queue_.push_back(Job{name, path, 0, {}});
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

bool DownloadCache::NextJob(Job* job) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return false;
    const auto now = std::chrono::steady_clock::now();
    const auto ready = std::find_if(queue_.begin(), queue_.end(), [&](const Job& j) { return j.not_before <= now; });
    if (ready != queue_.end()) {
      *job = std::move(*ready);
      queue_.erase(ready);
      return true;
    }
    if (queue_.empty()) {
      wake_.wait(lock);
    } else {
      const auto soonest = std::min_element(queue_.begin(), queue_.end(),
                                            [](const Job& a, const Job& b) { return a.not_before < b.not_before; });
      wake_.wait_until(lock, soonest->not_before);
    }
  }
}

void DownloadCache::WorkerLoop() {
  for (;;) {
    Job job;
    if (!NextJob(&job)) return;
    const FetchResult result = Fetch(job);
    if (result == FetchResult::kRefused && ++job.tried < limits_.tries && !stopping_) {
      // Back in the queue, still under way: its row keeps waiting, and the worker serves others meanwhile.
      job.not_before = std::chrono::steady_clock::now() + RetryDelay(limits_.retry_delay_ms, job.tried);
      {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
      }
      wake_.notify_one();
      continue;
    }
    const bool ok = result == FetchResult::kDone;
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

DownloadCache::FetchResult DownloadCache::Fetch(const Job& job) {
  constexpr FetchResult kFailed = FetchResult::kFailed;
  if (!QDir().mkpath(download_dir_)) return kFailed;
  // The leading dot keeps partial files apart from every name a payload may ask for.
  QTemporaryFile part(download_dir_ + QStringLiteral("/.part-XXXXXX"));
  if (!part.open()) return kFailed;

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return kFailed;
  const std::string utf8 = qt::ToUtf8(job.name);
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(curl.get(), utf8.data(), static_cast<int>(utf8.size())), &curl_free);
  if (!escaped) return kFailed;
  const std::string url = base_url_ + "/rest/dl/" + escaped.get();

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
  if (t.failed || stopping_) return kFailed;  // too large, or a disk that does not take it: no retry helps
  if (rc != CURLE_OK || status != 200) return RefusedOrReset(rc, status) ? FetchResult::kRefused : kFailed;
  if (!part.flush()) return kFailed;
  // rename() refuses to replace a file that appeared meanwhile: the first one stays.
  if (!part.rename(job.path)) return kFailed;
  part.setAutoRemove(false);
  return FetchResult::kDone;
}

}  // namespace dodori
