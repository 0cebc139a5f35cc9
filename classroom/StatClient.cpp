#include "StatClient.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "StatReplies.h"
#include "log.h"

namespace dodori {

namespace {

// One request from its queuing to the delivery of its chunks.
struct Transfer {
  int kind = 0;
  QPointer<QObject> target;  // read only on the issuing thread
  std::string url;
  std::string body;
  bool post = false;
  std::string authorization;  // the whole header line, or empty; holds the ticket
  curl_slist* headers = nullptr;
  std::vector<QByteArray> chunks;
  size_t received = 0;
  bool oversized = false;
};

// The chunk deliverer: keeps each chunk as it came, within the reply bound, and
// always takes all of it so that libcurl never aborts the transfer.
size_t KeepChunk(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->oversized || n > kMaxStatReplyBytes - t->received) {
    t->oversized = true;
    return n;
  }
  t->received += n;
  t->chunks.emplace_back(data, static_cast<qsizetype>(n));
  return n;
}

}  // namespace

StatReplyEvent::StatReplyEvent(int kind, QByteArray chunk)
    : QEvent(EventType()), kind_(kind), chunk_(std::move(chunk)) {}

QEvent::Type StatReplyEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

StatTransferEndEvent::StatTransferEndEvent(int kind) : QEvent(EventType()), kind_(kind) {}

QEvent::Type StatTransferEndEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// The worker thread and its multi handle. The queue is shared with the issuing
// thread; everything else belongs to the worker.
struct StatClient::Worker {
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> queue;
  // Finished transfers on their way to the issuing thread. They cross under the
  // mutex, not inside a queued call's captures: the lock is what orders the
  // worker's writes before the reads there, for the reader and for the checkers.
  std::deque<std::unique_ptr<Transfer>> delivered;
  bool stopping = false;
  std::atomic<int> pending{0};
  QObject* relay = nullptr;  // the client, on the issuing thread; posts go through it
  CURLM* multi = nullptr;
  std::map<CURL*, std::unique_ptr<Transfer>> running;
  std::thread thread;

  void Run();
  void StartQueued();
  void Finish(CURL* easy);
  void Deliver(std::unique_ptr<Transfer> t);
};

void StatClient::Worker::Run() {
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (stopping) break;
    }
    StartQueued();
    int still = 0;
    curl_multi_perform(multi, &still);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE) Finish(msg->easy_handle);
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  for (auto& [easy, t] : running) {
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(t->headers);
  }
  running.clear();
}

void StatClient::Worker::StartQueued() {
  std::deque<std::unique_ptr<Transfer>> taken;
  {
    std::lock_guard lock(mutex);
    taken.swap(queue);
  }
  for (auto& t : taken) {
    CURL* easy = curl_easy_init();
    if (!easy) {
      Deliver(std::move(t));
      --pending;
      continue;
    }
    curl_easy_setopt(easy, CURLOPT_URL, t->url.c_str());
    if (t->post) t->headers = curl_slist_append(t->headers, "Content-Type:application/json;charset=UTF-8");
    if (!t->authorization.empty()) t->headers = curl_slist_append(t->headers, t->authorization.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);
    if (t->post) {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(t->body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->body.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, KeepChunk);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    // A service that does not answer must not hold a request without bound.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
    curl_multi_add_handle(multi, easy);
    running.emplace(easy, std::move(t));
  }
}

void StatClient::Worker::Finish(CURL* easy) {
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  auto it = running.find(easy);
  if (it == running.end()) return;
  std::unique_ptr<Transfer> t = std::move(it->second);
  running.erase(it);
  curl_slist_free_all(t->headers);
  t->headers = nullptr;
  // The result and the HTTP status are not examined: whatever body came is delivered.
  if (t->oversized) {
    if (g_log) g_log->Warning("statistics reply of kind %d over %zu bytes dropped", t->kind, kMaxStatReplyBytes);
    t->chunks.clear();
  }
  Deliver(std::move(t));
  --pending;
}

void StatClient::Worker::Deliver(std::unique_ptr<Transfer> t) {
  std::lock_guard lock(mutex);
  if (!relay) return;
  delivered.push_back(std::move(t));
  QMetaObject::invokeMethod(relay, "DeliverReplies", Qt::QueuedConnection);
}

void StatClient::DeliverReplies() {
  std::deque<std::unique_ptr<Transfer>> finished;
  {
    std::lock_guard lock(worker_->mutex);
    finished.swap(worker_->delivered);
  }
  // On the issuing thread, after the transfer: the target is looked at here.
  for (const std::unique_ptr<Transfer>& t : finished) {
    if (!t->target) continue;
    for (const QByteArray& chunk : t->chunks)
      QCoreApplication::postEvent(t->target.data(), new StatReplyEvent(t->kind, chunk));
    QCoreApplication::postEvent(t->target.data(), new StatTransferEndEvent(t->kind));
  }
}

StatClient::StatClient(std::string baseUrl, QObject* parent)
    : QObject(parent), base_url_(std::move(baseUrl)), worker_(std::make_shared<Worker>()) {
  worker_->relay = this;
  worker_->multi = curl_multi_init();
  if (worker_->multi) worker_->thread = std::thread([w = worker_.get()] { w->Run(); });
}

StatClient::~StatClient() {
  {
    std::lock_guard lock(worker_->mutex);
    worker_->stopping = true;
    worker_->relay = nullptr;
  }
  if (worker_->multi) {
    curl_multi_wakeup(worker_->multi);
    if (worker_->thread.joinable()) worker_->thread.join();
    curl_multi_cleanup(worker_->multi);
  }
}

int StatClient::Pending() const { return worker_->pending.load(); }

void StatClient::Submit(QObject* target, int kind, const char* pathFormat, uint32_t liveId, std::string body) {
  if (!worker_->multi) return;
  // The base address is a setting: it is copied, never read as a format.
  char path[128];
  std::snprintf(path, sizeof path, pathFormat, liveId);
  char url[kUrlBufferSize];
  const int n = std::snprintf(url, sizeof url, "%s%s", base_url_.c_str(), path);
  if (n < 0 || static_cast<size_t>(n) >= sizeof url) {
    if (g_log) g_log->Warning("statistics request of kind %d not made: its address is too long", kind);
    return;
  }
  auto t = std::make_unique<Transfer>();
  t->kind = kind;
  t->target = target;
  t->url = url;
  t->post = kind == kReplyCreateQst;
  t->body = std::move(body);
  // The question types are the same for every class and stay open; the rest name one.
  if (kind != kReplyQstTypes && !ticket_.empty()) t->authorization = "Authorization: Bearer " + ticket_;
  ++worker_->pending;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->queue.push_back(std::move(t));
  }
  curl_multi_wakeup(worker_->multi);
}

void StatClient::SetTicket(const std::string& ticket) {
  for (const char c : ticket)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      ticket_.clear();
      return;
    }
  ticket_ = ticket;
}

void StatClient::RequestQstTypeList(QObject* target) {
  Submit(target, kReplyQstTypes, "/statistic/qst/GetQstTypeList", 0, std::string());
}

void StatClient::RequestLiveRollCall(QObject* target, uint32_t liveId) {
  Submit(target, kReplyRollCall, "/statistic/statistic/GetLiveRollCall?liveId=%u", liveId, std::string());
}

void StatClient::RequestCreateQst(QObject* target, int32_t liveId, int32_t creator, int32_t qstTypeId) {
  Submit(target, kReplyCreateQst, "/statistic/qst/CreateQst", 0, CreateQstBody(liveId, creator, qstTypeId));
}

void StatClient::RequestQuestion(QObject* target, uint32_t qstId) {
  Submit(target, kReplyQuestion, "/statistic/qst/GetQst?id=%u", qstId, std::string());
}

}  // namespace dodori
