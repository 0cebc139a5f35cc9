#pragma once
// A chat window: one view of a ChatSession, which holds the connection, the
// room's state and the rows. The window the host embeds owns the session and
// its floating copy (F10); the copy is an equal view of the same session. Both
// observe the session's ChatRoomState and send through the session; each keeps
// only what is its own: its controls, page, place and voice players.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CChatDlgIds.h"
#include "ChatControls.h"
#include "ChatMediaControls.h"
#include "ChatSession.h"
#include "ModalScope.h"
#include "MsgItem.h"
#include "RowCommands.h"
#include "Settings.h"
#include "VoiceRowPlayer.h"

namespace dodori {

class CEditEx;
class CListBoxEx;
class FloatingChatDlg;
class FloatingCopyKeeper;
class HotKeys;

class CChatDlg : public QWidget {
  Q_OBJECT
public:
  static constexpr int kMaxInput = 200;  // characters of one typed message

  // The window the host embeds, with a session of its own. `settings` gives the data
  // folder and the centre password; `clock` (outliving the window) is the protocol's and
  // the countdown's time; `link`, when given, stands for the servers (tests).
  CChatDlg(const Settings& settings, QWidget* parent, const Clock* clock = nullptr,
           std::unique_ptr<ChatLink> link = nullptr);
  ~CChatDlg() override;

  // The session this window shows.
  ChatSession& Session() const { return session_; }

  // Scripting calls, forwarded unchanged by the control to the session (one trace line each).
  int SetSvrInfo(const QString& ip, uint16_t port, uint32_t roomid, int max_connections) {
    return session_.SetSvrInfo(ip, port, roomid, max_connections);
  }
  int SetUserInfo(uint32_t userid, uint32_t user_role, uint32_t broadcast_role, const QString& nickname) {
    return session_.SetUserInfo(userid, user_role, broadcast_role, nickname);
  }
  // The access ticket (checked by the control; a secret: the trace line says only
  // that one was set), for the room entry and the classroom tools' requests.
  void SetTicket(std::string ticket) { session_.SetTicket(std::move(ticket)); }
  int SetSchedule(uint32_t broadcast_begin, uint32_t broadcast_end, uint32_t viewer_enter, uint32_t anchor_enter,
                  uint32_t close_chatroom, uint32_t adjust) {
    return session_.SetSchedule(broadcast_begin, broadcast_end, viewer_enter, anchor_enter, close_chatroom, adjust);
  }
  int ResetSchedule(uint32_t broadcast_begin, uint32_t broadcast_end, uint32_t viewer_enter, uint32_t anchor_enter,
                    uint32_t close_chatroom, uint32_t adjust) {
    return session_.ResetSchedule(broadcast_begin, broadcast_end, viewer_enter, anchor_enter, close_chatroom, adjust);
  }
  int Connect() { return session_.Connect(); }
  // Closes the floating copy, stops the timers (not a pending 1001) and disconnects; rows stay.
  int Close();
  bool SendMsg(const QString& text) { return session_.SendMsg(text); }

  // The send action (send button, Enter in the input box), in either window.
  void OnSend();
  // A picture file into the room by the session (what "发图" does once a file is chosen).
  bool SendPictureFile(const QString& path);
  // The file "发图" offers in this window, in place of the file dialog (tests, the host).
  void SetPictureChooser(ChatMediaControls::PictureChooser chooser);
  // Enter pressed in this window, `focus` (or null) having the keyboard focus; every
  // way Enter reaches a chat window ends here (the input box, the control's rule
  // for the main window, the floating copy's own keys). What it does: EnterKey.h.
  void OnEnter(QWidget* focus);
  // A payload (UTF-8) through the session; true when sent. No row.
  bool SendPayload(std::string_view text) { return session_.SendPayload(text) == SendResult::kSent; }
  void AppendMessage(const QString& text, uint32_t sender_id, const char* sender_name) {
    session_.AppendMessage(text, sender_id, sender_name);
  }

  // Tabs: 1 all messages, 2 featured, 3 roll call. SetTab applies to both windows.
  void SetTab(int tab);
  void ShowTab();
  void LayoutTabs();

  // Starts or stops a timer by id: 1005 is this window's own, the others the
  // session's, which only the embedded window runs (the copy never drains).
  void StartTimer(int id, int ms);
  void StopTimer(int id);
  bool TimerActive(int id) const;
  // The interval a timer was last started with, in milliseconds; -1 for an unknown id.
  int TimerInterval(int id) const;

  // A hot key of the main window: HotKeyId::kToggleFloat or HotKeyId::kMuteAll.
  void OnHotKey(int id);
  // Opens the floating copy, or closes it when open (main window only).
  void ToggleFloat();

  // The session's answer card and classroom tools (ChatSession::SetAnswerCard, SetClassroom).
  void SetQuestionDialog(std::unique_ptr<AnswerCardDialog> dialog) { session_.SetAnswerCard(std::move(dialog)); }
  void SetClassroom(std::unique_ptr<ClassroomHooks> classroom) { session_.SetClassroom(std::move(classroom)); }
  ClassroomHooks* Classroom() const { return session_.Classroom(); }
  // The roll-call page's text, shown as plain text.
  void SetRollCallText(const QString& text);
  QString RollCallText() const { return roll_call_text_; }
  // An information box (caption, OK) over this window.
  void ShowInformation(const QString& caption, const QString& text);

  // Opens the picture viewer on a clicked picture row: the window whose list was
  // clicked, the row's record and that window's navigation list. Set on either
  // window, used by both; without one a click on a picture only selects it.
  using PictureViewer =
      std::function<void(CChatDlg& window, const MsgItemPtr& item, const std::vector<MsgItemPtr>& pictures)>;
  void SetPictureViewer(PictureViewer viewer);

  // Asks the classroom tools for this window's question types.
  void RequestQstTypeList();

  // Room administration, in either window: the check boxes' clicks.
  void OnMuteAllClicked();
  // kForbidPicture, kForbidAudio, kInvisiblePicture, kInvisibleAudio or kInvisibleText.
  void OnPermissionClicked(int id);
  void OnPinnedClicked();
  // A command of the all-messages list's context menu on its selected row.
  void OnListCommand(int command);
  // A click on a row of this window's all-messages (featured: false) or featured list.
  void OnRowClicked(bool featured, int row);

  // Voice clips, on this window's own players.
  VoiceRowPlayer& Voice() const { return *voice_; }
  // Replaces this window's players; on the embedded window, every window's, and those of copies opened later.
  void SetVoicePlayers(VoicePlayerFactory factory);
  QString PlayingVoiceName() const { return voice_->PlayingName(); }

  // The window the host embeds (the other one is its floating copy).
  bool IsMain() const { return embedded_; }
  // The other view of the session: the open floating copy, or the copy's embedded window.
  CChatDlg* Other() const { return other_; }
  ChatConnection& Connection() const { return session_.Connection(); }
  CListBoxEx* ListAll() const { return ui_.list_all; }
  CListBoxEx* ListFeatured() const { return ui_.list_featured; }
  // The control of template 201 with this id, or null.
  QWidget* Control(int id) const { return ui_.Control(id); }
  CEditEx* InputBox() const { return ui_.edit; }
  int Tab() const { return tab_; }
  // The values every window shows (the session's).
  ChatRoomState& State() const { return session_.State(); }
  QString CountdownLabel() const;
  // This window's picture navigation: the embedded window's every picture, the
  // floating copy's those of its opening.
  const std::vector<MsgItemPtr>& PictureItems() const { return embedded_ ? State().Pictures() : picture_items_; }
  // The layout for the window's present place and tab, in client coordinates.
  ChatLayout CurrentLayout() const;

protected:
  struct FloatingTag {};
  // The floating copy of `embedded`, a view of its session (FloatingChatDlg).
  CChatDlg(CChatDlg& embedded, FloatingTag);
  void resizeEvent(QResizeEvent* event) override;

private:
  friend class FloatingChatDlg;
  friend class FloatingCopyKeeper;
  friend class ModalScope;
  void ConnectControls();
  void OpenListMenu(const QPoint& globalPos);
  void Initialise();
  // Follows the shared state's changes in this window's controls.
  void ObserveState();
  void ApplyLayout(bool tabsOnly);
  // "发送消息不能超过200个字！" over this window.
  void WarnTooLong();
  // The prompt for a mute-all request refused outside the room.
  void ShowMuteAllResult(MuteAllResult result);
  // Destroys the floating copy; its place is kept only when savePosition.
  void CloseFloatingCopy(bool savePosition);
  // Asked by the floating copy (its button, its title bar): FloatingCopyKeeper::CloseLater.
  void CloseFloatingCopyLater(CChatDlg* copy);

  // The embedded window's own session; the copy shows its embedded window's.
  std::unique_ptr<ChatSession> own_session_;
  ChatSession& session_;
  bool embedded_ = true;
  CChatDlg* other_ = nullptr;
  int tab_ = 1;
  QString roll_call_text_;
  // The floating copy's pictures, copied once when it opens (its viewer's navigation).
  std::vector<MsgItemPtr> picture_items_;

  ChatControls ui_;
  VoiceRowPlayer* voice_ = nullptr;  // a child: this window's clips and timer 1005
  std::unique_ptr<HotKeys> hot_keys_;
  // The embedded window's floating copy (other_ while open); null in the copy.
  std::unique_ptr<FloatingCopyKeeper> copies_;
  int modal_depth_ = 0;                          // nested event loops running over this window
  PictureViewer picture_viewer_;                 // the embedded window's, used by both
  ChatMediaControls* media_controls_ = nullptr;  // a child: "发图", "按住说话", pasted and dropped pictures
};

}  // namespace dodori
