#pragma once
// What the windows of one chat session show alike: the room's switches and
// the mute-all lock, the countdown, the live id, the user, the answers, the
// pictures and the rows. The session owns it; every window observes its
// signals and keeps only what is its own (page, players, place).

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "AnswerRecord.h"
#include "MsgItem.h"

class QFont;

namespace dodori {

class RowStore;

// The room's switches that its staff sets and every window shows.
enum class RoomSwitch {
  kMuteAll,
  kPinned,
  kForbidPicture,
  kForbidAudio,
  kForbidGift,
  kInvisiblePicture,
  kInvisibleAudio,
  kInvisibleText,
};

struct RoomSwitches {
  bool mute_all = false;
  bool pinned = false;  // "置顶发送": sends pinned (never shown)
  bool forbid_picture = false;
  bool forbid_audio = false;
  bool forbid_gift = false;  // never set: the room has no gifts to forbid
  bool invisible_picture = false;
  bool invisible_audio = false;
  bool invisible_text = false;

  bool Get(RoomSwitch which) const;
  bool& Of(RoomSwitch which);
};

class ChatRoomState : public QObject {
  Q_OBJECT
public:
  // The rows of both lists are shaped in `font`, the lists' font.
  explicit ChatRoomState(const QFont& font, QObject* parent = nullptr);
  ~ChatRoomState() override;

  // The room's switches. Setting one tells every window, changed or not.
  const RoomSwitches& Switches() const { return m_switches; }
  bool Switch(RoomSwitch which) const { return m_switches.Get(which); }
  void SetSwitch(RoomSwitch which, bool on);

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
  void SwitchChanged(RoomSwitch which, bool on);
  void MuteAllReadyChanged(bool ready);
  void RoomMuted();
  void ClassroomButtonsShown();
  void TabChosen(int tab);
  void CountdownChanged(const QString& text);
  void UserChanged(uint32_t userid);
  void StaffChanged(bool runs_the_room);

private:
  RoomSwitches m_switches;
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
