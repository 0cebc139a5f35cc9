#pragma once
// The answer card (dialog template 207): the anchor picks a question type, the
// statistics service creates the question, a 3-second countdown announces it
// to the room as a "practise" payload, and the viewers' answers are counted
// live until the anchor stops it. Owned by the chat session; it talks to the
// session alone, through its classroom side.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "AnswerCardDialog.h"
#include "AnswerStats.h"
#include "ClassSession.h"
#include "QstType.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QPlainTextEdit;
class QTimer;

namespace dodori {

class StatClient;

// Control ids of template 207.
namespace QuestionId {
constexpr int kSend = 230;  // "发送答题卡" / countdown / "开始答题" / "停止答题"
constexpr int kList = 231;  // hidden list box, no role
constexpr int kTip = 232;
constexpr int kStats = 233;      // statistics text
constexpr int kTrueFalse = 234;  // main type at position 0
constexpr int kSingle = 236;     // position 1
constexpr int kMultiple = 237;   // position 2
constexpr int kFillIn = 238;     // position 3
constexpr int kMark = 244;       // "▲" under the selected main type
constexpr int kTip2 = 245;
constexpr int kLabel = 223;  // "出题"
constexpr int kLine1 = 219;
constexpr int kLine2 = 220;
// Sub-type radio buttons in button order.
constexpr int kSubTypes[6] = {235, 239, 240, 241, 242, 243};
constexpr int kMainTypes[4] = {kTrueFalse, kSingle, kMultiple, kFillIn};
}  // namespace QuestionId

namespace QuestionTimer {
constexpr int kRateLimit = 1006;  // 10 s once: a new start is allowed again
constexpr int kCountdown = 1008;  // 1 s: countdown before the start
constexpr int kRateLimitMs = 10000;
constexpr int kCountdownMs = 1000;
}  // namespace QuestionTimer

class CDlgQuesion : public QWidget, public AnswerCardDialog {
  Q_OBJECT
public:
  enum CardState { CardIdle = 0, CardReady = 1, CardRunning = 2 };

  // A window of `owner`'s. `session` (outliving the dialog) sends the payloads and keeps the
  // answers; the type lists and `client` outlive the dialog too.
  CDlgQuesion(QWidget* owner, ClassSession& session, const std::vector<QstType>* mainTypes,
              const std::vector<QstType>* subTypes, StatClient* client, uint32_t liveId, uint32_t userId);
  ~CDlgQuesion() override;

  // The dialog's events; the buttons and timers call them, and so may tests.
  void OnMainTypeClicked(int position);
  void OnSubTypeClicked(int index);
  void OnSendClicked();
  void OnRateLimitTimer();  // 1006
  void OnCountdownTimer();  // 1008
  // A question-creation reply chunk (any kind value); taken only while the
  // dialog's own request is under way.
  void HandleCreateQstReply(std::string_view chunk);
  // The creation request's transfer ended; without a question, the card may be sent again.
  void OnCreateQstEnded();
  // The main window loaded its question types again: the buttons show the new lists.
  void OnTypesReplaced();
  // The results of the question stopped last, shown until the next card starts.
  void ShowFinishedStats(const QString& text);
  // Sends the start (stop false) or the stop payload of the present question.
  void SendPractise(bool stop);
  void RefreshAnswerStats() override;

  CardState State() const { return card_state_; }
  // The question's creation was asked for and its reply has not come.
  bool Creating() const { return creating_; }
  // A card on its way or in the room: creation, countdown, ready or running.
  bool CardUnderWay() const;
  // The statistics box holds a stopped question's results.
  bool ShowsFinishedStats() const { return finished_stats_; }
  int32_t QstId() const { return qst_id_; }
  int SelMainIndex() const { return sel_main_index_; }
  int32_t SelMainTypeId() const { return sel_main_type_id_; }
  int32_t SelSubTypeId() const { return sel_sub_type_id_; }
  bool CanStart() const { return can_start_; }
  QString StatsText() const { return stats_text_; }
  QString SendButtonText() const;
  QWidget* Control(int id) const;
  bool TimerActive(int id) const;

signals:
  // The card was closed: "出题" may be pressed again.
  void Closed();

protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void CreateControls();
  void InitDialog();
  void ShowMainTypes();
  // Shows the sub-types of the chosen main type and checks the position's
  // default; `keepChoice`: the chosen sub-type instead while it is shown, and
  // while a card of it is under way even when it is not.
  void FillSubTypes(bool keepChoice = false);
  void CancelCountdown();
  void SetTypeButtonsEnabled(bool enabled);
  void ShowStats();
  // The statistics of the present question over the session's answers.
  QString LiveStatsText() const;
  QTimer* MakeTimer(int id, bool singleShot, void (CDlgQuesion::*handler)());

  ClassSession& session_;
  const std::vector<QstType>* main_types_;
  const std::vector<QstType>* sub_types_;
  StatClient* client_;
  uint32_t live_id_;
  uint32_t user_id_;

  CardState card_state_ = CardIdle;
  int32_t qst_id_ = 0;
  int sel_main_index_ = 0;
  int32_t sel_main_type_id_ = 0;
  int32_t sel_sub_type_id_ = 0;
  // The ids of the sub-types on the buttons, in button order: the lists they
  // come from are replaced at every load.
  std::vector<int32_t> shown_sub_types_;
  int countdown_ = 0;
  bool can_start_ = true;
  bool creating_ = false;
  QString stats_text_;
  bool finished_stats_ = false;

  std::map<int, QWidget*> controls_;
  std::vector<QPushButton*> main_buttons_;
  std::vector<QRadioButton*> sub_buttons_;
  QPushButton* send_ = nullptr;
  QLabel* mark_ = nullptr;
  QPlainTextEdit* stats_ = nullptr;  // plain: a thousand names lay out and paint in well under 5 ms
  std::map<int, QTimer*> timers_;
};

}  // namespace dodori
