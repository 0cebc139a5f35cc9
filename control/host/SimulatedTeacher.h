#pragma once
// The teacher of the local class when the user joins as a pupil (dodori
// --local --role 0): enters the demo room as its anchor over the real
// protocol, greets, shows a picture, and runs an answer card a minute, each
// kind in turn, stopping each after 30 seconds. It counts the answers as the
// anchor's card does, so that tests and the room can read the statistics.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AnswerRecord.h"
#include "AnswerStats.h"
#include "ChatConnection.h"
#include "DemoPictures.h"

namespace dodori {

class StatClient;

class SimulatedTeacher : public QObject {
  Q_OBJECT
public:
  struct Timing {
    int first_card_ms = 10000;  // after entering: early, so that a visitor does not wait a minute
    int card_every_ms = 60000;
    int card_open_ms = 30000;
  };

  // `ticket`: the anchor's; `stat_url`: the statistics service that creates each question.
  SimulatedTeacher(uint32_t userid, std::string nickname, std::string centre_host, uint16_t centre_port,
                   uint32_t room_id, std::string centre_password, std::string ticket, std::string stat_url,
                   QObject* parent = nullptr);
  ~SimulatedTeacher() override;

  void SetTiming(Timing timing) { timing_ = timing; }
  void SetPictures(std::vector<DemoPicture> pictures) { pictures_ = std::move(pictures); }
  void Start();
  bool InRoom() const;

  // The sub-type of each card in turn: 判断, 四选一, 四选多, 填空.
  static int32_t SubTypeOfCard(int index);
  static QuestionKind KindOfCard(int index);
  static int ChoicesOfCard(int index);

  int CardsStarted() const { return cards_started_; }
  int32_t CurrentQuestion() const { return qst_id_; }
  bool CardRunning() const { return running_; }
  // The answers received, as the anchor's window keeps them.
  const std::vector<AnswerRecord>& Answers() const { return answers_; }
  // The statistics text of the last card, as the anchor's card shows it.
  QString StatsText() const;

protected:
  bool event(QEvent* event) override;

private:
  void Tick();
  void Say(const std::string& text);
  void CreateCard();
  void StartCard(int32_t id);
  void StopCard();

  uint32_t userid_;
  std::string nickname_;
  std::string host_;
  uint16_t port_;
  std::string password_;
  ChatConnection connection_;
  std::unique_ptr<StatClient> stat_;
  Timing timing_;
  QTimer poll_;
  QTimer next_card_;
  QTimer stop_card_;
  std::vector<DemoPicture> pictures_;
  bool greeted_ = false;
  int cards_started_ = 0;
  int32_t qst_id_ = 0;
  int card_index_ = -1;  // of the card last created
  bool running_ = false;
  std::vector<AnswerRecord> answers_;
};

}  // namespace dodori
