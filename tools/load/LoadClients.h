#pragma once
// The simulated class: one anchor and N viewers spread over polling threads
// (one thread polling thousands of peers collapses), each sending its share of
// the total rate; every text carries its send time so receivers measure latency.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CrowdLink.h"
#include "LatencyHistogram.h"

namespace dodori::load {

// Viewers of the class simulated outside this process (crowd processes): the
// last ones of the class, after the clients of this process.
class ExternalViewers {
public:
  virtual ~ExternalViewers() = default;
  virtual unsigned Count() const = 0;
  // Their progress so far, summed (reads what they reported).
  virtual CrowdStatus Status() = 0;
  // The class starts sending at t0_ns (steady clock).
  virtual void Start(int64_t t0_ns) = 0;
  // Ends them: their latencies, why joins failed ("N reason; ...", empty when none did),
  // and how many joined at each chat server port, added to `members_by_port`.
  virtual LatencyHistogram Finish(std::string* failures, std::map<uint16_t, uint64_t>* members_by_port) = 0;
};

struct LoadPlan {
  uint16_t port = 0;  // centre port (protocol clients) or broadcast port (raw peers)
  std::string password;
  std::string access_key;  // protocol clients enter with tickets minted with it; empty: none
  uint32_t room = 0;       // protocol clients only
  unsigned viewers = 100;
  double rate = 50;  // texts a second, all senders together
  double seconds = 10;
  unsigned threads = 8;
  double join_timeout = 120;         // seconds for every client to join
  double drain_timeout = 10;         // seconds to wait for late deliveries
  bool raw = false;                  // raw RakNet peers against a plain broadcast peer
  ExternalViewers* crowd = nullptr;  // the class's last crowd->Count() viewers; null: all here
  int client_nice = 5;               // scheduling priority of the client threads (0: as the server)
  // Room management by the anchor while sending (protocol clients only; 0: none). Mutes
  // alternate muting and unmuting the last viewer, who then sends no texts; permission
  // changes alternate forbidding and allowing documents, which touches neither texts nor
  // the anchor's pictures; pictures announce `picture_name` from the store.
  double mute_every = 0;        // seconds
  double permission_every = 0;  // seconds
  double picture_every = 0;     // seconds
  std::string picture_name;
  int picture_width = 0, picture_height = 0;
  // Called from the driving thread just before the first text and right after the sending time,
  // so that server figures cover the sending window and not the joining.
  std::function<void()> at_send_start, at_send_end;
};

struct LoadResult {
  unsigned clients = 0;
  unsigned joined = 0;
  uint64_t sent = 0;
  uint64_t delivered = 0;
  uint64_t expected = 0;
  double send_window = 0;  // seconds from the first send to the last delivery counted
  double deliveries_per_second = 0;
  double p50_ms = 0, p99_ms = 0, max_ms = 0;  // at every receiver
  // At the receivers of this process alone (real protocol clients), when there is a crowd.
  unsigned local_clients = 0;
  double local_p50_ms = 0, local_p99_ms = 0, local_max_ms = 0;
  uint64_t lost = 0;                             // crowd connections lost after joining
  std::string failures;                          // why crowd joins failed
  std::map<uint16_t, uint64_t> members_by_port;  // who joined at which chat server
  // The anchor's room management: what it sent, and the mute, permission and picture
  // events that reached the class (each reaches every member; a picture all but its sender).
  uint64_t mutes = 0, permissions = 0, pictures = 0;
  uint64_t events_delivered = 0, events_expected = 0;
  std::string error;
};

// Joins everyone, sends for plan.seconds, waits for the deliveries, disconnects.
LoadResult RunLoad(const LoadPlan& plan);

}  // namespace dodori::load
