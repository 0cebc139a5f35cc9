#pragma once
// One user's chat session in one room, apart from any window: the link to the
// servers and its 100 ms drain, the send route, the room's administration, the
// received payloads and the answers they carry, and the values the scripting
// calls set. Its timers are the program's main loop. Every window of the
// session (the embedded one, a floating copy) observes its ChatRoomState and
// sends through it; a pupil's tools can do the same without a window at all.

#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AnswerCardDialog.h"
#include "CChatDlgIds.h"
#include "ChatLink.h"
#include "ChatRoomAdmin.h"
#include "ChatRoomState.h"
#include "ClassSession.h"
#include "PupilCardHooks.h"
#include "Settings.h"
#include "VoicePlayers.h"

class QFont;
class QTimer;

namespace dodori {

class Clock;
class DownloadCache;
class MediaSender;

// Where a text handed over now would go.
enum class SendRoute {
  kUnconfigured,  // no userid or room id yet: nothing is sent
  kStopped,       // not started, or closed: a send would start a connection that nobody drains
  kConnecting,    // connecting, or the room not yet entered: RakNet or the server would drop the text
  kClient,        // the chat client decides, and says why when it refuses
};

class ChatSession : public QObject, public ClassSession {
  Q_OBJECT
public:
  static constexpr int kMaxNickname = 63;  // characters kept of the nickname
  static constexpr size_t kMaxCentreHost = 127;
  static constexpr size_t kRowBufferSize = 4096;  // bytes of one received row text, terminator included

  // `settings` gives the data folder, the file store and the centre password; rows are
  // shaped in `rowFont`; `clock` (outliving the session, or null for the system's) is the
  // protocol's and the countdown's time. Without `link` the session talks to the servers.
  ChatSession(const Settings& settings, const QFont& rowFont, const Clock* clock = nullptr,
              std::unique_ptr<ChatLink> link = nullptr, QObject* parent = nullptr);
  ~ChatSession() override;

  // Scripting calls. Each writes one trace line.
  int SetSvrInfo(const QString& ip, uint16_t port, uint32_t roomid, int max_connections);
  int SetUserInfo(uint32_t userid, uint32_t user_role, uint32_t broadcast_role, const QString& nickname);
  void SetTicket(std::string ticket);
  int SetSchedule(uint32_t broadcast_begin, uint32_t broadcast_end, uint32_t viewer_enter, uint32_t anchor_enter,
                  uint32_t close_chatroom, uint32_t adjust);
  int ResetSchedule(uint32_t broadcast_begin, uint32_t broadcast_end, uint32_t viewer_enter, uint32_t anchor_enter,
                    uint32_t close_chatroom, uint32_t adjust);
  // 0 started (three notice rows, timer 1001), 1 refused: no userid or no room id yet.
  int Connect();
  // Stops the timers (not a pending 1001) and disconnects; rows stay.
  void Close();
  // A text or payload as it is; true when the client took it. Never adds a row.
  bool SendMsg(const QString& text);

  // Sending.
  SendRoute Route() const;
  // A typed text: false, and nothing sent, while stopped or entering (then with the
  // client's notice); otherwise SendChatText, and the text is gone from the box.
  bool SendTyped(const QString& text);
  // Sends a typed text and shows it as the user's own row once it went out;
  // before SetUserInfo/SetSvrInfo the bare text becomes a notice.
  void SendChatText(const QString& text);
  SendResult SendPayload(std::string_view utf8) override;
  SendResult SendPayloadToClient(std::string_view utf8) override;
  // The one way a text row reaches the lists of every window. sender_name (UTF-8)
  // is kept only with a non-zero sender_id.
  void AppendMessage(const QString& text, uint32_t sender_id, const char* sender_name);

  // Timer handlers; the timers call them, and so may tests.
  void OnStartTimer();          // 1001
  void DrainEvents();           // 1002
  void UpdateCountdown();       // 1003
  void OnMuteAllLockTimer();    // 1004
  void OnStatsThrottleTimer();  // 1007
  // The session's timers by id: 1001 to 1004 and 1007. Unknown ids do nothing.
  bool HasTimer(int id) const { return timers_.count(id) != 0; }
  void StartTimer(int id, int ms);
  void StopTimer(int id);
  bool TimerActive(int id) const;
  int TimerInterval(int id) const;  // -1 for an unknown id

  // Room administration (staff).
  ChatRoomAdmin& Admin() { return admin_; }

  // What the drain applies; tests may call them.
  // `sender_role`: the sender's broadcast_role as the server relayed it.
  void HandleExtPayload(uint32_t number1, const char* name, std::string_view payload, uint8_t sender_role = 0);
  void ApplyRoomConfig(std::string_view config) { admin_.ApplyRoomConfig(config); }

  // The answer card (owned), or null. Answers that arrive while it exists refresh
  // its statistics at once, then at most once a second (timer 1007).
  void SetAnswerCard(std::unique_ptr<AnswerCardDialog> card) override;
  AnswerCardDialog* AnswerCard() const { return answer_card_.get(); }
  bool StatsRefreshArmed() const { return stats_refresh_armed_; }
  // The classroom tools (owned), serving every window; they get the ticket.
  void SetClassroom(std::unique_ptr<ClassroomHooks> classroom);
  ClassroomHooks* Classroom() const { return classroom_.get(); }
  // The pupil's answer card (not owned; null: none). Only a session that does not run the room feeds it.
  void SetPupilCard(PupilCardHooks* card) { pupil_card_ = card; }

  // The players each window makes for itself; changing them tells the windows.
  void SetVoicePlayerFactory(VoicePlayerFactory factory);
  const VoicePlayerFactory& VoiceFactory() const { return voice_factory_; }

  ChatRoomState& State() { return state_; }
  const ChatRoomState& State() const { return state_; }
  const std::vector<AnswerRecord>& Answers() const override { return state_.Answers(); }
  bool InRoom() const override { return link_->InRoom(); }
  uint32_t LiveId() const override { return state_.LiveId(); }
  uint32_t UserId() const override { return state_.UserId(); }
  const std::string& Ticket() const override { return ticket_; }
  QString Nickname() const { return state_.Nickname(); }
  // Either client connected or connecting.
  bool Active() const { return link_->Active(); }
  // The file store's local cache, or null without a data folder.
  DownloadCache* Store() const { return store_.get(); }
  QString DataDir() const { return data_dir_; }
  QString SettingsPath() const { return settings_path_; }
  ChatLink& Link() { return *link_; }
  // The pupil's pictures and voice answers into the room, for every window and the host.
  MediaSender& Media() const { return *media_; }
  const ChatLink& Link() const { return *link_; }
  // The servers' connection; only for a session made without a link of its own.
  ChatConnection& Connection();

signals:
  // The connection to the centre started (timer 1001): the windows' classroom tools load.
  void ConnectionStarted();
  void VoicePlayersChanged();

private:
  void MakeTimer(int id, bool singleShot, void (ChatSession::*handler)());
  void PrepareDataDir();
  // A text through the chat client by the route; kRefused also when unconfigured.
  SendResult SendRouted(std::string_view utf8);
  // After a "practise" or "result": the statistics throttle.
  void RefreshStatsAfterAnswer();

  const Clock& clock_;
  Settings settings_;
  ConnectionLink* servers_ = nullptr;  // link_, when it is the servers'; set as link_ is made
  std::unique_ptr<ChatLink> link_;
  ChatRoomState state_;
  ChatRoomAdmin admin_;
  std::map<int, QTimer*> timers_;
  QString data_dir_;
  QString settings_path_;
  std::string ticket_;  // handed to classroom tools installed later
  std::unique_ptr<DownloadCache> store_;
  std::unique_ptr<ClassroomHooks> classroom_;
  std::unique_ptr<AnswerCardDialog> answer_card_;
  bool stats_refresh_armed_ = true;
  VoicePlayerFactory voice_factory_;
  PupilCardHooks* pupil_card_ = nullptr;
  std::unique_ptr<MediaSender> media_;  // last: it reports into the state and the rows
};

}  // namespace dodori
