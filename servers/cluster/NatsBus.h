#pragma once
// The servers' one connection to NATS: publish, subscribe, request/reply and
// JetStream key-value buckets, over libnats. It reconnects forever by itself
// and re-creates its subscriptions' and watches' server side after a NATS
// restart, so users hold their handles for as long as they need them.
//
// Threads: message and watch callbacks run on libnats's (or the bus's) own
// threads, never on the caller's; a callback must be quick and hand its work
// over to the thread that owns what it changes. Payloads come from other
// processes: a callback checks what it parses (they are bounded by the
// server's max_payload, and the bus drops anything over kMaxPayload).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dodori::servers::cluster {

// Largest payload the bus sends or hands to a callback (NATS's default max_payload).
inline constexpr size_t kMaxPayload = 1u << 20;

// NATS's authentication: a user and password, or a token, or nothing. Secrets, never logged.
struct NatsCredentials {
  std::string user;
  std::string password;
  std::string token;
};

struct NatsBusOptions {
  std::string url;   // nats://host:port (a comma-separated list is allowed); never with credentials in it
  std::string name;  // the connection's name as the NATS server shows it, e.g. "dodori node a"
  NatsCredentials credentials;
  std::chrono::milliseconds connect_timeout{2000};  // for the first connection only
  std::chrono::milliseconds reconnect_wait{250};    // between attempts after a loss, forever
  // Told (on a libnats thread) when the connection is lost and when it is back.
  std::function<void()> on_disconnected;
  std::function<void()> on_reconnected;
  // Receives the bus's own log lines (no secrets in them); default: none.
  std::function<void(const std::string&)> log;
};

struct BusMessage {
  std::string subject;
  std::string reply;  // empty unless the sender expects an answer (see NatsBus::Respond)
  std::string data;
};

// One subscription; unsubscribes when destroyed. After that no callback of it runs.
class NatsSubscription {
public:
  virtual ~NatsSubscription() = default;
};

// One key's value in a bucket.
struct KvEntry {
  std::string key;
  std::string value;  // empty for a deletion
  uint64_t revision = 0;
  bool deleted = false;  // the key was deleted or purged
};

struct KvWatchCallbacks {
  // Every change of a watched key, in revision order; first the current value of each key.
  // A key found gone after a re-watch (the server lost it meanwhile) comes deleted with revision 0.
  std::function<void(const KvEntry&)> on_entry;
  // Once the current values have all been given (again after a re-watch that followed a restart).
  std::function<void()> on_caught_up;
};

// One watch; stops when destroyed. After that no callback of it runs.
class KvWatch {
public:
  virtual ~KvWatch() = default;
};

struct KvBucketOptions {
  size_t max_value_size = 64u << 10;  // a put of more is refused
  std::chrono::seconds max_age{0};    // entries older than this go; 0: never
  bool in_memory = false;             // JetStream memory storage instead of the -sd folder
};

// Why a key-value call failed, when it did.
enum class KvError { kNone, kNotFound, kExists, kWrongRevision, kTooLarge, kBadKey, kUnavailable };

// A JetStream key-value bucket. Keys: A-Z a-z 0-9 and - _ . / = (no leading or trailing dot).
// Every call blocks (up to the bus's request time-out) and is safe from any thread.
class KvBucket {
public:
  virtual ~KvBucket() = default;
  virtual const std::string& name() const = 0;
  // The key's current value; nullopt when it has none (or on failure, with `error` set).
  virtual std::optional<KvEntry> Get(std::string_view key, KvError* error = nullptr) = 0;
  // Sets the key; the new revision, or 0 on failure.
  virtual uint64_t Put(std::string_view key, std::string_view value, KvError* error = nullptr) = 0;
  // Sets the key only when it has no value (kExists otherwise); the new revision or 0.
  virtual uint64_t Create(std::string_view key, std::string_view value, KvError* error = nullptr) = 0;
  // Sets the key only when its revision is still `last` (kWrongRevision otherwise); the new revision or 0.
  virtual uint64_t Update(std::string_view key, std::string_view value, uint64_t last, KvError* error = nullptr) = 0;
  virtual bool Delete(std::string_view key, KvError* error = nullptr) = 0;
  // Put and Delete without waiting for the server's answer: for values written by the
  // thousand (presence), where a lost write costs nothing that the next one does not mend.
  // False only when the request cannot even be sent (bad key, too large, connection closed).
  // A delete with `last` non-zero takes effect only while the key's revision is still `last`.
  virtual bool PutAsync(std::string_view key, std::string_view value) = 0;
  virtual bool DeleteAsync(std::string_view key, uint64_t last = 0) = 0;
  // The keys that have a value now (nullopt on failure).
  virtual std::optional<std::vector<std::string>> Keys(KvError* error = nullptr) = 0;
  // Watches `keys` (a key, or a pattern with * for one token and > for the rest; ">" for all).
  virtual std::unique_ptr<KvWatch> Watch(std::string_view keys, KvWatchCallbacks callbacks) = 0;
};

class NatsBus {
public:
  // Connects (waiting up to connect_timeout); nullptr with `error` set when NATS cannot be
  // reached or refuses the credentials. The error names the URL without any credentials.
  static std::unique_ptr<NatsBus> Connect(const NatsBusOptions& options, std::string* error);
  virtual ~NatsBus() = default;

  // True while the connection is up (false during a reconnect).
  virtual bool connected() const = 0;
  // Sends at once, or buffers while reconnecting; false if it cannot (too large, closed, buffer full).
  virtual bool Publish(std::string_view subject, std::string_view data) = 0;
  // Subscribes to a subject (wildcards * and > allowed); `queue` non-empty: one member of that queue group.
  virtual std::unique_ptr<NatsSubscription> Subscribe(std::string_view subject,
                                                      std::function<void(const BusMessage&)> on_message,
                                                      std::string_view queue = {}) = 0;
  // Sends a request and waits for the first answer; nullopt on time-out or when nobody listens.
  virtual std::optional<std::string> Request(std::string_view subject, std::string_view data,
                                             std::chrono::milliseconds timeout) = 0;
  // Answers a request received by a subscription (does nothing when it expects no answer).
  virtual bool Respond(const BusMessage& request, std::string_view data) = 0;
  // Waits until the server has everything published so far; false on time-out.
  virtual bool Flush(std::chrono::milliseconds timeout) = 0;
  // Binds to the bucket, creating it with `options` when it does not exist; nullptr on failure.
  virtual std::unique_ptr<KvBucket> Bucket(std::string_view name, const KvBucketOptions& options = {},
                                           std::string* error = nullptr) = 0;
};

// `url` with any user:password@ taken out, fit for a log line.
std::string RedactedUrl(std::string_view url);

}  // namespace dodori::servers::cluster
