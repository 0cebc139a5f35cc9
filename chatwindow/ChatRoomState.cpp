#include "ChatRoomState.h"

#include <QFont>

#include "RowStore.h"

namespace dodori {

ChatRoomState::ChatRoomState(const QFont& font, QObject* parent)
    : QObject(parent), m_allRows(std::make_shared<RowStore>(font)), m_featuredRows(std::make_shared<RowStore>(font)) {}

ChatRoomState::~ChatRoomState() = default;

int ChatRoomState::Box(int id) const {
  auto it = m_boxes.find(id);
  return it == m_boxes.end() ? 0 : it->second;
}

void ChatRoomState::SetBox(int id, int value) {
  m_boxes[id] = value;
  emit BoxChanged(id, value);
}

void ChatRoomState::SetMuteAllReady(bool ready) {
  m_muteAllReady = ready;
  emit MuteAllReadyChanged(ready);
}

void ChatRoomState::SetCountdown(const QString& text) {
  m_countdown = text;
  emit CountdownChanged(text);
}

void ChatRoomState::SetRunsTheRoom(bool runs) {
  m_runsTheRoom = runs;
  emit StaffChanged(runs);
}

void ChatRoomState::SetUser(uint32_t userid, const QString& nickname) {
  m_userId = userid;
  m_nickname = nickname;
  emit UserChanged(userid);
}

}  // namespace dodori
