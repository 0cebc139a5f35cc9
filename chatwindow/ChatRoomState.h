#pragma once
// What the main chat window and its floating copy show alike: the room's check
// boxes and the mute-all lock, the countdown, the live id, the user, the
// answers, the pictures and the rows. The main window owns it; both windows
// observe its signals and keep only what is their own (page, players, place).

#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "AnswerRecord.h"
#include "MsgItem.h"

class QFont;

namespace dodori {

class RowStore;

class ChatRoomState : public QObject {
  Q_OBJECT
public:
  // The rows of both lists are shaped in `font`, the lists' font.
  explicit ChatRoomState(const QFont& font, QObject* parent = nullptr);
  ~ChatRoomState() override;

  // The room's check boxes by control id (ChatId::kMuteAll, kPinned, kForbid...,
  // kInvisible...): 0 or 1. Setting one tells both windows, changed or not.
  int Box(int id) const;
  void SetBox(int id, int value);

  // False during the mute-all lock (timer 1004).
  bool MuteAllReady() const { return m_muteAllReady; }
  void SetMuteAllReady(bool ready);
  // A mute of the whole room arrived: pictures and audio may not be changed while it holds.
  void ShowRoomMuted() { emit RoomMuted(); }
  // The room's connection is up: the roll-call and question buttons show (to staff).
  void ShowClassroomButtons() {
    m_classroomShown = true;
    emit ClassroomButtonsShown();
  }
  bool ClassroomShown() const { return m_classroomShown; }
  // Whether the user runs the room (a broadcast role other than 0): only then do
  // the windows offer its mutes, permissions, cards and roll call.
  bool RunsTheRoom() const { return m_runsTheRoom; }
  void SetRunsTheRoom(bool runs);
  // A page chosen in either window shows in both: 1 all messages, 2 featured, 3 roll call.
  void ChooseTab(int tab) { emit TabChosen(tab); }

  const QString& Countdown() const { return m_countdown; }
  void SetCountdown(const QString& text);

  uint32_t LiveId() const { return m_liveId; }
  void SetLiveId(uint32_t id) { m_liveId = id; }
  uint32_t UserId() const { return m_userId; }
  const QString& Nickname() const { return m_nickname; }
  void SetUser(uint32_t userid, const QString& nickname);

  std::vector<AnswerRecord>& Answers() { return m_answers; }
  const std::vector<AnswerRecord>& Answers() const { return m_answers; }
  // Every picture row so far, in order: the main window's viewer navigation.
  std::vector<MsgItemPtr>& Pictures() { return m_pictures; }
  const std::vector<MsgItemPtr>& Pictures() const { return m_pictures; }

  // The all-messages and featured rows, one store each for both windows.
  const std::shared_ptr<RowStore>& AllRows() const { return m_allRows; }
  const std::shared_ptr<RowStore>& FeaturedRows() const { return m_featuredRows; }

signals:
  void BoxChanged(int id, int value);
  void MuteAllReadyChanged(bool ready);
  void RoomMuted();
  void ClassroomButtonsShown();
  void TabChosen(int tab);
  void CountdownChanged(const QString& text);
  void UserChanged(uint32_t userid);
  void StaffChanged(bool runs_the_room);

private:
  std::map<int, int> m_boxes;
  bool m_muteAllReady = true;
  bool m_classroomShown = false;
  bool m_runsTheRoom = true;  // until set_userinfo says otherwise, as the window always was
  QString m_countdown;
  uint32_t m_liveId = 0;
  uint32_t m_userId = 0;
  QString m_nickname;
  std::vector<AnswerRecord> m_answers;
  std::vector<MsgItemPtr> m_pictures;
  std::shared_ptr<RowStore> m_allRows;
  std::shared_ptr<RowStore> m_featuredRows;
};

}  // namespace dodori
