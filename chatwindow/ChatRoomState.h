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
  const RoomSwitches& Switches() const { return switches_; }
  bool Switch(RoomSwitch which) const { return switches_.Get(which); }
  void SetSwitch(RoomSwitch which, bool on);

  // False during the mute-all lock (timer 1004).
  bool MuteAllReady() const { return mute_all_ready_; }
  void SetMuteAllReady(bool ready);
  // A mute of the whole room arrived: pictures and audio may not be changed while it holds.
  void ShowRoomMuted() { emit RoomMuted(); }
  // The room's connection is up: the roll-call and question buttons show (to staff).
  void ShowClassroomButtons() {
    classroom_shown_ = true;
    emit ClassroomButtonsShown();
  }
  bool ClassroomShown() const { return classroom_shown_; }
  // Whether the user runs the room (a broadcast role other than 0): only then do
  // the windows offer its mutes, permissions, cards and roll call.
  bool RunsTheRoom() const { return runs_the_room_; }
  void SetRunsTheRoom(bool runs);
  // A page chosen in either window shows in both: 1 all messages, 2 featured, 3 roll call.
  void ChooseTab(int tab) { emit TabChosen(tab); }

  const QString& Countdown() const { return countdown_; }
  void SetCountdown(const QString& text);

  uint32_t LiveId() const { return live_id_; }
  void SetLiveId(uint32_t id) { live_id_ = id; }
  uint32_t UserId() const { return user_id_; }
  const QString& Nickname() const { return nickname_; }
  void SetUser(uint32_t userid, const QString& nickname);

  std::vector<AnswerRecord>& Answers() { return answers_; }
  const std::vector<AnswerRecord>& Answers() const { return answers_; }
  // Every picture row so far, in order: the main window's viewer navigation.
  std::vector<MsgItemPtr>& Pictures() { return pictures_; }
  const std::vector<MsgItemPtr>& Pictures() const { return pictures_; }

  // The all-messages and featured rows, one store each for both windows.
  const std::shared_ptr<RowStore>& AllRows() const { return all_rows_; }
  const std::shared_ptr<RowStore>& FeaturedRows() const { return featured_rows_; }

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
  RoomSwitches switches_;
  bool mute_all_ready_ = true;
  bool classroom_shown_ = false;
  bool runs_the_room_ = true;  // until set_userinfo says otherwise, as the window always was
  QString countdown_;
  uint32_t live_id_ = 0;
  uint32_t user_id_ = 0;
  QString nickname_;
  std::vector<AnswerRecord> answers_;
  std::vector<MsgItemPtr> pictures_;
  std::shared_ptr<RowStore> all_rows_;
  std::shared_ptr<RowStore> featured_rows_;
};

}  // namespace dodori
