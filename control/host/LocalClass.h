#pragma once
// The embedded default (dodori --local): the reference servers in this process
// on loopback, a few simulated viewers in the demo room, pictures of theirs in
// the file store, and the settings that make the control talk to these servers.

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "DemoPictures.h"
#include "DemoVoices.h"

namespace dodori {

class SimulatedTeacher;
class SimulatedViewer;
namespace servers {
class LocalServers;
}

class LocalClass : public QObject {
  Q_OBJECT
public:
  explicit LocalClass(QObject* parent = nullptr);
  ~LocalClass() override;

  // Starts the servers; false with a one-line reason. Before the control
  // exists, so that the settings it reads already point here: the centre
  // password (the setting when given, else the local development value) and
  // the file store's address go into this process's environment. The servers
  // check access tickets with a key made here, which nothing outside this
  // object knows; every member of the class enters with a ticket it mints.
  bool Start(std::string* error);
  // Starts `count` viewers with userids 1001, 1002, ... and their own nicknames,
  // each with a viewer's ticket of its own.
  void StartViewers(int count);
  // With the user as a pupil: a simulated teacher enters as the room's anchor and
  // runs its cards (the first after `first_card_ms`); owned by the class.
  SimulatedTeacher* StartTeacher(const std::string& nickname, int first_card_ms = 10000);
  SimulatedTeacher* Teacher() const { return teacher_; }
  // The anchor's ticket for the demo room (AnchorId, role 1, `nickname` as the
  // name the others see), for the control's set_ticket. Empty before Start.
  std::string AnchorTicket(const std::string& nickname) const;
  // A ticket for the demo room signed with this class's key; empty before Start.
  std::string Ticket(uint32_t userid, uint8_t role, const std::string& nickname) const;

  uint16_t CentrePort() const;
  uint16_t StorePort() const;
  uint16_t StatPort() const;
  const std::vector<SimulatedViewer*>& Viewers() const { return viewers_; }
  // The pictures put into the store at start-up, which the viewers post.
  const std::vector<DemoPicture>& Pictures() const { return pictures_; }
  const std::vector<DemoVoice>& Voices() const { return voices_; }

  // The demo room and its anchor.
  static uint32_t RoomId();
  static uint32_t AnchorId();
  // The user's userid when joining as a pupil.
  static uint32_t PupilId();

private:
  std::unique_ptr<dodori::servers::LocalServers> servers_;
  std::string password_;
  std::string access_key_;  // a secret, never logged or shown
  std::vector<SimulatedViewer*> viewers_;
  SimulatedTeacher* teacher_ = nullptr;
  std::vector<DemoPicture> pictures_;
  std::vector<DemoVoice> voices_;
};

// The nickname of simulated viewer `index` (0-based); distinct for every index.
std::string ViewerNickname(int index);

}  // namespace dodori
