#pragma once
// A real ChatConnection joined to the in-process servers the way the chat
// window drives it: set_svr_info, set_userinfo, the centre client started with
// the centre password, then polled; every event is kept for the test to search.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChatConnection.h"
#include "ClientEvent.h"
#include "LocalServers.h"

namespace dodori::test {

struct Event {
  uint8_t sub_id = 0;
  std::string text;
  std::string name;
  uint32_t number1 = 0;
  uint8_t flag = 0;
};

class ClientUser {
public:
  ClientUser(const Clock& clock, uint16_t centre_port, uint32_t room, uint32_t userid, const std::string& nickname,
             uint8_t role)
      : conn_(clock) {
    conn_.SetSvrInfo("127.0.0.1", centre_port, room, 0);
    conn_.SetUserInfo(nickname, userid, 0, role);
    conn_.Centre().SetServer("127.0.0.1", centre_port, servers::kLocalCentrePassword);
    conn_.Centre().Connect(false);
  }
  ~ClientUser() { conn_.CloseAll(); }

  // Drains the connection like the window's 100 ms tick, until no event is left.
  void Pump() {
    for (int i = 0; i < 10000; ++i) {
      ClientEvent e;
      uint32_t len = 0;
      conn_.Poll(e, len);
      if (len == 0) return;
      events_.push_back(Event{e.sub_id, std::string(e.text, len), e.name ? e.name : "", e.number1, e.flag});
    }
  }
  // Waits until an event (kept or new) contains `fragment`; removes and returns it.
  std::optional<Event> WaitText(const std::string& fragment,
                                std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      Pump();
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        if (it->text.find(fragment) != std::string::npos) {
          Event e = *it;
          events_.erase(events_.begin(), it + 1);
          return e;
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Waits for a condition on the connection's state.
  template <class Pred>
  bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      Pump();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  bool Entered() { return WaitText("现在可以尽情聊天了").has_value(); }
  // Every event text that arrives within `window`.
  std::vector<std::string> TextsWithin(std::chrono::milliseconds window) {
    const auto deadline = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < deadline) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> out;
    for (const Event& e : events_) out.push_back(e.text);
    events_.clear();
    return out;
  }

  ChatConnection& conn() { return conn_; }
  ChatClient& chat() { return conn_.Chat(); }

private:
  ChatConnection conn_;
  std::vector<Event> events_;
};

}  // namespace dodori::test
