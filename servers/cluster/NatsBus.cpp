/*
 * Puts the libnats C client behind the bus, bucket, subscription and watch interfaces, calling it
 * through a table that LoadNatsLibrary provides. Connect sets the options and callbacks, opens the
 * connection and its JetStream context, and wraps both in a Bus. Buckets, watches and
 * subscriptions made from it share one Connection, which closes when its last holder goes.
 * Subscriptions deliver on libnats's threads, while each watch polls on a thread of its own and
 * starts over after a reconnect. Closures handed to libnats are freed by its final callbacks, not
 * by the handles.
 */
#include "NatsBus.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "NatsLibrary.h"

namespace dodori::servers::cluster {
namespace {

constexpr int64_t kJetStreamWaitMs = 2000;
// A watch looks for a stop or a reconnect only between polls, so this is also about how long
// either can go unnoticed.
constexpr int64_t kWatchPollMs = 100;
constexpr auto kRewatchWait = std::chrono::milliseconds(250);

// Loaded by Connect before any other call.
const NatsLibrary& Nats() { return *LoadNatsLibrary(nullptr); }

// libnats keeps the last error per thread, so this must run on the thread whose call failed,
// before another libnats call there replaces the text.
std::string StatusText(natsStatus s) {
  natsStatus last_status = NATS_OK;
  const char* last = Nats().nats_GetLastError(&last_status);  // names the server's address, never a secret
  std::string text = Nats().natsStatus_GetText(s);
  if (last != nullptr && *last != '\0') text += std::string(" (") + last + ")";
  return text;
}

// The closure of the connection's own callbacks. libnats may call them after the
// connection object is gone, so they own all they use, and the closed callback (the
// last one libnats makes) frees them.
struct ConnectionEvents {
  std::function<void()> on_disconnected;
  std::function<void()> on_reconnected;
  std::function<void(const std::string&)> log;
  // Shared with Connection, so watches can go on reading the count after the closed callback has
  // freed this object.
  std::shared_ptr<std::atomic<uint64_t>> reconnects = std::make_shared<std::atomic<uint64_t>>(0);
  std::atomic<bool> closing{false};  // the bus is closing: the user's callbacks are not called any more
  void Log(const std::string& line) const {
    if (log) log(line);
  }
};

// What every handle shares with the bus, so the connection goes only with the last of them.
struct Connection {
  natsConnection* nc = nullptr;
  jsCtx* js = nullptr;
  ConnectionEvents* events = nullptr;                 // freed by libnats's closed callback once nc exists
  std::shared_ptr<std::atomic<uint64_t>> reconnects;  // counts reconnections; watches re-watch after each
  std::function<void(const std::string&)> log;
  // The JetStream context goes before the connection it was made from. The closing flag is set
  // before Close, for two reasons: Close can trigger the disconnected callback, which must no
  // longer reach the user, and the closed callback may free events at any time after it.
  ~Connection() {
    if (js != nullptr) Nats().jsCtx_Destroy(js);
    if (events != nullptr) events->closing = true;
    if (nc != nullptr) {
      Nats().natsConnection_Close(nc);
      Nats().natsConnection_Destroy(nc);
    }
  }
  void Log(const std::string& line) const {
    if (log) log(line);
  }
};

// A subscription's callback with the lock that lets the handle's destructor wait for it.
struct SubscriptionSink {
  std::mutex mutex;
  bool alive = true;
  std::function<void(const BusMessage&)> on_message;
};

// The user's callback runs with the sink's mutex held, so it must not destroy its own
// subscription, which would lock that mutex a second time. A message above kMaxPayload is dropped,
// but is still destroyed at the end like the others.
void OnMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
  auto* sink = static_cast<std::shared_ptr<SubscriptionSink>*>(closure)->get();
  const int len = Nats().natsMsg_GetDataLength(msg);
  if (len >= 0 && static_cast<size_t>(len) <= kMaxPayload) {
    BusMessage m;
    m.subject = Nats().natsMsg_GetSubject(msg);
    if (const char* reply = Nats().natsMsg_GetReply(msg)) m.reply = reply;
    // Copied by length, so the data may contain NUL bytes.
    m.data.assign(Nats().natsMsg_GetData(msg), static_cast<size_t>(len));
    std::lock_guard lock(sink->mutex);
    if (sink->alive && sink->on_message) sink->on_message(m);
  }
  Nats().natsMsg_Destroy(msg);
}

// Frees the closure's own reference. The sink itself lives on while the Subscription still holds
// one.
void OnSubscriptionComplete(void* closure) { delete static_cast<std::shared_ptr<SubscriptionSink>*>(closure); }

class Subscription final : public NatsSubscription {
public:
  Subscription(std::shared_ptr<Connection> conn, natsSubscription* sub, std::shared_ptr<SubscriptionSink> sink)
      : conn_(std::move(conn)), sub_(sub), sink_(std::move(sink)) {}
  ~Subscription() override {
    {
      std::lock_guard lock(sink_->mutex);  // waits for a callback that is running
      // A message libnats delivers after this finds the flag false and is dropped.
      sink_->alive = false;
    }
    // conn_ is released only after this body, so the connection still exists for these two calls.
    Nats().natsSubscription_Unsubscribe(sub_);
    Nats().natsSubscription_Destroy(sub_);
  }

private:
  std::shared_ptr<Connection> conn_;
  natsSubscription* sub_;
  std::shared_ptr<SubscriptionSink> sink_;
};

// Used for exact keys and, with pattern true, for watch patterns: room.* passes for a watch but is
// refused for a Get. A dot at either end would leave an empty token in the subject.
bool ValidKey(std::string_view key, bool pattern) {
  if (key.empty() || key.size() > 512 || key.front() == '.' || key.back() == '.') return false;
  for (char c : key) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::strchr("-_./=", c) != nullptr;
    if (!plain && !(pattern && (c == '*' || c == '>'))) return false;
  }
  return true;
}

// Copies what it needs, so the caller can destroy the libnats entry right after. Delete and purge
// markers both become deleted entries with an empty value.
KvEntry ToEntry(kvEntry* e) {
  KvEntry out;
  out.key = Nats().kvEntry_Key(e);
  out.revision = Nats().kvEntry_Revision(e);
  const kvOperation op = Nats().kvEntry_Operation(e);
  out.deleted = op == kvOp_Delete || op == kvOp_Purge;
  const int len = Nats().kvEntry_ValueLen(e);
  if (!out.deleted && len > 0 && static_cast<size_t>(len) <= kMaxPayload)
    out.value.assign(static_cast<const char*>(Nats().kvEntry_Value(e)), static_cast<size_t>(len));
  return out;
}

// One watch: a thread that reads the watcher, and makes a new one after every reconnect
// (a restarted server has lost the old one's consumer). It hands on only what changed, so
// a re-watch that repeats current values is invisible to the user, and a key that went
// while the watch was away is reported deleted.
class Watch final : public KvWatch {
public:
  Watch(std::shared_ptr<Connection> conn, kvStore* kv, std::string keys, KvWatchCallbacks callbacks)
      : conn_(std::move(conn)), kv_(kv), keys_(std::move(keys)), callbacks_(std::move(callbacks)) {
    // Started in the body, when every member that Run uses has been constructed.
    thread_ = std::thread([this] { Run(); });
  }
  // The join waits for a callback in progress, and none runs after it. For the same reason a watch
  // must not be destroyed from inside its own callback. The notify cuts short a Sleep; a poll
  // under way ends by its own timeout.
  ~Watch() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

private:
  // Each pass makes sure there is a watcher belonging to the current connection, then reads at
  // most one entry from it. No failure ends the loop: the watcher is dropped and made again after
  // a pause, until the destructor sets stop_.
  void Run() {
    kvWatcher* w = nullptr;
    uint64_t generation = ~0ull;
    bool catching_up = true;
    std::set<std::string> seen;  // keys given since the last (re)watch, until caught up
    while (!Stopped()) {
      if (w == nullptr || generation != conn_->reconnects->load()) {
        if (w != nullptr) Nats().kvWatcher_Destroy(w);
        w = nullptr;
        // Read before the new watcher is made. A reconnect during kvStore_Watch then leaves this
        // number behind the counter, and the next pass makes the watcher once more.
        generation = conn_->reconnects->load();
        if (Nats().kvStore_Watch(&w, kv_, keys_.c_str(), nullptr) != NATS_OK) {
          w = nullptr;
          Sleep(kRewatchWait);
          continue;
        }
        catching_up = true;
        seen.clear();
      }
      kvEntry* e = nullptr;
      const natsStatus s = Nats().kvWatcher_Next(&e, w, kWatchPollMs);
      // A quiet bucket ends here on each poll, which brings the loop back to its stop and
      // reconnect checks.
      if (s == NATS_TIMEOUT) continue;
      if (s != NATS_OK) {
        Nats().kvWatcher_Destroy(w);
        w = nullptr;
        Sleep(kRewatchWait);
        continue;
      }
      // Success without an entry is how libnats marks the end of the initial values.
      if (e == nullptr) {
        if (catching_up) FinishCatchUp(seen);
        catching_up = false;
        continue;
      }
      KvEntry entry = ToEntry(e);
      Nats().kvEntry_Destroy(e);
      // Noted even if Deliver then suppresses the entry as unchanged; otherwise FinishCatchUp
      // would report a key that still exists as deleted.
      if (catching_up) seen.insert(entry.key);
      Deliver(entry);
    }
    if (w != nullptr) Nats().kvWatcher_Destroy(w);
  }

  // With a known at revision 5, an entry for a at 5 is dropped and one at 7 is passed on. A
  // deletion is passed on only for a key the user has been given.
  void Deliver(const KvEntry& entry) {
    auto it = known_.find(entry.key);
    if (entry.deleted) {
      if (it == known_.end()) return;
      known_.erase(it);
    } else {
      // Tests for equality, not for a higher number, so a lower revision from a bucket that was
      // made anew still counts as a change.
      if (it != known_.end() && it->second == entry.revision) return;
      known_[entry.key] = entry.revision;
    }
    if (callbacks_.on_entry) callbacks_.on_entry(entry);
  }

  // Reports the keys that vanished while the watch was away. With a, b and c known and only a and
  // c seen, b is erased and handed on as deleted with revision 0, which tells it from a deletion
  // read from the bucket. On the first watch known_ has only seen keys, so nothing is reported.
  void FinishCatchUp(const std::set<std::string>& seen) {
    for (auto it = known_.begin(); it != known_.end();) {
      if (seen.count(it->first) != 0) {
        ++it;
        continue;
      }
      KvEntry gone;
      gone.key = it->first;
      gone.deleted = true;
      it = known_.erase(it);
      if (callbacks_.on_entry) callbacks_.on_entry(gone);
    }
    // Called after the inferred deletions, and again at the end of each re-watch, so the user must
    // accept it more than once.
    if (callbacks_.on_caught_up) callbacks_.on_caught_up();
  }

  bool Stopped() {
    std::lock_guard lock(mutex_);
    return stop_;
  }
  // The predicate ends the wait early once stop_ is set, even if the notify came before the wait
  // began.
  void Sleep(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, d, [this] { return stop_; });
  }

  std::shared_ptr<Connection> conn_;
  // Borrowed from the Bucket, whose destructor destroys it, so a bucket must outlive its watches.
  kvStore* kv_;
  std::string keys_;
  KvWatchCallbacks callbacks_;
  // Touched only by the watch's thread, so it needs no lock.
  std::map<std::string, uint64_t> known_;  // key -> revision handed on
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

class Bucket final : public KvBucket {
public:
  Bucket(std::shared_ptr<Connection> conn, kvStore* kv, std::string name, size_t max_value)
      : conn_(std::move(conn)), kv_(kv), name_(std::move(name)), max_value_(max_value) {}
  ~Bucket() override { Nats().kvStore_Destroy(kv_); }

  const std::string& name() const override { return name_; }

  // A missing key gives kNotFound and any other failure of the call kUnavailable, so a caller can
  // tell an absent key from an unreachable server.
  std::optional<KvEntry> Get(std::string_view key, KvError* error) override {
    Set(error, KvError::kNone);
    if (!ValidKey(key, false)) return Fail(error, KvError::kBadKey), std::nullopt;
    kvEntry* e = nullptr;
    const natsStatus s = Nats().kvStore_Get(&e, kv_, std::string(key).c_str());
    if (s == NATS_NOT_FOUND) return Fail(error, KvError::kNotFound), std::nullopt;
    if (s != NATS_OK) return Fail(error, KvError::kUnavailable), std::nullopt;
    KvEntry out = ToEntry(e);
    Nats().kvEntry_Destroy(e);
    return out;
  }

  // Writes whatever the key held before. A return of 0 means failure, as real revisions start at
  // 1.
  uint64_t Put(std::string_view key, std::string_view value, KvError* error) override {
    if (!Writable(key, value, error)) return 0;
    uint64_t rev = 0;
    const natsStatus s = Nats().kvStore_Put(&rev, kv_, std::string(key).c_str(), value.data(), Len(value));
    return s == NATS_OK ? rev : (Fail(error, KvError::kUnavailable), 0);
  }

  uint64_t Create(std::string_view key, std::string_view value, KvError* error) override {
    if (!Writable(key, value, error)) return 0;
    uint64_t rev = 0;
    const natsStatus s = Nats().kvStore_Create(&rev, kv_, std::string(key).c_str(), value.data(), Len(value));
    if (s == NATS_OK) return rev;
    // The failed status alone does not say why, so the key is read back: if it is there the answer
    // is kExists, otherwise kUnavailable.
    return Fail(error, Get(key, nullptr) ? KvError::kExists : KvError::kUnavailable), 0;
  }

  // Writes only if the key's latest revision is still last, which lets a caller read, change and
  // write back without overwriting someone else's change.
  uint64_t Update(std::string_view key, std::string_view value, uint64_t last, KvError* error) override {
    if (!Writable(key, value, error)) return 0;
    uint64_t rev = 0;
    const natsStatus s = Nats().kvStore_Update(&rev, kv_, std::string(key).c_str(), value.data(), Len(value), last);
    if (s == NATS_OK) return rev;
    KvError why = KvError::kUnavailable;
    // With last at 5, finding the key at 7 gives kWrongRevision. Finding it still at 5 means the
    // write failed for another reason, so kUnavailable stands.
    if (auto now = Get(key, nullptr)) why = now->revision != last ? KvError::kWrongRevision : why;
    else if (last != 0) why = KvError::kWrongRevision;
    return Fail(error, why), 0;
  }

  bool Delete(std::string_view key, KvError* error) override {
    Set(error, KvError::kNone);
    if (!ValidKey(key, false)) return Fail(error, KvError::kBadKey), false;
    if (Nats().kvStore_Delete(kv_, std::string(key).c_str()) == NATS_OK) return true;
    return Fail(error, KvError::kUnavailable), false;
  }

  // Publishes straight to the subject that stores the key: bucket b and key room.7 give
  // $KV.b.room.7. Nothing waits for JetStream's answer, so true means the client accepted the
  // message, not that it was stored.
  bool PutAsync(std::string_view key, std::string_view value) override {
    if (!ValidKey(key, false) || value.size() > max_value_) return false;
    const std::string subject = "$KV." + name_ + "." + std::string(key);
    return Nats().natsConnection_Publish(conn_->nc, subject.c_str(), value.data(), Len(value)) == NATS_OK;
  }

  // Publishes a delete marker without waiting for an answer, so a refusal because of a newer
  // revision is not visible to the caller. A last of 0 makes the removal unconditional.
  bool DeleteAsync(std::string_view key, uint64_t last) override {
    if (!ValidKey(key, false)) return false;
    const std::string subject = "$KV." + name_ + "." + std::string(key);
    natsMsg* msg = nullptr;
    if (Nats().natsMsg_Create(&msg, subject.c_str(), nullptr, nullptr, 0) != NATS_OK) return false;
    // The header a key-value delete is made of.
    bool ok = Nats().natsMsgHeader_Set(msg, "KV-Operation", "DEL") == NATS_OK;
    // JetStream refuses the write when the key has moved on since `last`.
    if (ok && last != 0)
      ok =
          Nats().natsMsgHeader_Set(msg, "Nats-Expected-Last-Subject-Sequence", std::to_string(last).c_str()) == NATS_OK;
    ok = ok && Nats().natsConnection_PublishMsg(conn_->nc, msg) == NATS_OK;
    // Publishing does not take ownership of the message, so it is destroyed whether or not the
    // steps before succeeded.
    Nats().natsMsg_Destroy(msg);
    return ok;
  }

  std::optional<std::vector<std::string>> Keys(KvError* error) override {
    Set(error, KvError::kNone);
    kvKeysList list{};
    kvWatchOptions o;
    Nats().kvWatchOptions_Init(&o);
    o.Timeout = kJetStreamWaitMs;
    const natsStatus s = Nats().kvStore_Keys(&list, kv_, &o);
    // A bucket without keys is a valid answer, an empty list; nullopt is kept for failure.
    if (s == NATS_NOT_FOUND) return std::vector<std::string>{};
    if (s != NATS_OK) return Fail(error, KvError::kUnavailable), std::nullopt;
    std::vector<std::string> keys(list.Keys, list.Keys + list.Count);
    Nats().kvKeysList_Destroy(&list);
    return keys;
  }

  std::unique_ptr<KvWatch> Watch(std::string_view keys, KvWatchCallbacks callbacks) override {
    if (!ValidKey(keys, true)) return nullptr;
    // The word class is needed because this member function hides the type of the same name.
    return std::make_unique<class Watch>(conn_, kv_, std::string(keys), std::move(callbacks));
  }

private:
  static void Set(KvError* error, KvError e) {
    if (error != nullptr) *error = e;
  }
  static void Fail(KvError* error, KvError e) { Set(error, e); }
  static int Len(std::string_view v) { return static_cast<int>(v.size()); }
  bool Writable(std::string_view key, std::string_view value, KvError* error) const {
    Set(error, KvError::kNone);
    if (!ValidKey(key, false)) return Fail(error, KvError::kBadKey), false;
    // The server's limit is set 1024 bytes higher when Bus creates the bucket, so the exact limit
    // on the value is enforced here.
    if (value.size() > max_value_) return Fail(error, KvError::kTooLarge), false;
    return true;
  }

  std::shared_ptr<Connection> conn_;
  kvStore* kv_;
  std::string name_;
  size_t max_value_;
};

class Bus final : public NatsBus {
public:
  explicit Bus(std::shared_ptr<Connection> conn) : conn_(std::move(conn)) {}

  bool connected() const override { return Nats().natsConnection_Status(conn_->nc) == NATS_CONN_STATUS_CONNECTED; }

  // True means the client took the message for sending; Flush is the way to wait until the server
  // has handled it.
  bool Publish(std::string_view subject, std::string_view data) override {
    if (data.size() > kMaxPayload || subject.empty()) return false;
    return Nats().natsConnection_Publish(conn_->nc, std::string(subject).c_str(), data.data(),
                                         static_cast<int>(data.size())) == NATS_OK;
  }

  // Without a queue name each subscriber receives every message; subscribers that share a queue
  // name have each message delivered to one of them.
  std::unique_ptr<NatsSubscription> Subscribe(std::string_view subject,
                                              std::function<void(const BusMessage&)> on_message,
                                              std::string_view queue) override {
    auto sink = std::make_shared<SubscriptionSink>();
    sink->on_message = std::move(on_message);
    // libnats carries one raw pointer, so it gets a heap-allocated reference of its own, which
    // keeps the sink alive for a callback that outlasts the handle.
    auto* closure = new std::shared_ptr<SubscriptionSink>(sink);
    natsSubscription* sub = nullptr;
    const std::string subj(subject);
    const natsStatus s = queue.empty()
                             ? Nats().natsConnection_Subscribe(&sub, conn_->nc, subj.c_str(), OnMessage, closure)
                             : Nats().natsConnection_QueueSubscribe(&sub, conn_->nc, subj.c_str(),
                                                                    std::string(queue).c_str(), OnMessage, closure);
    if (s != NATS_OK) {
      // No subscription was made, so no completion callback will free the closure.
      delete closure;
      conn_->Log("NATS: cannot subscribe to " + subj + ": " + StatusText(s));
      return nullptr;
    }
    if (Nats().natsSubscription_SetOnCompleteCB(sub, OnSubscriptionComplete, closure) != NATS_OK) {
      // Without the completion the closure may be in use to the end: keep it.
      conn_->Log("NATS: subscription to " + subj + " has no completion callback");
    }
    // A room's relay must not be cut off by a burst: allow far more than the default 64 MiB pending.
    Nats().natsSubscription_SetPendingLimits(sub, 1 << 20, 256 << 20);
    return std::make_unique<Subscription>(conn_, sub, std::move(sink));
  }

  // Blocks until the first reply or the timeout. An empty reply gives an empty string, while
  // nullopt stands for a failure or for data above kMaxPayload in either direction.
  std::optional<std::string> Request(std::string_view subject, std::string_view data,
                                     std::chrono::milliseconds timeout) override {
    if (data.size() > kMaxPayload) return std::nullopt;
    natsMsg* reply = nullptr;
    const natsStatus s = Nats().natsConnection_Request(&reply, conn_->nc, std::string(subject).c_str(), data.data(),
                                                       static_cast<int>(data.size()), timeout.count());
    if (s != NATS_OK) return std::nullopt;
    std::optional<std::string> out;
    const int len = Nats().natsMsg_GetDataLength(reply);
    if (len >= 0 && static_cast<size_t>(len) <= kMaxPayload) out.emplace(Nats().natsMsg_GetData(reply), len);
    Nats().natsMsg_Destroy(reply);
    return out;
  }

  bool Respond(const BusMessage& request, std::string_view data) override {
    // A message that was published without a reply subject has nowhere to send an answer.
    if (request.reply.empty()) return false;
    return Publish(request.reply, data);
  }

  // Waits for a round trip to the server, so success means it has processed what was published on
  // this connection before.
  bool Flush(std::chrono::milliseconds timeout) override {
    return Nats().natsConnection_FlushTimeout(conn_->nc, timeout.count()) == NATS_OK;
  }

  // Opens the bucket if it exists and creates it only when it is not found. The options therefore
  // shape a new bucket; an existing one keeps its server-side settings, though max_value_size is
  // still applied by the returned handle.
  std::unique_ptr<KvBucket> Bucket(std::string_view name, const KvBucketOptions& options, std::string* error) override {
    const std::string bucket(name);
    kvStore* kv = nullptr;
    natsStatus s = Nats().js_KeyValue(&kv, conn_->js, bucket.c_str());
    if (s == NATS_NOT_FOUND) {
      kvConfig cfg;
      Nats().kvConfig_Init(&cfg);
      cfg.Bucket = bucket.c_str();
      // Only the latest value of each key is kept.
      cfg.History = 1;
      // The server counts the headers of a conditional write too; the bucket checks the value itself.
      cfg.MaxValueSize = static_cast<int32_t>(options.max_value_size + 1024);
      // libnats takes nanoseconds, so a max_age of 2 seconds becomes 2000000000; 0 means entries
      // do not expire.
      cfg.TTL = std::chrono::duration_cast<std::chrono::nanoseconds>(options.max_age).count();
      cfg.StorageType = options.in_memory ? js_MemoryStorage : js_FileStorage;
      s = Nats().js_CreateKeyValue(&kv, conn_->js, &cfg);
      if (s != NATS_OK) s = Nats().js_KeyValue(&kv, conn_->js, bucket.c_str());  // another made it meanwhile
    }
    if (s != NATS_OK) {
      if (error != nullptr) *error = "NATS: no key-value bucket " + bucket + ": " + StatusText(s);
      return nullptr;
    }
    return std::make_unique<class Bucket>(conn_, kv, bucket, options.max_value_size);
  }

private:
  std::shared_ptr<Connection> conn_;
};

void OnDisconnected(natsConnection*, void* closure) {
  auto* ev = static_cast<ConnectionEvents*>(closure);
  if (ev->closing) return;
  ev->Log("NATS: connection lost; reconnecting");
  if (ev->on_disconnected) ev->on_disconnected();
}

void OnReconnected(natsConnection*, void* closure) {
  auto* ev = static_cast<ConnectionEvents*>(closure);
  // Each Watch compares this count with the one it started from, and makes a new watcher when they
  // differ.
  ev->reconnects->fetch_add(1);
  if (ev->closing) return;
  ev->Log("NATS: reconnected");
  if (ev->on_reconnected) ev->on_reconnected();
}

void OnAsyncError(natsConnection*, natsSubscription*, natsStatus err, void* closure) {
  auto* ev = static_cast<ConnectionEvents*>(closure);
  if (!ev->closing) ev->Log(std::string("NATS: ") + Nats().natsStatus_GetText(err));
}

void OnClosed(natsConnection*, void* closure) { delete static_cast<ConnectionEvents*>(closure); }

}  // namespace

// Drops the user information from each server in a comma-separated list: u:p@a,b becomes a,b. A
// scheme in front is kept.
std::string RedactedUrl(std::string_view url) {
  std::string out;
  size_t i = 0;
  while (i <= url.size()) {
    const size_t end = std::min(url.find(',', i), url.size());
    const std::string_view one = url.substr(i, end - i);
    const size_t scheme = one.find("://");
    const size_t host = scheme == std::string_view::npos ? 0 : scheme + 3;
    // The last @ is taken, so a password that contains one is removed whole.
    const size_t at = one.rfind('@');
    if (at != std::string_view::npos && at >= host)
      out += std::string(one.substr(0, host)) + std::string(one.substr(at + 1));
    else out += std::string(one);
    if (end >= url.size()) break;
    out += ',';
    i = end + 1;
  }
  return out;
}

std::unique_ptr<NatsBus> NatsBus::Connect(const NatsBusOptions& options, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<NatsBus> {
    if (error != nullptr) *error = "cannot connect to NATS at " + RedactedUrl(options.url) + ": " + why;
    return nullptr;
  };
  std::string unloadable;
  // Must succeed before anything else here, because Nats() dereferences the loaded table without a
  // check.
  if (LoadNatsLibrary(&unloadable) == nullptr) return fail(unloadable);
  natsOptions* o = nullptr;
  if (Nats().natsOptions_Create(&o) != NATS_OK) return fail("out of memory");
  auto conn = std::make_shared<Connection>();
  conn->log = options.log;
  auto events = std::make_unique<ConnectionEvents>();
  events->on_disconnected = options.on_disconnected;
  events->on_reconnected = options.on_reconnected;
  events->log = options.log;
  conn->reconnects = events->reconnects;
  // From here each step runs only while s is still NATS_OK, so the first failure skips the rest
  // and is the one reported.
  natsStatus s = Nats().natsOptions_SetURL(o, options.url.c_str());
  if (s == NATS_OK && !options.name.empty()) s = Nats().natsOptions_SetName(o, options.name.c_str());
  if (s == NATS_OK && !options.credentials.user.empty())
    s = Nats().natsOptions_SetUserInfo(o, options.credentials.user.c_str(), options.credentials.password.c_str());
  if (s == NATS_OK && !options.credentials.token.empty())
    s = Nats().natsOptions_SetToken(o, options.credentials.token.c_str());
  if (s == NATS_OK) s = Nats().natsOptions_SetTimeout(o, options.connect_timeout.count());
  if (s == NATS_OK) s = Nats().natsOptions_SetAllowReconnect(o, true);
  // A negative limit means libnats never gives up reconnecting.
  if (s == NATS_OK) s = Nats().natsOptions_SetMaxReconnect(o, -1);
  if (s == NATS_OK) s = Nats().natsOptions_SetReconnectWait(o, options.reconnect_wait.count());
  // A lost server is noticed within two seconds instead of NATS's default four minutes.
  if (s == NATS_OK) s = Nats().natsOptions_SetPingInterval(o, 1000);
  if (s == NATS_OK) s = Nats().natsOptions_SetMaxPingsOut(o, 2);
  if (s == NATS_OK) s = Nats().natsOptions_SetDisconnectedCB(o, OnDisconnected, events.get());
  if (s == NATS_OK) s = Nats().natsOptions_SetReconnectedCB(o, OnReconnected, events.get());
  if (s == NATS_OK) s = Nats().natsOptions_SetErrorHandler(o, OnAsyncError, events.get());
  if (s == NATS_OK) s = Nats().natsOptions_SetClosedCB(o, OnClosed, events.get());
  if (s != NATS_OK) {
    Nats().natsOptions_Destroy(o);
    return fail(Nats().natsStatus_GetText(s));  // never the full status text: it could echo an option
  }
  s = Nats().natsConnection_Connect(&conn->nc, o);
  // The connection works on its own copy of the options, so they can go whether or not it was
  // made.
  Nats().natsOptions_Destroy(o);
  if (s != NATS_OK) {
    conn->nc = nullptr;  // no connection, so no callback: `events` goes with this scope
    return fail(StatusText(s));
  }
  // From now on OnClosed frees the events; Connection keeps the pointer only to set closing.
  conn->events = events.release();
  jsOptions jo;
  Nats().jsOptions_Init(&jo);
  jo.Wait = kJetStreamWaitMs;
  // If this fails, conn is the only reference, so returning runs its destructor, which closes the
  // connection that was just opened.
  if ((s = Nats().natsConnection_JetStream(&conn->js, conn->nc, &jo)) != NATS_OK) {
    conn->js = nullptr;
    return fail("no JetStream: " + StatusText(s));
  }
  return std::make_unique<Bus>(conn);
}

}  // namespace dodori::servers::cluster
