#pragma once
// A ChatLink with no network behind it: a test sets the room's answers (in the
// room, entering, muted users, flags), queues the events the next drains
// deliver, and reads what the session sent. The session owns the link; the
// test keeps the FakeChatLink::State it was made with.

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ChatLink.h"
#include "Wire.h"

namespace dodori::test {

class FakeChatLink : public ChatLink {
public:
  // One event as the chat client would deliver it.
  struct Event {
    uint8_t sub_id = 0;
    std::string text;
    std::string name;  // empty: no name
    uint32_t number1 = 0;
    uint8_t flag = 0;
  };
  struct Mute {
    uint8_t on;
    uint32_t userid;
    std::string nickname;
    bool operator==(const Mute&) const = default;
  };
  // What the test sets and reads; shared, because the session owns the link.
  struct State {
    // The room.
    bool start_ok = true;  // Start() answers this, and the link is then active
    bool active = false;
    bool in_room = false;
    bool entering = false;
    uint32_t room_flags = 0;
    std::set<uint32_t> muted_users;
    int send_result = 0;  // what SendText returns: 0 taken
    Schedule countdown{};
    std::deque<Event> events;
    // What the session did.
    uint32_t userid = 0;
    uint32_t room_id = 0;
    std::string ticket;
    int starts = 0;
    int closes = 0;
    int entering_notices = 0;
    std::vector<std::string> texts;  // every SendText, taken or not
    std::vector<Mute> mutes;
    std::vector<std::pair<uint8_t, uint32_t>> permissions;

    // An event with a sender, as a chat text or a payload arrives.
    void Deliver(uint8_t sub_id, std::string text, std::string name = {}, uint32_t sender = 0) {
      events.push_back(Event{sub_id, std::move(text), std::move(name), sender, 0});
    }
    // A room that took the session in.
    void Enter() {
      active = true;
      in_room = true;
      entering = false;
    }
  };

  explicit FakeChatLink(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void SetSvrInfo(std::string_view, uint16_t, uint32_t room_id, uint32_t) override { state_->room_id = room_id; }
  void SetUserInfo(std::string_view, uint32_t userid, uint32_t, uint8_t) override { state_->userid = userid; }
  void SetTicket(std::string ticket) override { state_->ticket = std::move(ticket); }
  void SetSchedule(const Schedule& schedule) override { state_->countdown = schedule; }
  void ResetSchedule(const Schedule&) override {}
  uint32_t UserId() const override { return state_->userid; }
  uint32_t RoomId() const override { return state_->room_id; }

  bool Start(const std::string&) override {
    ++state_->starts;
    if (state_->start_ok) state_->active = true;
    return state_->start_ok;
  }
  void Poll(ClientEvent& event, uint32_t& len) override {
    event = ClientEvent();
    len = 0;
    if (state_->events.empty()) return;
    // The texts stay valid until the next poll, as the clients' do.
    current_ = std::move(state_->events.front());
    state_->events.pop_front();
    event.sub_id = current_.sub_id;
    event.text = current_.text.c_str();
    event.name = current_.name.empty() ? nullptr : current_.name.c_str();
    event.number1 = current_.number1;
    event.flag = current_.flag;
    len = static_cast<uint32_t>(current_.text.size());
  }
  void CloseAll() override {
    ++state_->closes;
    state_->active = state_->in_room = state_->entering = false;
  }

  bool Active() const override { return state_->active; }
  bool InRoom() const override { return state_->in_room; }
  bool Entering() const override { return state_->entering; }
  void SayEntering() override { ++state_->entering_notices; }
  uint32_t RoomFlags() const override { return state_->room_flags; }
  bool UserMuted(uint32_t userid) const override { return state_->muted_users.count(userid) != 0; }
  Schedule CountdownSchedule() const override { return state_->countdown; }

  int SendText(std::string_view utf8) override {
    state_->texts.emplace_back(utf8);
    return state_->send_result;
  }
  void SendMute(uint8_t on, uint32_t target_userid, std::string_view target_nickname) override {
    state_->mutes.push_back(Mute{on, target_userid, std::string(target_nickname)});
  }
  void SendPermission(uint8_t item, uint32_t value) override { state_->permissions.emplace_back(item, value); }

private:
  std::shared_ptr<State> state_;
  Event current_;
};

}  // namespace dodori::test
