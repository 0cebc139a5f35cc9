#pragma once
// The chat window: owns the connection to the servers and everything the user
// sees. Its timers are the program's main loop: every 100 ms it drains the
// connection and turns each event into rows or window state.
//
// The same class is the floating copy of the window (m_isMain false), which
// sends everything through the main window. What both show alike lives in the
// main window's ChatRoomState, which both observe.

#include <QPoint>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AnswerCardDialog.h"
#include "AnswerRecord.h"
#include "CChatDlgIds.h"
#include "ChatConnection.h"
#include "ChatLayout.h"
#include "ChatRoomState.h"
#include "MsgItem.h"
#include "Settings.h"
#include "VoicePlayers.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;
class QTimer;

namespace dodori {

class CEditEx;
class DownloadCache;
class CListBoxEx;
class Clock;
class HotKeys;

// The list menu's commands (ChatCommand ids and captions), in order: staff may
// mute a row's sender, or lift the mute of one the room announced as muted.
std::vector<std::pair<int, QString>> ListMenuCommands(bool runs_the_room, bool sender_muted);

class CChatDlg : public QWidget {
  Q_OBJECT
public:
  static constexpr int kMaxInput = 200;      // characters of one typed message
  static constexpr int kMaxNickname = 63;    // characters kept of the nickname
  static constexpr size_t kMaxCentreHost = 127;
  static constexpr size_t kRowBufferSize = 4096;  // bytes of one received row text, terminator included

  // The main window. `settings` gives the data folder and the centre password;
  // `clock` (outliving the window) is the protocol's and the countdown's time.
  CChatDlg(const Settings& settings, QWidget* parent, const Clock* clock = nullptr);
  ~CChatDlg() override;

  // Scripting calls, forwarded unchanged by the control. Each writes one trace line.
  int SetSvrInfo(const QString& ip, uint16_t port, uint32_t roomid, int max_connections);
  int SetUserInfo(uint32_t userid, uint32_t user_role, uint32_t broadcast_role, const QString& nickname);
  // The access ticket (checked by the control; a secret: the trace line says only
  // that one was set), for the room entry and the classroom tools' requests.
  void SetTicket(std::string ticket);
  int SetSchedule(uint32_t broadcast_begin, uint32_t broadcast_end, uint32_t viewer_enter,
                  uint32_t anchor_enter, uint32_t close_chatroom, uint32_t adjust);
  int ResetSchedule(uint32_t broadcast_begin, uint32_t broadcast_end, uint32_t viewer_enter,
                    uint32_t anchor_enter, uint32_t close_chatroom, uint32_t adjust);
  // 0 started (three notice rows, timer 1001), 1 refused: no userid or no room id yet.
  int Connect();
  // Stops the timers (not a pending 1001) and disconnects; rows stay.
  int Close();
  // Sends a text or payload as it is; true when the client took it. Never adds a row.
  bool SendMsg(const QString& text);

  // The send action (send button, Enter in the input box), in either window.
  void OnSend();
  // Enter pressed in this window, `focus` (or null) having the keyboard focus; every
  // way Enter reaches a chat window ends here (the input box, the control's rule
  // for the main window, the floating copy's own keys). What it does: EnterKey.h.
  void OnEnter(QWidget* focus);
  // Sends a typed text through this (main) window's connection and shows it as
  // the user's own row; before SetUserInfo/SetSvrInfo the bare text becomes a notice.
  void SendChatText(const QString& text);
  // A payload (UTF-8) through the main window's chat client; true when sent. No row.
  bool SendPayload(std::string_view text);
  // The one way a text row reaches the lists: the all-messages list of both windows,
  // one shared record. sender_name (UTF-8) is kept only with a non-zero sender_id.
  void AppendMessage(const QString& text, uint32_t sender_id, const char* sender_name);

  // Tabs: 1 all messages, 2 featured, 3 roll call. SetTab applies to both windows.
  void SetTab(int tab);
  void ShowTab();
  void LayoutTabs();

  // Timer handlers; the timers call them, and so may tests.
  void OnStartTimer();   // 1001
  void DrainEvents();    // 1002
  void UpdateCountdown();  // 1003
  void OnMuteAllLockTimer();  // 1004
  void OnStatsThrottleTimer();  // 1007
  // Starts or stops one of this window's timers by id (1005 and 1007 serve the media and
  // classroom tools).
  void StartTimer(int id, int ms);
  void StopTimer(int id);
  bool TimerActive(int id) const;
  // The interval a timer was last started with, in milliseconds; -1 for an unknown id.
  int TimerInterval(int id) const;

  // A hot key of the main window: HotKeyId::kToggleFloat or HotKeyId::kMuteAll.
  void OnHotKey(int id);
  // Opens the floating copy, or closes it when open (main window only).
  void ToggleFloat();

  // The answer-card dialog of the main window (owned), or null. Answers that
  // arrive while it exists refresh its statistics at once, then at most once a second.
  void SetQuestionDialog(std::unique_ptr<AnswerCardDialog> dialog);
  AnswerCardDialog* QuestionDialog() const { return m_questionDlg.get(); }
  bool StatsRefreshArmed() const { return m_statsRefreshArmed; }
  // The classroom tools of the main window (owned), serving both windows.
  void SetClassroom(std::unique_ptr<ClassroomHooks> classroom);
  ClassroomHooks* Classroom() const;
  // The roll-call page's text, shown as plain text.
  void SetRollCallText(const QString& text);
  QString RollCallText() const { return m_rollCallText; }
  // An information box (caption, OK) over this window.
  void ShowInformation(const QString& caption, const QString& text);

  // Opens the picture viewer on a clicked picture row: the window whose list was
  // clicked, the row's record and that window's navigation list. Set on the main
  // window, used by both; without one a click on a picture only selects it.
  using PictureViewer =
      std::function<void(CChatDlg& window, const MsgItemPtr& item, const std::vector<MsgItemPtr>& pictures)>;
  void SetPictureViewer(PictureViewer viewer);

  // Hooks for the other parts of the window; they act on this window.
  void HandleExtPayload(uint32_t number1, const char* name, std::string_view payload);
  void ApplyRoomConfig(std::string_view config);
  void ApplyMuteAll(bool from_main);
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

  // Voice clips, on this window's own players. Play starts timer 1005 for the
  // clip's announced duration and is true, or false (no timer) when the clip
  // cannot play: a missing or undecodable file, no sound device. Stop stops
  // the timer and the clip.
  bool PlayVoiceItem(const QString& path, int tenths);
  void StopVoiceItem(const QString& path);
  void OnVoiceEndTimer();  // 1005
  // Replaces this window's players, and makes those of floating copies opened later (main window).
  void SetVoicePlayers(VoicePlayerFactory factory);
  bool VoicePlaying() const { return m_voicePlaying; }
  // The playing row: its list (featured or not) and index; -1 when idle.
  int VoiceIndex() const { return m_voiceIndex; }
  bool VoiceInFeatured() const { return m_voiceInFeatured; }
  // The file name of the clip this window plays, empty when idle.
  QString PlayingVoiceName() const;

  bool IsMain() const { return m_isMain; }
  CChatDlg* Other() const { return m_other; }
  CChatDlg* MainWindow() { return m_isMain ? this : m_other; }
  ChatConnection& Connection() { return MainWindow()->m_connection; }
  CListBoxEx* ListAll() const { return m_listAll; }
  CListBoxEx* ListFeatured() const { return m_listFeatured; }
  // The control of template 201 with this id, or null.
  QWidget* Control(int id) const;
  CEditEx* InputBox() const { return m_edit; }
  int Tab() const { return m_tab; }
  // The values both windows share, owned by the main window.
  ChatRoomState& State() const { return *m_state; }
  bool MuteAll() const { return m_state->Box(ChatId::kMuteAll) != 0; }
  bool MuteAllReady() const { return m_state->MuteAllReady(); }
  uint32_t LiveId() const { return m_state->LiveId(); }
  uint32_t UserId() const { return m_state->UserId(); }
  QString Nickname() const { return m_state->Nickname(); }
  QString CountdownLabel() const;
  const std::vector<AnswerRecord>& Answers() const { return m_state->Answers(); }
  // This window's picture navigation: the main window's every picture, the
  // floating copy's those of its opening.
  const std::vector<MsgItemPtr>& PictureItems() const { return m_isMain ? m_state->Pictures() : m_pictureItems; }
  QString DataDir() const { return m_dataDir; }
  QString SettingsPath() const { return m_settingsPath; }
  // The layout for the window's present place and tab, in client coordinates.
  ChatLayout CurrentLayout() const;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  struct FloatingTag {};
  // Marks a nested event loop (message box, menu, viewer) run over a window. A
  // floating copy closed meanwhile is hidden at once and destroyed after the loop.
  class ModalScope {
  public:
    explicit ModalScope(CChatDlg* window);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

  private:
    CChatDlg* window_;
  };
  CChatDlg(CChatDlg& mainWindow, FloatingTag);

  void CreateControls();
  void OpenListMenu(const QPoint& globalPos);
  void Initialise();
  // Follows the shared state's changes in this window's controls.
  void ObserveState();
  void ShowMuteAllReady(bool ready);
  void ApplyLayout(bool tabsOnly);
  // Pushes the shared values into this window's check boxes.
  void ShowValues();
  // The controls that run the room show only to its staff; the classroom buttons once connected too.
  void ShowStaffControls();
  void ShowClassroomButtons();
  // Destroys the floating copy; its place is kept only when savePosition.
  void CloseFloatingCopy(bool savePosition);
  // Asked by the floating copy (its button, its title bar): closes it once the
  // present event is over, unless it was closed or replaced meanwhile.
  void CloseFloatingCopyLater(CChatDlg* copy);
  void CopyStateToFloat();
  void UpdateResizeLimits();
  void OnVoiceRowClicked(bool featured, int row);
  // Ends the clip that plays, if one does, and clears its row's selection.
  void StopPlayingVoice();
  // A clip of this window's players that turned out not to play after it started.
  void OnVoiceClipFailed(const QString& path);
  // The notice row that a clicked clip cannot be played.
  void ShowVoiceFailure();
  CListBoxEx* VoiceList() const;
  // After a "practise" or "result" (main window): the statistics throttle.
  void RefreshStatsAfterAnswer();
  QTimer* MakeTimer(int id, bool singleShot, void (CChatDlg::*handler)());

  template <class T>
  T* Add(int id, T* widget);

  const Clock& m_clock;
  Settings m_settings;

  // Window state.
  bool m_isMain = true;
  CChatDlg* m_other = nullptr;
  ChatConnection m_connection;
  std::unique_ptr<ChatRoomState> m_ownState;  // main window only
  ChatRoomState* m_state = nullptr;           // the main window's
  int m_tab = 1;
  QString m_rollCallText;
  bool m_voicePlaying = false;
  int m_voiceIndex = -1;
  bool m_voiceInFeatured = false;  // the list m_voiceIndex refers to
  bool m_statsRefreshArmed = true;
  // The floating copy's pictures, copied once when it opens (its viewer's navigation).
  std::vector<MsgItemPtr> m_pictureItems;
  QString m_dataDir;
  QString m_settingsPath;
  std::string m_ticket;  // main window only; handed to classroom tools installed later


  // Controls of template 201.
  std::map<int, QWidget*> m_controls;
  QPushButton* m_send = nullptr;
  CEditEx* m_edit = nullptr;
  CListBoxEx* m_listAll = nullptr;
  CListBoxEx* m_listFeatured = nullptr;
  QTextEdit* m_rollCall = nullptr;
  QLabel* m_countdown = nullptr;
  QPushButton* m_tabAll = nullptr;
  QPushButton* m_tabFeatured = nullptr;
  QPushButton* m_tabRollCall = nullptr;
  QPushButton* m_question = nullptr;
  QPushButton* m_float = nullptr;
  QCheckBox* m_checkMuteAll = nullptr;
  QCheckBox* m_checkPinned = nullptr;
  QCheckBox* m_checkForbidPicture = nullptr;
  QCheckBox* m_checkForbidAudio = nullptr;

  std::map<int, QTimer*> m_timers;
  // Where the floating copy was grabbed, relative to its top-left corner, while dragged by hand.
  std::optional<QPoint> m_dragOffset;
  std::unique_ptr<HotKeys> m_hotKeys;
  // Fetches the files that payloads name (main window only; the copy uses the main window's).
  std::unique_ptr<DownloadCache> m_store;
  // The main window owns its floating copy; m_other points at it while open.
  std::unique_ptr<CChatDlg> m_floatCopy;
  // Copies closed while a loop of theirs still ran, each destroyed once it returned.
  std::vector<std::unique_ptr<CChatDlg>> m_closedCopies;
  int m_modalDepth = 0;  // nested event loops running over this window
  std::unique_ptr<AnswerCardDialog> m_questionDlg;
  std::unique_ptr<ClassroomHooks> m_classroom;  // main window only
  PictureViewer m_pictureViewer;
  VoicePlayerFactory m_voiceFactory;  // main window: for itself and its floating copies
  VoicePlayers m_voicePlayers;
};

}  // namespace dodori
