#pragma once
// The lines a server prints on standard output once an endpoint serves, and
// their reading: scripts, tests and the load tools wait for them instead of
// sleeping, so the text is made and read here only.
//
//   ready centre ADDR:PORT            ready node NAME
//   ready store http://ADDR:PORT      ready room ID ADDR:PORT
//   ready stat http://ADDR:PORT       ready raw ADDR:PORT
//
//   std::printf("%s\n", ReadyLine::Centre(host, port).Text().c_str());
//   if (auto r = ReadyLine::Parse(line); r && r->kind == ReadyKind::kCentre) centre = r->port;

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dodori::servers {

enum class ReadyKind {
  kCentre,  // the centre server (RakNet)
  kStore,   // the file store (HTTP)
  kStat,    // the statistics service (HTTP)
  kNode,    // a cluster node, connected to NATS
  kRoom,    // a room's chat server, on a node
  kRaw,     // dodori-load's bare RakNet peer, the baseline a room is measured against
};

struct ReadyLine {
  ReadyKind kind = ReadyKind::kCentre;
  std::string address;  // every kind but kNode
  uint16_t port = 0;    // every kind but kNode (never 0 in a line read)
  std::string node;     // kNode: the node's name
  uint32_t room = 0;    // kRoom: the room's id (never 0 in a line read)

  static ReadyLine Centre(std::string address, uint16_t port) { return At(ReadyKind::kCentre, address, port); }
  static ReadyLine Store(std::string address, uint16_t port) { return At(ReadyKind::kStore, address, port); }
  static ReadyLine Stat(std::string address, uint16_t port) { return At(ReadyKind::kStat, address, port); }
  static ReadyLine Raw(std::string address, uint16_t port) { return At(ReadyKind::kRaw, address, port); }
  static ReadyLine Node(std::string name) { return {ReadyKind::kNode, {}, 0, std::move(name), 0}; }
  static ReadyLine Room(uint32_t id, std::string address, uint16_t port) {
    return {ReadyKind::kRoom, std::move(address), port, {}, id};
  }

  // The line as printed, without its newline.
  std::string Text() const;
  // "ADDR:PORT": where a client connects (what follows the kind, for the RakNet kinds).
  std::string Endpoint() const;
  // "http://ADDR:PORT": the base address of the store or the statistics service.
  std::string Url() const;

  // The ready line `line` is; nullopt for any other text, a ready line of a kind
  // not listed above, or one whose address, port, id or name is missing or malformed.
  static std::optional<ReadyLine> Parse(std::string_view line);

  bool operator==(const ReadyLine&) const = default;

private:
  static ReadyLine At(ReadyKind kind, std::string& address, uint16_t port) {
    return {kind, std::move(address), port, {}, 0};
  }
};

// The centre's, store's and statistics service's lines of one server, gathered
// as its output is read; the stat line is the last of them.
struct ServerEndpoints {
  std::optional<ReadyLine> centre, store, stat;

  // Takes one line of output (any line: others are passed over); true once all three came.
  bool Take(std::string_view line);
  bool Complete() const { return centre && store && stat; }
};

}  // namespace dodori::servers
