#pragma once
// A class of real clients (ChatConnection, as the chat window drives it) that
// a test or a benchmark pumps together from one thread, with every text each one
// received and every status it was shown kept for the checks.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChatConnection.h"
#include "ClientEvent.h"
#include "LocalServers.h"
#include "Wire.h"

namespace dodori::bench {

struct Pupil {
  uint32_t userid;
  std::string nickname;
  uint8_t role;
  std::string ticket = {};  // the access ticket it enters with; empty: none
};

// What one client saw: texts from others, and every other event text in order.
struct Seen {
  std::vector<std::string> texts;
  std::vector<std::string> others;
  size_t Count(const std::string& fragment) const {
    size_t n = 0;
    for (const auto& t : others) n += t.find(fragment) != std::string::npos;
    return n;
  }
};

class Classroom {
public:
  // The clock must outlive the class; the protocol's "now" comes from it.
  Classroom(uint16_t centre_port, uint32_t room, const Clock& clock = SystemClock::Instance())
      : centre_port_(centre_port), room_(room), clock_(clock) {}

  ~Classroom() {
    for (auto& u : users_) u->CloseAll();
  }
  // A member started as the window starts it: centre first, then the looked-up room.
  ChatConnection& Join(const Pupil& p) {
    ChatConnection& c = Add(p);
    c.Centre().SetServer("127.0.0.1", centre_port_, servers::kLocalCentrePassword);
    c.Centre().Connect(false);
    return c;
  }
  // A member that goes straight to a chat-room server at `port` (a relay in front of it).
  ChatConnection& JoinAt(const Pupil& p, uint16_t port, const std::string& password) {
    ChatConnection& c = Add(p);
    RoomRecord rec;
    rec.room_id = room_;
    rec.name = "room";
    rec.password = password;
    c.Chat().SetRoomRecord(rec);
    c.Chat().SetServer("127.0.0.1", port, password);
    c.Chat().Connect(false);
    return c;
  }
  size_t size() const { return users_.size(); }
  ChatConnection& operator[](size_t i) { return *users_[i]; }
  Seen& seen(size_t i) { return seen_[i]; }

  // One round of polling for every client, each drained like the window's tick.
  void Pump() {
    for (size_t i = 0; i < users_.size(); ++i) {
      for (int n = 0; n < 10000; ++n) {
        ClientEvent e;
        uint32_t len = 0;
        users_[i]->Poll(e, len);
        if (len == 0) break;
        std::string text(e.text, len);
        (e.sub_id == SUB_TEXT ? seen_[i].texts : seen_[i].others).push_back(std::move(text));
      }
    }
  }
  // Pumps until pred() holds or the time is up.
  template <class Pred>
  bool PumpUntil(Pred pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      Pump();
      if (pred()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void PumpFor(std::chrono::milliseconds span) {
    PumpUntil([] { return false; }, span);
  }
  // Until every client has seen `fragment` at least `times` times among its other events.
  bool AllSaw(const std::string& fragment, size_t times, std::chrono::milliseconds timeout) {
    return PumpUntil(
        [&] {
          for (const Seen& s : seen_)
            if (s.Count(fragment) < times) return false;
          return true;
        },
        timeout);
  }

private:
  ChatConnection& Add(const Pupil& p) {
    users_.push_back(std::make_unique<ChatConnection>(clock_));
    users_.back()->SetSvrInfo("127.0.0.1", centre_port_, room_, 0);
    users_.back()->SetUserInfo(p.nickname, p.userid, 0, p.role);
    users_.back()->SetTicket(p.ticket);
    seen_.emplace_back();
    return *users_.back();
  }

  uint16_t centre_port_;
  uint32_t room_;
  const Clock& clock_;
  std::vector<std::unique_ptr<ChatConnection>> users_;
  std::vector<Seen> seen_;
};

}  // namespace dodori::bench
