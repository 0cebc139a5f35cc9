#pragma once
// What a node tells the centres every second: which rooms it serves, on which
// port, and how many members each has. Published on kLoadSubject as one JSON
// object (UTF-8, at most kMaxReportBytes):
//
//   {"node":"n1","address":"192.168.1.20","pid":4242,
//    "rooms":[{"id":1001,"port":40001,"members":120,"capacity":5000}]}
//
//   node      the node's name (ValidNodeName: 1 to 63 of A-Z a-z 0-9 . _ -, no dot
//             first, last or beside another)
//   address   dotted IPv4: the address clients reach the node's rooms on
//   pid       the node's process id (it goes into the rooms' records)
//   rooms     at most kMaxReportRooms, each room id once; an empty list says the
//             node serves nothing (it is leaving)
//     id        room id, 1 to 4294967295
//     port      the room's chat-room port on the node, 1 to 65535
//     members   connections the room has on the node, at most its capacity
//     capacity  connections the room's peer takes on the node, 1 to 65535
//
// Anyone who may publish on NATS can send one, so a report is untrusted: a
// payload that breaks any of these rules is refused whole.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NodeName.h"

namespace dodori::servers::cluster {

inline constexpr const char* kLoadSubject = "dodori.node.load";
inline constexpr size_t kMaxReportBytes = 64 * 1024;
inline constexpr size_t kMaxReportRooms = 512;
// How often a node reports; a centre counts a node out after kMissedReportsAllowed periods of silence.
inline constexpr std::chrono::seconds kLoadReportPeriod{1};
inline constexpr int kMissedReportsAllowed = 3;

struct RoomLoad {
  uint32_t room_id = 0;
  uint16_t port = 0;
  uint32_t members = 0;
  uint32_t capacity = 0;

  bool operator==(const RoomLoad&) const = default;
};

struct NodeLoadReport {
  std::string node;
  std::string address;
  uint32_t pid = 0;
  std::vector<RoomLoad> rooms;

  bool operator==(const NodeLoadReport&) const = default;
};

std::string EncodeLoadReport(const NodeLoadReport& report);
// nullopt for anything that is not a well-formed report within the limits above.
std::optional<NodeLoadReport> DecodeLoadReport(std::string_view payload);

}  // namespace dodori::servers::cluster
