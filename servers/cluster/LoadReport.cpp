/*
 * Writes a node's load report as JSON and reads one back. Writing checks nothing, so the caller
 * must keep within the limits; reading checks size, syntax, each known field and the uniqueness of
 * room ids. The helpers return an empty optional for a missing, mistyped or out-of-range field,
 * and the first such result ends the decoding.
 */
#include "LoadReport.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <set>

#include "Types.h"

namespace dodori::servers::cluster {

namespace {

// Both bounds are inclusive and are tested on the 64-bit value, before the callers narrow it: an
// id of 4294967297 is refused instead of turning into 1. Negative numbers, fractions and strings
// fail IsUint64.
std::optional<uint64_t> Unsigned(const rapidjson::Value& object, const char* key, uint64_t min, uint64_t max) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsUint64()) return std::nullopt;
  const uint64_t v = it->value.GetUint64();
  if (v < min || v > max) return std::nullopt;
  return v;
}

// Copying by length keeps an embedded NUL in the string, so the address check in DecodeLoadReport
// can find it.
std::optional<std::string> Text(const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::nullopt;
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::optional<RoomLoad> DecodeRoom(const rapidjson::Value& v) {
  if (!v.IsObject()) return std::nullopt;
  const auto id = Unsigned(v, "id", 1, UINT32_MAX);
  const auto port = Unsigned(v, "port", 1, 65535);
  const auto capacity = Unsigned(v, "capacity", 1, 65535);
  const auto members = Unsigned(v, "members", 0, 65535);
  // A room with 5 members and a capacity of 4 is refused; 4 of 4 is accepted.
  if (!id || !port || !capacity || !members || *members > *capacity) return std::nullopt;
  return RoomLoad{uint32_t(*id), uint16_t(*port), uint32_t(*members), uint32_t(*capacity)};
}

}  // namespace

std::string EncodeLoadReport(const NodeLoadReport& report) {
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> w(out);
  w.StartObject();
  w.Key("node");
  w.String(report.node.data(), rapidjson::SizeType(report.node.size()));
  w.Key("address");
  w.String(report.address.data(), rapidjson::SizeType(report.address.size()));
  w.Key("pid");
  w.Uint(report.pid);
  w.Key("rooms");
  w.StartArray();
  for (const RoomLoad& r : report.rooms) {
    w.StartObject();
    w.Key("id");
    w.Uint(r.room_id);
    w.Key("port");
    w.Uint(r.port);
    w.Key("members");
    w.Uint(r.members);
    w.Key("capacity");
    w.Uint(r.capacity);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return std::string(out.GetString(), out.GetSize());
}

std::optional<NodeLoadReport> DecodeLoadReport(std::string_view payload) {
  // Checked before parsing, so the size limit also bounds the parser's work.
  if (payload.size() > kMaxReportBytes) return std::nullopt;
  rapidjson::Document doc;
  // The iterative parser keeps its nesting on the heap, so deeply nested brackets cannot use up
  // the call stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(payload.data(), payload.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
  NodeLoadReport report;
  auto node = Text(doc, "node");
  auto address = Text(doc, "address");
  const auto pid = Unsigned(doc, "pid", 0, UINT32_MAX);
  if (!node || !ValidNodeName(*node) || !address || address->size() > 15 || address->find('\0') != std::string::npos ||
      RoomRecord::AddressFromDotted(*address) == 0 || !pid)
    return std::nullopt;
  report.node = std::move(*node);
  report.address = std::move(*address);
  report.pid = uint32_t(*pid);
  auto rooms = doc.FindMember("rooms");
  if (rooms == doc.MemberEnd() || !rooms->value.IsArray() || rooms->value.Size() > kMaxReportRooms) return std::nullopt;
  std::set<uint32_t> seen;
  for (const rapidjson::Value& v : rooms->value.GetArray()) {
    auto room = DecodeRoom(v);
    // The insert reports false for an id already listed, which refuses the whole report.
    if (!room || !seen.insert(room->room_id).second) return std::nullopt;
    report.rooms.push_back(*room);
  }
  return report;
}

}  // namespace dodori::servers::cluster
