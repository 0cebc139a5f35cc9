/*
 * Turns ready lines into text and back, with one table of kind names serving both directions.
 * Parse splits a line into words, finds the second in the table and hands the rest to TakeRest,
 * which fills the fields that kind has; Text writes the same fields in the same order.
 * ServerEndpoints passes lines of output through Parse and keeps those of three kinds, in whatever
 * order they come.
 */
#include "ReadyLine.h"

#include <array>
#include <charconv>
#include <utility>
#include <vector>

namespace dodori::servers {

namespace {

constexpr std::string_view kHttp = "http://";

struct KindName {
  ReadyKind kind;
  std::string_view name;
};
// A kind absent from this table would print with an empty name and never be parsed.
constexpr std::array<KindName, 6> kKinds{{{ReadyKind::kCentre, "centre"},
                                          {ReadyKind::kStore, "store"},
                                          {ReadyKind::kStat, "stat"},
                                          {ReadyKind::kNode, "node"},
                                          {ReadyKind::kRoom, "room"},
                                          {ReadyKind::kRaw, "raw"}}};

std::string_view Name(ReadyKind kind) {
  for (const KindName& k : kKinds)
    if (k.kind == kind) return k.name;
  return {};
}

// The words of `line` split at single spaces; an empty word (two spaces, or one
// at either end) makes it no ready line.
std::optional<std::vector<std::string_view>> Words(std::string_view line) {
  std::vector<std::string_view> words;
  for (size_t at = 0;;) {
    const size_t space = line.find(' ', at);
    const std::string_view word = line.substr(at, space == std::string_view::npos ? space : space - at);
    if (word.empty()) return std::nullopt;
    words.push_back(word);
    if (space == std::string_view::npos) return words;
    at = space + 1;
  }
}

template <class Number>
std::optional<Number> Decimal(std::string_view digits) {
  Number n = 0;
  const char* end = digits.data() + digits.size();
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return std::nullopt;
  const auto [p, ec] = std::from_chars(digits.data(), end, n);
  // Refuses overflow (65536 for a uint16_t), trailing characters ("80x") and zero; leading zeros
  // pass, so "0080" reads as 80.
  if (ec != std::errc() || p != end || n == 0) return std::nullopt;
  return n;
}

// "ADDR:PORT" into the line's address and port.
bool TakeEndpoint(std::string_view word, ReadyLine& r) {
  // The last colon splits the word, so the address may hold colons itself: "::1:7080" gives "::1"
  // and 7080.
  const size_t colon = word.rfind(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  const auto port = Decimal<uint16_t>(word.substr(colon + 1));
  if (!port) return false;
  r.address = std::string(word.substr(0, colon));
  r.port = *port;
  return true;
}

// What follows "ready KIND": its words, as the kind has them.
bool TakeRest(const std::vector<std::string_view>& rest, ReadyLine& r) {
  switch (r.kind) {
    case ReadyKind::kCentre:
    case ReadyKind::kRaw:
      return rest.size() == 1 && TakeEndpoint(rest[0], r);
    case ReadyKind::kStore:
    case ReadyKind::kStat:
      return rest.size() == 1 && rest[0].starts_with(kHttp) && TakeEndpoint(rest[0].substr(kHttp.size()), r);
    case ReadyKind::kNode:
      if (rest.size() != 1) return false;
      r.node = std::string(rest[0]);
      return true;
    case ReadyKind::kRoom: {
      // A wrong word count ends as nullopt here, before either word is touched.
      const auto id = rest.size() == 2 ? Decimal<uint32_t>(rest[0]) : std::nullopt;
      if (!id) return false;
      r.room = *id;
      return TakeEndpoint(rest[1], r);
    }
  }
  return false;
}

}  // namespace

// Fields are printed unchecked: a port or room of 0, or a node name with a space, gives a line
// that Parse refuses.
std::string ReadyLine::Text() const {
  std::string text = "ready " + std::string(Name(kind)) + " ";
  switch (kind) {
    case ReadyKind::kCentre:
    case ReadyKind::kRaw:
      return text + Endpoint();
    case ReadyKind::kStore:
    case ReadyKind::kStat:
      return text + Url();
    case ReadyKind::kNode:
      return text + node;
    case ReadyKind::kRoom:
      return text + std::to_string(room) + " " + Endpoint();
  }
  return text;
}

std::string ReadyLine::Endpoint() const { return address + ":" + std::to_string(port); }

std::string ReadyLine::Url() const { return std::string(kHttp) + Endpoint(); }

std::optional<ReadyLine> ReadyLine::Parse(std::string_view line) {
  const auto words = Words(line);
  // No kind has fewer than three words, and the check keeps begin() + 2 below in range.
  if (!words || words->size() < 3 || (*words)[0] != "ready") return std::nullopt;
  for (const KindName& k : kKinds) {
    if (k.name != (*words)[1]) continue;
    ReadyLine r;
    r.kind = k.kind;
    if (!TakeRest({words->begin() + 2, words->end()}, r)) return std::nullopt;
    return r;
  }
  return std::nullopt;
}

bool ServerEndpoints::Take(std::string_view line) {
  if (auto r = ReadyLine::Parse(line)) {
    // A later line of the same kind replaces the earlier one; node, room and raw lines change
    // nothing.
    if (r->kind == ReadyKind::kCentre) centre = std::move(r);
    else if (r->kind == ReadyKind::kStore) store = std::move(r);
    else if (r->kind == ReadyKind::kStat) stat = std::move(r);
  }
  return Complete();
}

}  // namespace dodori::servers
