#include "LoadClients.h"

#include <BitStream.h>
#include <MessageIdentifiers.h>
#include <RakPeerInterface.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "ChatConnection.h"
#include "ClientEvent.h"
#include "LoadText.h"
#include "LoadTickets.h"
#include "LoadUsers.h"
#include "SessionEnd.h"
#include "Wire.h"

namespace dodori::load {

namespace {

using SteadyClock = std::chrono::steady_clock;

// One simulated participant, driven by one polling thread only.
class Sim {
public:
  virtual ~Sim() = default;
  virtual void Start() = 0;
  virtual bool Joined() = 0;
  // The port of the chat server it joined (a cluster has one per node).
  virtual uint16_t ServerPort() const = 0;
  virtual bool Send(const std::string& text) = 0;
  virtual bool Mute(bool /*on*/, uint32_t /*userid*/, const std::string& /*nickname*/) { return false; }
  virtual bool Permission(uint8_t /*item*/, uint32_t /*value*/) { return false; }
  // Takes what has arrived; `on_text` sees each chat text, `on_event` the sub-id of every
  // mute, permission and extended payload. Returns how many packets or events were handled.
  template <class F, class G>
  int Drain(F&& on_text, G&& on_event) {
    int n = 0;
    std::string_view text;
    uint8_t sub = 0;
    while (n < 1000 && Next(&text, &sub)) {
      ++n;
      if (!text.empty()) on_text(text);
      if (sub == SUB_MUTE || sub == SUB_PERMISSION || sub == SUB_EXT_TEXT) on_event(sub);
    }
    return n;
  }
  virtual void Close() = 0;
  // Why a client that never got in cannot (a refused entry, an unknown room); empty when it may still.
  virtual std::string WhyOut() const { return {}; }

protected:
  // One step: true when something was handled; `text` is a chat text or empty, `sub` the
  // sub-id behind the event (0 for transport events).
  virtual bool Next(std::string_view* text, uint8_t* sub) = 0;
};

// A real ChatConnection, started the way the chat window starts it.
class ProtocolSim final : public Sim {
public:
  ProtocolSim(const LoadPlan& plan, uint32_t userid, uint8_t role, const std::string& nickname) {
    conn_.SetSvrInfo("127.0.0.1", plan.port, plan.room, plan.viewers + 8);
    conn_.SetUserInfo(nickname, userid, 0, role);
    if (!plan.access_key.empty())
      conn_.SetTicket(MemberTicket(plan.access_key, plan.room, userid, role, nickname, plan.seconds));
    password_ = plan.password;
    port_ = plan.port;
    room_ = plan.room;
  }
  void Start() override {
    conn_.Centre().SetServer("127.0.0.1", port_, password_);
    conn_.Centre().Connect(false);
  }
  bool Joined() override { return conn_.Chat().InRoom(); }
  uint16_t ServerPort() const override { return conn_.Chat().Port(); }
  bool Send(const std::string& text) override { return !conn_.Chat().Entering() && conn_.Chat().SendText(text) == 0; }
  bool Mute(bool on, uint32_t userid, const std::string& nickname) override {
    return conn_.Chat().SendMute(on ? 1 : 0, userid, nickname) != 0;
  }
  bool Permission(uint8_t item, uint32_t value) override { return conn_.Chat().SendPermission(item, value) != 0; }
  void Close() override { conn_.CloseAll(); }
  std::string WhyOut() const override { return SessionEndReason(conn_, room_); }

protected:
  bool Next(std::string_view* text, uint8_t* sub) override {
    ClientEvent e;
    uint32_t len = 0;
    conn_.Poll(e, len);
    if (len == 0) return false;
    *sub = e.sub_id;
    *text = e.sub_id == SUB_TEXT ? std::string_view(e.text, len) : std::string_view();
    return true;
  }

private:
  ChatConnection conn_;
  std::string password_;
  uint16_t port_ = 0;
  uint32_t room_ = 0;
};

// A bare RakNet peer for the baseline: sends the same text packets, reads them back.
class RawSim final : public Sim {
public:
  RawSim(const LoadPlan& plan, uint32_t userid) : plan_(plan), userid_(userid) {}
  ~RawSim() override { Close(); }
  void Start() override {
    peer_ = RakNet::RakPeerInterface::GetInstance();
    RakNet::SocketDescriptor sd;
    peer_->Startup(1, &sd, 1);
    peer_->Connect("127.0.0.1", plan_.port, plan_.password.data(), int(plan_.password.size()));
  }
  bool Joined() override { return joined_; }
  uint16_t ServerPort() const override { return plan_.port; }
  bool Send(const std::string& text) override {
    RakNet::BitStream bs;
    PacketWriter(bs, SUB_TEXT).String(text).String("viewer").U32(userid_).U32(0).U8(0);
    return peer_->Send(&bs, HIGH_PRIORITY, RELIABLE_ORDERED, 0, RakNet::UNASSIGNED_SYSTEM_ADDRESS, true) != 0;
  }
  void Close() override {
    if (!peer_) return;
    if (packet_) peer_->DeallocatePacket(packet_);
    packet_ = nullptr;
    peer_->Shutdown(300);
    RakNet::RakPeerInterface::DestroyInstance(peer_);
    peer_ = nullptr;
  }

protected:
  bool Next(std::string_view* text, uint8_t* sub) override {
    if (packet_) peer_->DeallocatePacket(packet_);
    packet_ = peer_->Receive();
    if (!packet_) return false;
    *text = {};
    *sub = 0;
    if (packet_->data[0] == ID_CONNECTION_REQUEST_ACCEPTED) joined_ = true;
    if (packet_->length > 2 && packet_->data[0] == ID_APP_PACKET && packet_->data[1] == SUB_TEXT) {
      PacketReader r(packet_->data + 2, packet_->length - 2);
      // The text stays in the packet until the next step.
      const uint16_t count = r.U16();
      if (!r.Exhausted() && count <= r.Remaining())
        *text = std::string_view(reinterpret_cast<const char*>(packet_->data + 4), count);
    }
    return true;
  }

private:
  const LoadPlan& plan_;
  uint32_t userid_;
  RakNet::RakPeerInterface* peer_ = nullptr;
  RakNet::Packet* packet_ = nullptr;
  bool joined_ = false;
};

enum Phase : int { kJoining, kSending, kDraining, kDone };

struct Shared {
  std::atomic<int> phase{kJoining};
  std::atomic<unsigned> joined{0};
  std::atomic<unsigned> turned_away{0};  // clients here that cannot get in (WhyOut), so nobody waits for them
  std::atomic<uint64_t> crowd_joins{0};  // joins of the crowd that ended, either way
  std::atomic<uint64_t> sent{0};
  std::atomic<uint64_t> delivered{0};
  std::atomic<uint64_t> mutes{0}, permissions{0}, pictures{0};
  std::atomic<uint64_t> events_delivered{0};
  std::atomic<int64_t> last_delivery_ns{0};
  int64_t t0_ns = 0;         // written before phase becomes kSending
  std::mutex latency_mutex;  // guards the four below
  LatencyHistogram latency;
  std::map<uint16_t, uint64_t> members_by_port;
  // The first client that did not get in and could tell why (a room with an anchor of its own refuses ours).
  unsigned refused_index = 0;
  std::string refused_why;
};

// The anchor's room management during the sending time: each kind on its own
// period from the start, alternating on and off.
class AnchorDuties {
public:
  // `local`: the clients of this process, of whom the last is the one muted.
  AnchorDuties(const LoadPlan& plan, unsigned local) : plan_(plan), quiet_(QuietViewer(plan, local)) {}

  // The viewer the anchor mutes and unmutes (client index), or 0 when nobody is muted.
  static unsigned QuietViewer(const LoadPlan& plan, unsigned local) {
    return plan.mute_every > 0 && local > 2 ? local - 1 : 0;
  }
  void Start(int64_t t0_ns) {
    next_mute_ = t0_ns + Ns(plan_.mute_every);
    next_permission_ = t0_ns + Ns(plan_.permission_every);
    next_picture_ = t0_ns + Ns(plan_.picture_every);
  }
  // Sends whatever is due before end_ns; how many were sent.
  int Run(Sim& anchor, Shared& shared, int64_t now, int64_t end_ns) {
    int sent = 0;
    if (quiet_ && Due(plan_.mute_every, &next_mute_, now, end_ns)) {
      const bool on = shared.mutes.load() % 2 == 0;
      if (anchor.Mute(on, LoadUserId(quiet_), LoadNickname(quiet_))) shared.mutes.fetch_add(1), ++sent;
    }
    if (Due(plan_.permission_every, &next_permission_, now, end_ns)) {
      const uint32_t value = shared.permissions.load() % 2 == 0 ? 1 : 0;
      if (anchor.Permission(3, value)) shared.permissions.fetch_add(1), ++sent;  // documents
    }
    if (!plan_.picture_name.empty() && Due(plan_.picture_every, &next_picture_, now, end_ns)) {
      const std::string payload = "<zt_chat_ext>{\"Type\":\"image\",\"Name\":\"" + plan_.picture_name +
                                  "\",\"Width\":" + std::to_string(plan_.picture_width) +
                                  ",\"Height\":" + std::to_string(plan_.picture_height) + "}";
      if (anchor.Send(payload)) shared.pictures.fetch_add(1), ++sent;
    }
    return sent;
  }
  bool Quiet(unsigned index) const { return quiet_ != 0 && index == quiet_; }

private:
  static int64_t Ns(double seconds) { return int64_t(seconds * 1e9); }
  static bool Due(double every, int64_t* next, int64_t now, int64_t end_ns) {
    if (every <= 0 || now < *next || *next >= end_ns) return false;
    *next += Ns(every);
    return true;
  }
  const LoadPlan& plan_;
  unsigned quiet_;
  int64_t next_mute_ = 0, next_permission_ = 0, next_picture_ = 0;
};

// `local` clients run in this process; `total` is the whole class, for the sending schedule.
void Worker(const LoadPlan& plan, Shared& shared, unsigned first, unsigned count, unsigned local, unsigned total) {
  // Before any peer exists: RakNet's threads inherit this thread's priority, so
  // the thousands of client threads yield to the server being measured.
  if (plan.client_nice > 0) setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), plan.client_nice);
  AnchorDuties duties(plan, local);
  std::vector<std::unique_ptr<Sim>> sims;
  for (unsigned i = first; i < first + count; ++i) {
    // Client 0 is the anchor; viewers follow.
    if (plan.raw) sims.push_back(std::make_unique<RawSim>(plan, LoadUserId(i)));
    else sims.push_back(std::make_unique<ProtocolSim>(plan, LoadUserId(i), i == 0 ? 1 : 0, LoadNickname(i)));
  }
  // With a crowd, the clients here join spread over its joining, so that they sit all
  // along the server's list of connections and not only at its head, where a broadcast
  // reaches first: client i of `local` joins once i/local of the crowd's joins ended.
  const uint64_t outside = total - local;
  const auto may_start = [&](size_t k) {
    const unsigned index = first + unsigned(k);
    return index == 0 || shared.crowd_joins.load() >= uint64_t(double(index) / local * double(outside));
  };
  size_t started = 0;

  LatencyHistogram latencies;
  std::vector<bool> counted(sims.size(), false), turned_away(sims.size(), false);
  int64_t next_turned_away_check = 0;
  std::vector<int64_t> next_send(sims.size(), 0);
  const double interval_s = double(total) / plan.rate;
  bool schedule_ready = false;

  while (shared.phase.load() != kDone) {
    const int phase = shared.phase.load();
    while (started < sims.size() && (phase != kJoining || may_start(started))) sims[started++]->Start();
    if (phase == kSending && !schedule_ready) {
      for (size_t k = 0; k < sims.size(); ++k)
        next_send[k] = shared.t0_ns + int64_t(double(first + k) / plan.rate * 1e9);
      duties.Start(shared.t0_ns);
      schedule_ready = true;
    }
    const int64_t end_ns = shared.t0_ns + int64_t(plan.seconds * 1e9);
    int handled = 0;
    for (size_t k = 0; k < started; ++k) {
      Sim& s = *sims[k];
      handled += s.Drain(
          [&](std::string_view text) {
            const int64_t at = SentAt(text);
            if (at < 0) return;
            const int64_t now = NowNs();
            latencies.Add(uint64_t(std::max<int64_t>(0, now - at) / 1000));
            shared.delivered.fetch_add(1, std::memory_order_relaxed);
            int64_t last = shared.last_delivery_ns.load(std::memory_order_relaxed);
            while (now > last && !shared.last_delivery_ns.compare_exchange_weak(last, now)) {
            }
          },
          [&](uint8_t) {
            // Joining brings the room's mask and mutes too; only what the anchor sent counts.
            if (phase != kJoining) shared.events_delivered.fetch_add(1, std::memory_order_relaxed);
          });
      if (!counted[k] && s.Joined()) {
        counted[k] = true;
        shared.joined.fetch_add(1);
        std::lock_guard lock(shared.latency_mutex);
        ++shared.members_by_port[s.ServerPort()];
      }
      if (phase == kSending && schedule_ready && counted[k]) {
        const int64_t now = NowNs();
        const unsigned index = first + unsigned(k);
        if (index == 0) handled += duties.Run(s, shared, now, end_ns);
        if (now >= next_send[k] && next_send[k] < end_ns) {
          if (!duties.Quiet(index) && s.Send(LoadText(now))) shared.sent.fetch_add(1, std::memory_order_relaxed);
          next_send[k] += int64_t(interval_s * 1e9);
          ++handled;
        }
      }
    }
    if (phase == kJoining && NowNs() >= next_turned_away_check) {
      for (size_t k = 0; k < started; ++k)
        if (!counted[k] && !turned_away[k] && !sims[k]->WhyOut().empty())
          turned_away[k] = true, shared.turned_away.fetch_add(1);
      next_turned_away_check = NowNs() + 100'000'000;
    }
    if (handled == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  unsigned refused_index = 0;
  std::string refused_why;
  for (size_t k = 0; k < sims.size() && refused_why.empty(); ++k)
    if (!counted[k]) refused_why = sims[k]->WhyOut(), refused_index = first + unsigned(k);
  for (auto& s : sims) s->Close();
  std::lock_guard lock(shared.latency_mutex);
  shared.latency.Merge(latencies);
  if (!refused_why.empty() && (shared.refused_why.empty() || refused_index < shared.refused_index)) {
    shared.refused_index = refused_index;
    shared.refused_why = std::move(refused_why);
  }
}

}  // namespace

LoadResult RunLoad(const LoadPlan& plan) {
  LoadResult result;
  const unsigned total = plan.viewers + 1;
  const unsigned outside = plan.crowd ? std::min(plan.crowd->Count(), total - 1) : 0;
  const unsigned local = total - outside;
  result.clients = total;
  result.local_clients = local;
  Shared shared;
  const unsigned threads = std::max(1u, std::min(plan.threads, local));
  std::vector<std::thread> workers;
  for (unsigned t = 0, first = 0; t < threads; ++t) {
    const unsigned count = local / threads + (t < local % threads ? 1 : 0);
    workers.emplace_back(Worker, std::cref(plan), std::ref(shared), first, count, local, total);
    first += count;
  }
  const auto crowd_status = [&] { return plan.crowd ? plan.crowd->Status() : CrowdStatus{}; };

  // Every join ends, in or refused, or the time is up.
  const auto join_deadline = SteadyClock::now() + std::chrono::duration<double>(plan.join_timeout);
  for (;;) {
    const CrowdStatus c = crowd_status();
    shared.crowd_joins = c.joined + c.failed;
    if (shared.joined.load() + shared.turned_away.load() >= local && c.joined + c.failed >= outside) break;
    if (SteadyClock::now() >= join_deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.joined = shared.joined.load() + unsigned(crowd_status().joined);
  // Let the welcome packets of the last joiners settle before the clock starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  if (plan.at_send_start) plan.at_send_start();
  shared.t0_ns = NowNs() + 50'000'000;
  if (plan.crowd) plan.crowd->Start(shared.t0_ns);
  shared.phase = kSending;
  std::this_thread::sleep_for(std::chrono::duration<double>(plan.seconds + 0.05));
  if (plan.at_send_end) plan.at_send_end();
  shared.phase = kDraining;
  // Only members that joined receive; every text reaches every joined member but its sender.
  const auto drain_deadline = SteadyClock::now() + std::chrono::duration<double>(plan.drain_timeout);
  CrowdStatus c;
  const auto count = [&] {
    result.sent = shared.sent.load() + c.sent;
    result.expected = result.sent * (result.joined ? result.joined - 1 : 0);
    result.mutes = shared.mutes.load();
    result.permissions = shared.permissions.load();
    result.pictures = shared.pictures.load();
    result.events_expected =
        (result.mutes + result.permissions) * result.joined + result.pictures * (result.joined ? result.joined - 1 : 0);
    result.delivered = shared.delivered.load() + c.delivered;
    result.events_delivered = shared.events_delivered.load() + c.events;
  };
  for (;;) {
    c = crowd_status();
    count();
    // Until the crowds' sending is over, their count of texts sent may still grow.
    const bool settled = !plan.crowd || c.sending_over;
    if ((settled && result.delivered >= result.expected && result.events_delivered >= result.events_expected) ||
        SteadyClock::now() >= drain_deadline)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  shared.phase = kDone;
  for (auto& w : workers) w.join();
  LatencyHistogram all = shared.latency;
  if (plan.crowd) {
    all.Merge(plan.crowd->Finish(&result.failures, &shared.members_by_port));
    c = crowd_status();  // their last word
    result.lost = c.lost;
    count();
  }

  const int64_t last = std::max<int64_t>(shared.last_delivery_ns.load(), c.last_delivery_ns);
  result.send_window = std::max(plan.seconds, (last - shared.t0_ns) / 1e9);
  result.deliveries_per_second = result.send_window > 0 ? double(result.delivered) / result.send_window : 0;
  result.p50_ms = all.PercentileMs(0.50);
  result.p99_ms = all.PercentileMs(0.99);
  result.max_ms = all.MaxMs();
  result.local_p50_ms = shared.latency.PercentileMs(0.50);
  result.local_p99_ms = shared.latency.PercentileMs(0.99);
  result.local_max_ms = shared.latency.MaxMs();
  result.members_by_port = shared.members_by_port;
  if (result.joined < total) {
    result.error = "only " + std::to_string(result.joined) + " of " + std::to_string(total) + " clients joined";
    if (!shared.refused_why.empty())
      result.error += "; " + std::string(shared.refused_index == 0 ? "the anchor" : "a viewer") + " (user " +
                      std::to_string(LoadUserId(shared.refused_index)) + "): " + shared.refused_why;
  }
  return result;
}

}  // namespace dodori::load
