#pragma once
// RakNet's two open-connection requests as raw datagrams, for tests that play a
// sender who opens a connection and never finishes it.

#include <BitStream.h>
#include <MessageIdentifiers.h>
#include <RakNetTypes.h>

#include <cstdint>
#include <vector>

namespace dodori::test {

inline constexpr unsigned char kOfflineMagic[16] = {0x00, 0xFF, 0xFF, 0x00, 0xFE, 0xFE, 0xFE, 0xFE,
                                                    0xFD, 0xFD, 0xFD, 0xFD, 0x12, 0x34, 0x56, 0x78};
inline constexpr unsigned char kProtocolVersion = 6;
inline constexpr uint16_t kMtu = 576;

inline std::vector<uint8_t> Datagram(const RakNet::BitStream& bs) {
  return std::vector<uint8_t>(bs.GetData(), bs.GetData() + bs.GetNumberOfBytesUsed());
}

// The handshake's first request, padded to the MTU it proposes.
inline std::vector<uint8_t> OpenRequest1() {
  RakNet::BitStream bs;
  bs.Write(RakNet::MessageID(ID_OPEN_CONNECTION_REQUEST_1));
  bs.WriteAlignedBytes(kOfflineMagic, sizeof kOfflineMagic);
  bs.Write(kProtocolVersion);
  std::vector<uint8_t> d = Datagram(bs);
  d.resize(kMtu - 28);  // less the IP and UDP headers
  return d;
}

// The second request: after it the server keeps a slot for the sender's address.
inline std::vector<uint8_t> OpenRequest2(uint16_t server_port, uint64_t guid) {
  RakNet::BitStream bs;
  bs.Write(RakNet::MessageID(ID_OPEN_CONNECTION_REQUEST_2));
  bs.WriteAlignedBytes(kOfflineMagic, sizeof kOfflineMagic);
  bs.Write(RakNet::SystemAddress("127.0.0.1", server_port));
  bs.Write(kMtu);
  bs.Write(RakNet::RakNetGUID(guid));
  return Datagram(bs);
}

}  // namespace dodori::test
