#pragma once
// A pretend viewer for the local class: joins the room over the real protocol,
// greets once it is in, then says something now and then, now and again
// answers the anchor, and posts a picture while the room allows pictures. It
// drives its own ChatConnection from a QTimer.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "CardAnswerer.h"
#include "ChatConnection.h"
#include "DemoPictures.h"
#include "DemoVoices.h"

namespace dodori {

class SimulatedViewer : public QObject {
  Q_OBJECT
public:
  struct Identity {
    uint32_t userid = 0;
    std::string nickname;  // UTF-8
  };

  // `seed` makes the chatter of one viewer differ from the next.
  SimulatedViewer(Identity who, std::string centre_host, uint16_t centre_port, uint32_t room_id,
                  std::string centre_password, unsigned seed, QObject* parent = nullptr);
  ~SimulatedViewer() override;

  // The access ticket it enters with (a secret); before Start.
  void SetTicket(std::string ticket) { connection_.SetTicket(std::move(ticket)); }
  // Starts connecting; the viewer greets on entering the room.
  void Start();
  bool InRoom() const;
  int SentCount() const { return sent_; }
  const Identity& Who() const { return who_; }

  // Milliseconds between two remarks: a random span from these bounds.
  void SetChatInterval(int min_ms, int max_ms);
  // Pictures in the file store this viewer may post. With `eager`, it posts the
  // first one soon after the room starts allowing pictures; otherwise only now and then.
  void SetPictures(std::vector<DemoPicture> pictures, bool eager);
  int PicturesSent() const { return pictures_sent_; }
  // Voice clips in the file store this viewer posts now and then while the room
  // allows audio; with `eager`, one soon after the room starts allowing it.
  void SetVoices(std::vector<DemoVoice> voices, bool eager);
  int VoicesSent() const { return voices_sent_; }
  // Acknowledges and answers the anchor's answer cards in this character.
  void AnswerCards(CardAnswerer::Character character);
  int CardsAnswered() const { return cards_ ? cards_->Answered() : 0; }

private:
  void Tick();
  void Say(const std::string& text);
  void ScheduleNextRemark();
  // The room's configuration ("<zt_chat_cfg>" and its mask, whose bit 1 forbids pictures).
  void OnRoomConfig(std::string_view eventText);
  void PostPicture();
  void PostVoice();

  Identity who_;
  std::string host_;
  uint16_t port_;
  uint32_t room_id_;
  std::string password_;
  ChatConnection connection_;
  QTimer poll_;
  QTimer remark_;
  std::mt19937 random_;
  int min_ms_ = 6000;
  int max_ms_ = 15000;
  bool greeted_ = false;
  bool reply_pending_ = false;
  int sent_ = 0;
  std::vector<DemoPicture> pictures_;
  bool eager_ = false;
  bool pictures_allowed_ = false;  // the room starts with pictures forbidden
  size_t next_picture_ = 0;
  int pictures_sent_ = 0;
  std::vector<DemoVoice> voices_;
  bool audio_allowed_ = false;  // the room starts with audio forbidden
  bool eager_voice_ = false;
  size_t next_voice_ = 0;
  int voices_sent_ = 0;
  CardAnswerer* cards_ = nullptr;  // a child; null: cards are ignored
};

}  // namespace dodori
