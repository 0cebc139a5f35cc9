// The centre server's handling of what its clients send: roles, room lookups
// and schedule resets from four senders. Packets as in the chat-room target:
// sender byte 0-3, and the bytes with RakNet's message id first.

#include <memory>

#include "CentreServer.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"
#include "PacketDriver.h"
#include "RoomRegistry.h"
#include "RoomStore.h"
#include "ServerFuzzLog.h"

using namespace dodori;

namespace {

using dodori::servers::PacketDriver;

// One registry for the whole run: a lookup starts a real room peer on
// loopback, and a few rooms are all that is needed to reach every answer.
struct Centre {
  dodori::servers::ServerOptions options;
  dodori::servers::ServerLog log{dodori::fuzz::CheckLogLine};
  dodori::servers::RoomStore store{""};
  std::unique_ptr<dodori::servers::RoomRegistry> registry;

  Centre() {
    options.bind = "127.0.0.1";
    options.auto_rooms = true;
    options.max_auto_rooms = 2;
    options.auto_room_capacity = 2;
    options.default_capacity = 2;
    options.peer_timeout_ms = 1000;
    options.clock = [] { return int64_t(1700000000); };
    dodori::servers::RoomConfig room;
    room.id = 1001;
    room.anchor = 1;
    room.capacity = 2;
    options.rooms.push_back(room);
    registry = std::make_unique<dodori::servers::RoomRegistry>(options, store, log);
  }
};

}  // namespace

int FuzzCentreServer(const uint8_t* data, size_t size) {
  static Centre centre;
  dodori::servers::CentreServer server(centre.options, *centre.registry, centre.log);
  PacketDriver::Attach(server);
  dodori::fuzz::PacketSequence packets(data, size);
  dodori::fuzz::FuzzPacket p;
  while (packets.Next(&p)) PacketDriver::Deliver(server, p.from & 3, p.bytes);
  PacketDriver::Detach(server);
  return 0;
}

DODORI_FUZZ_MAIN(FuzzCentreServer)
