/*
 * A bare RakNet peer listens on a loopback port, prints that port in a ready line and echoes
 * application packets to its other connections from a thread of its own, while the calling thread
 * sleeps until a signal ends the process.
 */
#include "RawBroadcast.h"

#include <BitStream.h>
#include <MessageIdentifiers.h>
#include <RakPeerInterface.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "ReadyLine.h"
#include "Wire.h"

namespace dodori::load {

int RunRawBroadcast(unsigned capacity, const char* password) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Blocked before any thread starts: new threads inherit this mask, so the signal waits for
  // sigwait below instead of killing the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  RakNet::RakPeerInterface* peer = RakNet::RakPeerInterface::GetInstance();
  RakNet::SocketDescriptor sd(0, "127.0.0.1");
  if (peer->Startup(capacity, &sd, 1) != RakNet::RAKNET_STARTED) return 1;
  peer->SetMaximumIncomingConnections(static_cast<unsigned short>(capacity));
  peer->SetIncomingPassword(password, int(std::strlen(password)));
  std::printf("%s\n", servers::ReadyLine::Raw("127.0.0.1", peer->GetMyBoundAddress().GetPort()).Text().c_str());
  // Standard output into a pipe is buffered, so the line would otherwise stay here.
  std::fflush(stdout);
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop) {
      int handled = 0;
      for (RakNet::Packet* p = peer->Receive(); p; p = peer->Receive()) {
        // The final `true` broadcasts, leaving out systemAddress: with 1,000 connections, a packet
        // goes to 999.
        if (p->length > 0 && p->data[0] == ID_APP_PACKET)
          peer->Send(reinterpret_cast<const char*>(p->data), int(p->length), HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                     p->systemAddress, true);
        peer->DeallocatePacket(p);
        ++handled;
      }
      if (handled == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int sig;
  sigwait(&signals, &sig);
  stop = true;
  // The loop uses the peer until it is joined.
  loop.join();
  peer->Shutdown(0);
  RakNet::RakPeerInterface::DestroyInstance(peer);
  return 0;
}

}  // namespace dodori::load
