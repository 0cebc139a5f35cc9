#include "ChatLink.h"

#include "Countdown.h"

namespace dodori {

ConnectionLink::ConnectionLink(const Clock& clock) : connection_(clock) {
  // A window that only watches must come back by itself after a long outage.
  connection_.Chat().SetKeepTrying(true);
}

void ConnectionLink::SetSvrInfo(std::string_view centre_host, uint16_t port, uint32_t room_id,
                                uint32_t max_connections) {
  connection_.SetSvrInfo(centre_host, port, room_id, max_connections);
}

void ConnectionLink::SetUserInfo(std::string_view nickname, uint32_t userid, uint32_t user_role,
                                 uint8_t broadcast_role) {
  connection_.SetUserInfo(nickname, userid, user_role, broadcast_role);
}

bool ConnectionLink::Start(const std::string& centre_password) {
  CentClient& centre = connection_.Centre();
  const std::string host = centre.CentreHost();
  // False from SetServer means already connected there: carry on with that connection.
  return !centre.SetServer(host, centre.CentrePort(), centre_password) || centre.Connect(false);
}

Schedule ConnectionLink::CountdownSchedule() const {
  return ChooseSchedule(connection_.Chat().Room().schedule, connection_.Centre().CurrentSchedule());
}

}  // namespace dodori
