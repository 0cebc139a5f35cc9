/*
 * Answers lobby requests on one RakNet peer: clients claim a role, look up rooms and reset
 * schedules. The serving peer passes packets to Handle, which keeps a claimed role for each open
 * connection and asks the room directory for the rest. In the switch on the sub-id, `return` means
 * the request was answered, while `break` leads to the common log line for malformed or unknown
 * packets.
 */
#include "CentreServer.h"

#include <BitStream.h>
#include <MessageIdentifiers.h>
#include <RakPeerInterface.h>

#include "Rules.h"
#include "Wire.h"

namespace dodori::servers {

namespace {

std::string AddressText(const RakNet::SystemAddress& a) {
  char buf[64];
  a.ToString(true, buf, '|');
  return buf;
}

}  // namespace

CentreServer::CentreServer(const ServerOptions& options, RoomDirectory& rooms, ServerLog& log)
    : options_(options), rooms_(rooms), log_(log) {}

CentreServer::~CentreServer() { Stop(); }

bool CentreServer::Start() {
  const ServingPeerLimits limits{options_.centre_max_connections, options_.centre_password, options_.peer_timeout_ms,
                                 /*half_open_at_once=*/512, /*half_open_per_address=*/64};
  if (!serving_.Start(limits, options_.bind, {options_.centre_port})) return false;  // the caller reports it
  // Set before Serve, because Handle replies through peer_. A non-null peer_ also tells Stop that
  // there is something to stop.
  peer_ = serving_.peer();
  port_ = serving_.port();
  log_.Line("centre: listening on " + options_.bind + ":" + std::to_string(port_));
  serving_.Serve([this](RakNet::Packet* p) { Handle(p); });
  return true;
}

void CentreServer::Stop() {
  // Makes Stop harmless after a failed Start, and when the destructor follows an explicit Stop.
  if (!peer_) return;
  serving_.Stop();
  peer_ = nullptr;
  log_.Line("centre: stopped");
}

void CentreServer::Handle(RakNet::Packet* p) {
  if (p->length == 0) return;
  const uint64_t guid = p->guid.g;
  switch (p->data[0]) {
    case ID_NEW_INCOMING_CONNECTION:
      // A connection counts as role 0 until it claims another.
      roles_[guid] = 0;
      log_.Line("centre: connection from " + AddressText(p->systemAddress));
      return;
    case ID_DISCONNECTION_NOTIFICATION:
    case ID_CONNECTION_LOST:
      roles_.erase(guid);
      return;
    case ID_APP_PACKET:
      break;
    default:
      return;
  }
  auto session = roles_.find(guid);
  // Packets from a connection without an entry, or without a sub-id, are dropped without a log
  // line.
  if (session == roles_.end() || p->length < 2) return;
  // The first two bytes are the message id and the sub-id; the fields follow.
  PacketReader r(p->data + 2, p->length - 2);
  RakNet::BitStream out;
  switch (p->data[1]) {
    case SUB_SET_ROLE: {
      const uint8_t role = r.U8();
      if (r.Exhausted()) break;
      session->second = role;
      PacketWriter(out, SUB_SET_ROLE_REPLY).U8(0);
      peer_->Send(&out, HIGH_PRIORITY, RELIABLE_ORDERED, 0, p->systemAddress, false);
      return;
    }
    case SUB_LOOKUP_ROOM: {
      const uint32_t id = r.U32();
      const Schedule schedule = Schedule::Read(r);
      const uint32_t max_connections = r.U32();
      // Checked after all fields are read and before any is used, so a truncated request never
      // reaches the directory.
      if (r.Exhausted()) break;
      PacketWriter w(out, SUB_ROOM_INFO_A);
      // The reply is 0 followed by the room's record, or a lone 1 when there is none to give.
      if (auto rec = rooms_.Lookup(id, schedule, max_connections)) {
        w.U8(0);
        rec->Write(w);
        log_.Line("centre: lookup of room " + std::to_string(id) + " from " + AddressText(p->systemAddress));
      } else {
        w.U8(1);
        log_.Line("centre: refused lookup of unknown room " + std::to_string(id));
      }
      peer_->Send(&out, HIGH_PRIORITY, RELIABLE_ORDERED, 0, p->systemAddress, false);
      return;
    }
    case SUB_RESET_SCHEDULE: {
      const uint32_t id = r.U32();
      const Schedule schedule = Schedule::Read(r);
      if (r.Exhausted()) break;
      PacketWriter w(out, SUB_RESET_SCHEDULE_REPLY);
      // The order matters: ResetSchedule changes the directory, so it runs only once role and
      // schedule have passed. A client has to send SUB_SET_ROLE with 1 beforehand. Whichever
      // condition fails, the client gets the same 1; a success echoes the schedule.
      if (session->second == 1 && ScheduleAcceptable(schedule) && rooms_.ResetSchedule(id, schedule)) {
        w.U8(0);
        schedule.Write(w);
        log_.Line("centre: schedule of room " + std::to_string(id) + " reset");
      } else {
        w.U8(1);
        log_.Line("centre: refused schedule reset of room " + std::to_string(id) + " from " +
                  AddressText(p->systemAddress));
      }
      peer_->Send(&out, HIGH_PRIORITY, RELIABLE_ORDERED, 0, p->systemAddress, false);
      return;
    }
    default:
      break;
  }
  log_.Line("centre: error: dropped malformed or unknown packet (sub-id " + std::to_string(p->data[1]) + ") from " +
            AddressText(p->systemAddress));
}

}  // namespace dodori::servers
