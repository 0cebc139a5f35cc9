/*
 * Runs the bus against real NATS server processes, one or more started by each test that needs a
 * network. Callbacks put what they receive into an Inbox, and the test thread waits there for a
 * number of items before it checks them. A subscription must be flushed to the server before
 * another connection publishes, since plain NATS messages are not kept for late subscribers. What
 * a callback refers to is declared ahead of its subscription or watch, so it is destroyed after
 * it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "cluster/NatsBus.h"
#include "support/NatsServerProcess.h"

namespace dodori::servers::cluster {
namespace {

using namespace std::chrono_literals;
using test::NatsServerProcess;

// Collects what callbacks hand over, for a test thread to wait on.
template <class T>
class Inbox {
public:
  // Called from the callbacks, while the test thread may be waiting or copying; the mutex covers
  // both.
  void Add(T v) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(v));
    cv_.notify_all();
  }
  // Returns false if fewer than n items are there when the time is up. Items are never removed, so
  // n counts from the start, not from this call, and items that came before the call count too.
  bool WaitFor(size_t n, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return items_.size() >= n; });
  }
  // Returns a copy made under the lock, so the caller can index it while callbacks go on adding.
  std::vector<T> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<T> items_;
};

// Gives null when the connection fails. A caller that does not care for the reason leaves error
// out, and the text goes into a local string.
std::unique_ptr<NatsBus> ConnectTo(const NatsServerProcess& nats, NatsCredentials credentials = {},
                                   std::string* error = nullptr) {
  NatsBusOptions o;
  o.url = nats.url();
  o.name = "test";
  o.credentials = std::move(credentials);
  std::string ignored;
  return NatsBus::Connect(o, error ? error : &ignored);
}

TEST(NatsBus, OnePublishersMessagesArriveInOrderAtEverySubscriber) {
  NatsServerProcess nats;
  ASSERT_TRUE(nats.Start());
  auto a = ConnectTo(nats);
  auto b = ConnectTo(nats);
  ASSERT_TRUE(a && b);
  Inbox<std::string> at_a, at_b;
  // The wildcard > matches one or more further tokens and * exactly one, so both subscriptions
  // take in dodori.t.x.
  auto sa = a->Subscribe("dodori.t.>", [&](const BusMessage& m) { at_a.Add(m.data); });
  auto sb = b->Subscribe("dodori.t.*", [&](const BusMessage& m) { at_b.Add(m.subject + "=" + m.data); });
  ASSERT_TRUE(sa && sb);
  // Waits until the server has handled both subscriptions. Without it, the first messages could
  // pass before b is subscribed, and b would never get them.
  ASSERT_TRUE(a->Flush(2s) && b->Flush(2s));
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(a->Publish("dodori.t.x", std::to_string(i)));
  ASSERT_TRUE(at_a.WaitFor(500));
  ASSERT_TRUE(at_b.WaitFor(500));
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(at_a.items()[i], std::to_string(i));
    EXPECT_EQ(at_b.items()[i], "dodori.t.x=" + std::to_string(i));
  }
}

TEST(NatsBus, NoCallbackRunsOnceTheSubscriptionIsGone) {
  NatsServerProcess nats;
  ASSERT_TRUE(nats.Start());
  auto bus = ConnectTo(nats);
  ASSERT_TRUE(bus);
  std::atomic<int> after{0};
  std::atomic<bool> gone{false};
  auto sub = bus->Subscribe("dodori.t", [&](const BusMessage&) {
    // The flag is set only after reset() has returned, so a callback that finds it set has started
    // too late.
    if (gone) ++after;
    // Makes the callbacks slower than the publisher: 2000 messages need at least 2 s, so many are
    // still to come when the subscription goes after 20 ms.
    std::this_thread::sleep_for(1ms);
  });
  std::thread flood([&] {
    for (int i = 0; i < 2000; ++i) bus->Publish("dodori.t", "x");
  });
  std::this_thread::sleep_for(20ms);
  sub.reset();
  gone = true;
  flood.join();
  // The flush and the pause give a late callback time to show itself before the count is read.
  bus->Flush(2s);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(after.load(), 0);
}

TEST(NatsBus, RequestIsAnsweredByASubscriberAndTimesOutWithoutOne) {
  NatsServerProcess nats;
  ASSERT_TRUE(nats.Start());
  auto server = ConnectTo(nats);
  auto client = ConnectTo(nats);
  ASSERT_TRUE(server && client);
  // Nobody is subscribed yet, so the request ends without an answer.
  EXPECT_FALSE(client->Request("dodori.echo", "ping", 300ms));
  auto sub = server->Subscribe("dodori.echo", [&](const BusMessage& m) { server->Respond(m, "re:" + m.data); });
  ASSERT_TRUE(server->Flush(2s));
  EXPECT_EQ(client->Request("dodori.echo", "ping", 2s), std::optional<std::string>("re:ping"));
  // A single byte over the limit makes Publish return false.
  EXPECT_FALSE(client->Publish("dodori.big", std::string(kMaxPayload + 1, 'x')));
}

TEST(NatsBus, BucketKeepsValuesAndRefusesStaleOrInvalidWrites) {
  NatsServerProcess nats;
  ASSERT_TRUE(nats.Start());
  auto bus = ConnectTo(nats);
  ASSERT_TRUE(bus);
  KvBucketOptions o;
  // The 17-byte value further down is one byte too long for this bucket.
  o.max_value_size = 16;
  auto kv = bus->Bucket("dodori-test", o);
  ASSERT_TRUE(kv);
  KvError e = KvError::kNone;
  EXPECT_FALSE(kv->Get("room.1", &e));
  EXPECT_EQ(e, KvError::kNotFound);

  // Create works only on a key without a value. The writes that return a revision give 0 on
  // failure, with the reason in e.
  const uint64_t r1 = kv->Create("room.1", "a", &e);
  ASSERT_NE(r1, 0u);
  EXPECT_EQ(kv->Create("room.1", "b", &e), 0u);
  EXPECT_EQ(e, KvError::kExists);
  const uint64_t r2 = kv->Update("room.1", "c", r1, &e);
  ASSERT_GT(r2, r1);
  // r1 was the current revision until the update before made it r2, so this writer's view is stale
  // and "c" must stay.
  EXPECT_EQ(kv->Update("room.1", "d", r1, &e), 0u);
  EXPECT_EQ(e, KvError::kWrongRevision);
  EXPECT_EQ(kv->Get("room.1")->value, "c");

  EXPECT_EQ(kv->Put("room.2", std::string(17, 'x'), &e), 0u);
  EXPECT_EQ(e, KvError::kTooLarge);
  EXPECT_EQ(kv->Put("bad key", "x", &e), 0u);
  EXPECT_EQ(e, KvError::kBadKey);
  EXPECT_EQ(kv->Put(".room", "x", &e), 0u);
  EXPECT_EQ(e, KvError::kBadKey);

  ASSERT_TRUE(kv->Delete("room.1"));
  EXPECT_FALSE(kv->Get("room.1", &e));
  EXPECT_EQ(e, KvError::kNotFound);
  EXPECT_NE(kv->Create("room.1", "again"), 0u) << "a deleted key may be created anew";

  // Writes that do not wait: a delete conditional on a revision leaves a key that moved on.
  ASSERT_TRUE(kv->PutAsync("room.3", "first"));
  // PutAsync does not wait for its result; after the flush the value can be read back.
  ASSERT_TRUE(bus->Flush(2s));
  const uint64_t first = kv->Get("room.3")->revision;
  ASSERT_NE(kv->Put("room.3", "second"), 0u);
  // The key has moved on to "second", so a delete that names the first revision must not remove
  // it.
  ASSERT_TRUE(kv->DeleteAsync("room.3", first));
  ASSERT_TRUE(bus->Flush(2s));
  EXPECT_EQ(kv->Get("room.3")->value, "second");
  ASSERT_TRUE(kv->DeleteAsync("room.3", kv->Get("room.3")->revision));
  // DeleteAsync returning true does not mean that the key is gone already, so the check polls for
  // up to 2 s.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (kv->Get("room.3") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(kv->Get("room.3"));

  // A second binding sees the same bucket.
  auto other = ConnectTo(nats)->Bucket("dodori-test", o);
  // The bus that opened this bucket was a temporary and is already gone; the bucket has to go on
  // working without it.
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Get("room.1")->value, "again");
}

// A copy of what the watch hands over, kept for checks after the callback has returned.
struct Change {
  std::string key;
  std::string value;
  bool deleted;
};

TEST(NatsBus, WatchGivesCurrentValuesThenChangesAndSurvivesARestart) {
  NatsServerProcess nats;
  ASSERT_TRUE(nats.Start());
  auto bus = ConnectTo(nats);
  ASSERT_TRUE(bus);
  auto kv = bus->Bucket("dodori-test");
  ASSERT_TRUE(kv);
  kv->Put("r.1", "one");
  kv->Put("r.2", "two");
  // The watch on r.* must not deliver this key; it would be one item too many in the final count.
  kv->Put("other", "not watched");

  Inbox<Change> changes;
  std::atomic<int> caught_up{0};
  auto watch = kv->Watch("r.*", {[&](const KvEntry& e) {
                                   changes.Add({e.key, e.value, e.deleted});
                                 },
                                 [&] { ++caught_up; }});
  ASSERT_TRUE(watch);
  // Both first values must be in before r.1 changes, or the watch might show only "uno" for it.
  ASSERT_TRUE(changes.WaitFor(2));
  kv->Put("r.1", "uno");
  kv->Delete("r.2");
  ASSERT_TRUE(changes.WaitFor(4));

  // Restart NATS with the same folder; meanwhile nothing, then a change after it.
  ASSERT_TRUE(nats.Restart());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  uint64_t rev = 0;
  // Put gives 0 until the connection and the bucket are back, so it is repeated every 50 ms for up
  // to 5 s.
  while (rev == 0 && std::chrono::steady_clock::now() < deadline) {
    rev = kv->Put("r.3", "three");
    if (rev == 0) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(rev, 0u) << "the bucket is usable again after the restart";
  ASSERT_TRUE(changes.WaitFor(5));
  // Leaves time for repeated values to arrive; without the pause, the count of 5 could be read too
  // early to notice them.
  std::this_thread::sleep_for(300ms);

  const auto got = changes.items();
  ASSERT_EQ(got.size(), 5u) << "a re-watch repeats no value already given";
  const std::vector<std::pair<std::string, std::string>> want{
      {"r.1", "one"}, {"r.2", "two"}, {"r.1", "uno"}, {"r.2", ""}, {"r.3", "three"}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].key, want[i].first) << i;
    EXPECT_EQ(got[i].value, want[i].second) << i;
  }
  EXPECT_TRUE(got[3].deleted);
  // Only a lower bound, as a watch set up again after the restart may report catching up once
  // more.
  EXPECT_GE(caught_up.load(), 1);
}

TEST(NatsBus, CredentialsAreCheckedAndNeverInTheError) {
  NatsServerProcess nats({"node", "s3cret-pass", ""});
  ASSERT_TRUE(nats.Start());
  std::string error;
  EXPECT_FALSE(ConnectTo(nats, {"node", "wrong-pass", ""}, &error));
  // The error has to name the server, so that whoever reads it knows which one refused, but not
  // the password tried.
  EXPECT_NE(error.find("127.0.0.1"), std::string::npos) << error;
  EXPECT_EQ(error.find("wrong-pass"), std::string::npos) << error;
  EXPECT_TRUE(ConnectTo(nats, {"node", "s3cret-pass", ""}));

  NatsServerProcess by_token({"", "", "t0ken-value"});
  ASSERT_TRUE(by_token.Start());
  EXPECT_FALSE(ConnectTo(by_token, {}, &error));
  EXPECT_TRUE(ConnectTo(by_token, {"", "", "t0ken-value"}));
}

TEST(NatsBus, RedactedUrlDropsUserInformation) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"nats://127.0.0.1:4222", "nats://127.0.0.1:4222"},
      {"nats://user:pa@ss@host:4222", "nats://host:4222"},
      {"nats://token@host", "nats://host"},
      {"a:b@host:1", "host:1"},
      {"nats://u:p@h1:1,nats://h2:2,nats://t@h3", "nats://h1:1,nats://h2:2,nats://h3"},
      {"", ""},
  };
  // In pa@ss the password itself holds an @, so the user part ends at the last @ of its entry.
  // Each entry of a comma-separated list is handled by itself, with or without a scheme.
  for (const auto& [in, out] : cases) EXPECT_EQ(RedactedUrl(in), out) << in;
}

}  // namespace
}  // namespace dodori::servers::cluster
