#pragma once
// The cache of files named by payloads: a name maps to a file in the data
// folder's "download" sub-folder, fetched from the file store in the background
// when it is missing. Rows are listed at once and repainted when FetchFinished
// says the file has arrived.

#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dodori {

class DownloadCache : public QObject {
  Q_OBJECT
public:
  // Bounds on what a store or a name from a payload can make us do.
  struct Limits {
    int64_t max_bytes = 50 * 1024 * 1024;  // larger files are abandoned
    int64_t timeout_ms = 60000;            // one whole transfer
    int64_t connect_timeout_ms = 10000;
    int workers = 3;        // transfers at once
    int max_pending = 256;  // names queued or under way; beyond it a name waits for a later payload
    // A transfer the store refused or reset (a busy store, one that restarts, a
    // school's many pupils behind one address) is tried this often in all
    // before it counts as failed; other failures count at once.
    int tries = 3;
    // Before the second try; doubled before each further one, and each taken
    // at random between half and one and a half of it, so that a class
    // refused at the same moment does not come back at the same moment.
    int64_t retry_delay_ms = 1000;
  };

  // dataDir: the local data folder; storeUrl: the file store's base, "http://host[:port]".
  // An empty storeUrl maps names but fetches nothing.
  DownloadCache(const QString& dataDir, const QString& storeUrl, QObject* parent = nullptr);
  DownloadCache(const QString& dataDir, const QString& storeUrl, const Limits& limits, QObject* parent = nullptr);
  // Cancels transfers under way (they leave no file) and waits for the workers.
  ~DownloadCache() override;

  // The local path dataDir + "/download/" + name. When no file is there, starts
  // fetching storeUrl + "/rest/dl/" + the escaped name, unless that name is already
  // being fetched. A name that is not a plain file name yields an empty path and
  // no request.
  QString DownloadToStore(const QString& name);

  // Whether `name` is queued, being fetched or waiting to be tried again: until
  // FetchFinished, its missing file is one on its way rather than one that failed.
  bool IsFetching(const QString& name) const;

  // PlainFileName (StoreName.h) of the name's UTF-8: no "/", "\\", "..", NUL or
  // control character, not empty, not starting with "." and at most 255 bytes:
  // a name that cannot leave the download folder.
  static bool IsPlainFileName(const QString& name);

  QString DownloadDir() const { return download_dir_; }

signals:
  // Delivered on this object's thread once per fetch, after its last try. ok: the
  // complete file (HTTP 200) is now at `path`; otherwise there is no file and a
  // later call fetches again.
  void FetchFinished(const QString& name, const QString& path, bool ok);

private:
  struct Job {
    QString name;
    QString path;
    int tried = 0;                                     // tries so far
    std::chrono::steady_clock::time_point not_before;  // a retry waits for its delay
  };
  enum class FetchResult { kDone, kRefused, kFailed };
  void WorkerLoop();
  // The next job whose time has come, waiting for one; false once stopping.
  bool NextJob(Job* job);
  FetchResult Fetch(const Job& job);

  const QString download_dir_;
  const std::string base_url_;
  const Limits limits_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  QSet<QString> underway_;  // queued, being fetched or waiting to be tried again
  std::vector<std::thread> workers_;
  std::atomic<bool> stopping_{false};
};

}  // namespace dodori
