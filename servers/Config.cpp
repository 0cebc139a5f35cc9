/*
 * Reads the server's INI text and writes its values into the options the caller passes in.
 * LoadConfig checks the path and opens it, then ParseConfig works line by line: ReadLine bounds
 * the length, comments and outer white space go, and the line is taken as a section header or a
 * key. Two pointers, for the current room and question type, carry the section from its header to
 * its keys; with both null the keys belong to [server]. Values are stored as they are read, so a
 * failure leaves the lines before it applied.
 */
#include "Config.h"

#include <filesystem>
#include <fstream>
#include <map>

#include "AccessTicket.h"
#include "FileStore.h"

namespace dodori::servers {

namespace {

// The statistics service's question types: main types of a config, sub-types of each.
constexpr size_t kMaxMainTypes = 16;
constexpr size_t kMaxSubTypes = 32;

// The carriage return is in the set so that files with CRLF line ends read like others. Text of
// white space alone gives an empty string.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The comma expression stores the value and then yields true. Words are compared exactly, so
// "True" is refused, and a refused word leaves the target unchanged.
bool ParseBool(const std::string& v, bool* out) {
  if (v == "1" || v == "true" || v == "yes" || v == "on") return *out = true, true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return *out = false, true;
  return false;
}

// A zero from AddressFromDotted counts as a refusal here, so the all-zero address has to be let in
// by name.
bool ValidAddress(const std::string& v) { return v == "0.0.0.0" || RoomRecord::AddressFromDotted(v) != 0; }

// Replaces the set rather than adding to it. Empty items are skipped and repeats collapse:
// "5,,7,5," gives 5 and 7, and an empty value gives an empty set. A bad item fails the whole list.
bool ParseUserids(const std::string& v, std::set<uint32_t>* out) {
  out->clear();
  size_t start = 0;
  while (start <= v.size()) {
    size_t comma = v.find(',', start);
    std::string item = Trim(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    uint64_t n;
    if (!item.empty()) {
      if (!ParseNumber(item, 0xFFFFFFFFu, &n) || n == 0) return false;
      out->insert(uint32_t(n));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// "FIRST-LAST", two ports from 1 to 65535 with FIRST <= LAST.
bool ParsePortRange(const std::string& v, uint16_t* first, uint16_t* last) {
  // Splits at the first dash; in "1-2-3" the second part is "2-3", which is no number. The outputs
  // are written only after both ends pass, so a bad range keeps the earlier one.
  const size_t dash = v.find('-');
  uint64_t a, b;
  if (dash == std::string::npos || !ParseNumber(Trim(v.substr(0, dash)), 65535, &a) ||
      !ParseNumber(Trim(v.substr(dash + 1)), 65535, &b) || a == 0 || a > b)
    return false;
  *first = uint16_t(a);
  *last = uint16_t(b);
  return true;
}

// Reads one line of at most max bytes; a longer one sets too_long and stops there,
// so that a file without line feeds (or an endless one) cannot grow the buffer.
bool ReadLine(std::istream& in, size_t max, std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  int c;
  while ((c = in.get()) != std::char_traits<char>::eof()) {
    if (c == '\n') return true;
    // Tested only when one more byte arrives, so a line of exactly max bytes before its line feed
    // passes. The rest of a longer line stays unread in the stream, so the caller must stop there.
    if (line.size() == max) {
      too_long = true;
      return true;
    }
    line += char(c);
  }
  // The last line may lack its line feed and still counts. An empty line in the middle has already
  // returned true above, so false means the input has ended.
  return !line.empty();
}

// "ID:NAME:CHOICES, ..." of a question type's sub-types.
bool ParseSubTypes(const std::string& v, std::vector<QstTypeConfig>* out) {
  out->clear();
  size_t start = 0;
  while (start <= v.size()) {
    size_t comma = v.find(',', start);
    // With no comma left, start becomes size + 1 below, which ends the loop.
    if (comma == std::string::npos) comma = v.size();
    const std::string item = Trim(v.substr(start, comma - start));
    // The first and last colons bound the name, so a name may hold colons itself: "3:A:B:4" is id
    // 3, name "A:B", 4 choices. An empty item, such as one after a trailing comma, has no colon
    // and fails the list.
    const size_t a = item.find(':'), b = item.rfind(':');
    if (a == std::string::npos || a == b) return false;
    QstTypeConfig sub;
    uint64_t id = 0, choices = 0;
    sub.name = Trim(item.substr(a + 1, b - a - 1));
    if (!ParseNumber(Trim(item.substr(0, a)), 0x7FFFFFFF, &id) || id == 0 || sub.name.empty() || sub.name.size() > 63 ||
        !ParseNumber(Trim(item.substr(b + 1)), 26, &choices))
      return false;
    sub.type_id = int32_t(id);
    sub.choice_num = int32_t(choices);
    if (out->size() == kMaxSubTypes) return false;
    out->push_back(std::move(sub));
    start = comma + 1;
  }
  return !out->empty();
}

// A line's text before its comment: ";" or "#" at its start or after white space.
// A value cannot hold " ;" or " #" then, which no key's value needs.
std::string StripComment(const std::string& line) {
  // "a#b" is kept whole, while "a #b" becomes "a ". A value that starts with "#" survives only
  // directly after the equals sign: "key=#1" keeps it, "key = #1" leaves the value empty.
  for (size_t i = 0; i < line.size(); ++i)
    if ((line[i] == ';' || line[i] == '#') && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
      return line.substr(0, i);
  return line;
}

// "room 1001" and "room  01001" name one room: sections compare by what they name.
std::string CanonicalSection(const std::string& section) {
  // A section whose id does not parse comes back as it was written; ParseConfig refuses it later
  // with a message about the id.
  for (const char* kind : {"room ", "qst_type "}) {
    uint64_t id;
    const std::string k(kind);
    if (section.rfind(k, 0) == 0 && ParseNumber(Trim(section.substr(k.size())), 0xFFFFFFFFu, &id))
      return k + std::to_string(id);
  }
  return section;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr size_t kMaxLine = 4096;
constexpr int kMaxLines = 100000;

}  // namespace

// Space, control characters, DEL and bytes above ASCII are refused. Reading through unsigned char
// keeps those high bytes above 0x7F instead of negative.
bool ValidNatsCredential(const std::string& v) {
  if (v.empty() || v.size() > 255) return false;
  for (unsigned char c : v)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

bool ParseNumber(const std::string& text, uint64_t max, uint64_t* out) {
  // The largest 64-bit value has 20 digits. Leading zeros count towards that length but are
  // otherwise accepted, so "007" is 7; signs and spaces are not.
  if (text.empty() || text.size() > 20) return false;
  uint64_t n = 0;
  for (unsigned char c : text) {
    if (c < '0' || c > '9') return false;
    // Tests before multiplying, so n can neither pass max nor wrap. With max 26, "26" passes since
    // (26 - 6) / 10 is 2, while "27" fails since (26 - 7) / 10 is 1 and n is already 2.
    if (n > (max - (c - '0')) / 10) return false;
    n = n * 10 + (c - '0');
  }
  *out = n;
  return true;
}

bool ParseConfig(std::istream& in, const std::string& origin, ServerOptions& o, std::string* error) {
  std::string line;
  int number = 0;
  std::string section;
  RoomConfig* room = nullptr;
  QstTypeConfig* qst_type = nullptr;
  // Holds positions, not pointers, because adding a room can move the vector's elements. Rooms
  // already in the options are indexed first, so a section for one of them changes it instead of
  // adding a second.
  std::map<uint32_t, size_t> room_index;
  for (size_t i = 0; i < o.rooms.size(); ++i) room_index[o.rooms[i].id] = i;
  std::map<std::string, int> section_lines;  // each section's first line in this file

  bool too_long = false;
  while (ReadLine(in, kMaxLine, line, too_long)) {
    ++number;
    const std::string where = origin + ":" + std::to_string(number) + ": ";
    // Returns false so that a refusal is a single return statement; the caller may pass a null
    // error. The prefix reads like "path:12: ".
    auto bad = [&](const std::string& why) {
      if (error) *error = where + why;
      return false;
    };
    if (too_long) return bad("line longer than " + std::to_string(kMaxLine) + " bytes");
    if (number > kMaxLines) return bad("more than " + std::to_string(kMaxLines) + " lines");
    // Editors on other systems start a UTF-8 file with a byte-order mark.
    if (number == 1 && line.rfind(kUtf8Bom, 0) == 0) line.erase(0, kUtf8Bom.size());
    // The comment goes first, so that the white space before it is trimmed as well.
    line = Trim(StripComment(line));
    if (line.empty()) continue;
    if (line[0] == '[') {
      if (line.back() != ']') return bad("section header without \"]\"");
      section = Trim(line.substr(1, line.size() - 2));
      // Both pointers are cleared at each header, before a new element can be added: growing the
      // vector would leave the old pointer dangling, and a leftover one would send keys to the
      // wrong section.
      room = nullptr;
      qst_type = nullptr;
      // A second section of the same name would silently change the first one's keys.
      const std::string name = CanonicalSection(section);
      if (const auto first = section_lines.find(name); first != section_lines.end())
        return bad("section [" + section + "] is given twice (first on line " + std::to_string(first->second) + ")");
      section_lines.emplace(name, number);
      if (section == "server") continue;
      if (section.rfind("qst_type ", 0) == 0) {
        uint64_t id;
        if (!ParseNumber(Trim(section.substr(8)), 0x7FFFFFFF, &id) || id == 0)
          return bad("a question type section is [qst_type ID] with a type id from 1 to 2147483647");
        // Repeats within this file were caught above by section name; this finds types the options
        // held before the file was read.
        for (const QstTypeConfig& t : o.qst_types)
          if (t.type_id == int32_t(id)) return bad("question type " + std::to_string(id) + " is given twice");
        if (o.qst_types.size() == kMaxMainTypes)
          return bad("more than " + std::to_string(kMaxMainTypes) + " question types");
        // The defaults let a section stand without keys: type 7 is called "题型7", with no choices
        // and no sub-types, until its keys say otherwise.
        o.qst_types.push_back(QstTypeConfig{int32_t(id), "题型" + std::to_string(id), 0, {}});
        qst_type = &o.qst_types.back();
        continue;
      }
      if (section.rfind("room ", 0) == 0) {
        uint64_t id;
        if (!ParseNumber(Trim(section.substr(4)), kMaxRoomId, &id) || id == 0)
          return bad("a room section is [room ID] with a room id from 1 to 2147483647");
        auto it = room_index.find(uint32_t(id));
        if (it == room_index.end()) {
          o.rooms.push_back(RoomConfig{});
          o.rooms.back().id = uint32_t(id);
          it = room_index.emplace(uint32_t(id), o.rooms.size() - 1).first;
        }
        room = &o.rooms[it->second];
        continue;
      }
      return bad("unknown section [" + section + "]");
    }
    // The first equals sign divides the line, so a value may contain more: "nats_token = ab=="
    // keeps both at its end. A key repeated within a section takes its later value.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return bad("expected key = value");
    const std::string key = Trim(line.substr(0, eq));
    const std::string v = Trim(line.substr(eq + 1));
    uint64_t n = 0;
    // Leaves the parsed number in n for the branch that called it. The upper bound is also what
    // makes the narrowing casts below lossless.
    auto number_in = [&](uint64_t lo, uint64_t hi) { return ParseNumber(v, hi, &n) && n >= lo; };
    auto range = [&](uint64_t lo, uint64_t hi) {
      return bad("key " + key + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    };

    if (qst_type) {
      if (key == "name") {
        if (v.empty() || v.size() > 63) return bad("key name must be 1 to 63 bytes");
        qst_type->name = v;
      } else if (key == "choice_num") {
        if (!number_in(0, 26)) return range(0, 26);
        qst_type->choice_num = int32_t(n);
      } else if (key == "sub_types") {
        if (!ParseSubTypes(v, &qst_type->sub_types))
          return bad("key sub_types must be 1 to " + std::to_string(kMaxSubTypes) +
                     " comma-separated ID:NAME:CHOICES (ids from 1 to 2147483647, names of 1 to 63 bytes, "
                     "choices from 0 to 26)");
      } else {
        return bad("unknown key \"" + key + "\" in a question type section");
      }
      continue;
    }
    if (room) {
      if (key == "name") {
        if (v.empty() || v.size() > 63) return bad("key name must be 1 to 63 bytes");
        room->name = v;
      } else if (key == "anchor") {
        if (!number_in(1, 0xFFFFFFFFu)) return range(1, 0xFFFFFFFFu);
        room->anchor = uint32_t(n);
      } else if (key == "members") {
        if (!ParseUserids(v, &room->members)) return bad("key members must be a comma-separated list of userids");
      } else if (key == "capacity") {
        if (!number_in(1, 65535)) return range(1, 65535);
        room->capacity = uint32_t(n);
      } else if (key == "live_id") {
        if (!number_in(0, 0xFFFFFFFFu)) return range(0, 0xFFFFFFFFu);
        room->live_id = uint32_t(n);
      } else if (key == "password") {
        // The message never repeats the value: it is a secret.
        if (v.empty() || v.size() > 63) return bad("key password must be 1 to 63 bytes");
        room->password = v;
      } else if (key == "broadcast_begin" || key == "broadcast_end" || key == "viewer_enter" || key == "anchor_enter" ||
                 key == "close_chatroom" || key == "adjust") {
        if (!number_in(0, 0xFFFFFFFFu)) return range(0, 0xFFFFFFFFu);
        // The first schedule key creates the schedule, so a room without such keys gets none. Keys
        // not given keep the values the schedule already had.
        if (!room->schedule) room->schedule = Schedule{};
        Schedule& s = *room->schedule;
        // The last arm stands for "adjust" without testing it, which holds because the condition
        // above admits just these six names. A new schedule key has to be added in both places.
        uint32_t* field = key == "broadcast_begin"  ? &s.broadcast_begin
                          : key == "broadcast_end"  ? &s.broadcast_end
                          : key == "viewer_enter"   ? &s.viewer_enter
                          : key == "anchor_enter"   ? &s.anchor_enter
                          : key == "close_chatroom" ? &s.close_chatroom
                                                    : &s.adjust;
        *field = uint32_t(n);
      } else {
        return bad("unknown key \"" + key + "\" in a room section");
      }
      continue;
    }
    // Room and question type sections have continued by now, so what fails here is a key placed
    // before the first header.
    if (section != "server") return bad("key \"" + key + "\" outside a section");
    if (key == "bind" || key == "advertise") {
      if (!ValidAddress(v)) return bad("key " + key + " must be an IPv4 address");
      (key == "bind" ? o.bind : o.advertise) = v;
    } else if (key == "centre_port" || key == "store_port" || key == "stat_port") {
      if (!number_in(0, 65535)) return range(0, 65535);
      (key == "centre_port" ? o.centre_port : key == "store_port" ? o.store_port : o.stat_port) = uint16_t(n);
    } else if (key == "room_ports") {
      if (!ParsePortRange(v, &o.room_port_first, &o.room_port_last))
        return bad("key room_ports must be FIRST-LAST, two ports from 1 to 65535, the first not above the last");
    } else if (key == "db") {
      if (v.empty()) return bad("key db must not be empty");
      o.db_path = v;
    } else if (key == "store_dir") {
      if (v.empty()) return bad("key store_dir must not be empty");
      o.store_dir = v;
    } else if (key == "centre_password") {
      // The value was trimmed already, so a password that begins or ends with a space falls short
      // of 22 and is refused; spaces inside it are allowed.
      bool printable = v.size() == 22;
      for (unsigned char c : v) printable = printable && c >= 0x20 && c <= 0x7E;
      if (!printable) return bad("key centre_password must be 22 printable ASCII characters");
      o.centre_password = v;
    } else if (key == "auto_rooms") {
      if (!ParseBool(v, &o.auto_rooms)) return bad("key auto_rooms must be true or false");
    } else if (key == "max_room_capacity") {
      if (!number_in(1, 65535)) return range(1, 65535);
      o.max_room_capacity = uint32_t(n);
    } else if (key == "default_capacity") {
      if (!number_in(1, 65535)) return range(1, 65535);
      o.default_capacity = uint32_t(n);
    } else if (key == "max_auto_rooms") {
      if (!number_in(0, 100000)) return range(0, 100000);
      o.max_auto_rooms = uint32_t(n);
    } else if (key == "auto_room_capacity") {
      if (!number_in(1, 65535)) return range(1, 65535);
      o.auto_room_capacity = uint32_t(n);
    } else if (key == "auto_room_idle") {
      if (!number_in(1, 604800)) return range(1, 604800);
      o.auto_room_idle = uint32_t(n);
    } else if (key == "centre_max_connections") {
      if (!number_in(1, 65535)) return range(1, 65535);
      o.centre_max_connections = uint16_t(n);
    } else if (key == "http_per_address") {
      if (!number_in(1, 65535)) return range(1, 65535);
      o.http_per_address = unsigned(n);
    } else if (key == "text_rate") {
      if (!number_in(1, 10000)) return range(1, 10000);
      o.text_rate = unsigned(n);
    } else if (key == "nats_user" || key == "nats_password" || key == "nats_token") {
      // The message never repeats the value: the password and the token are secrets.
      if (!ValidNatsCredential(v))
        return bad("key " + key + " must be 1 to 255 printable ASCII characters without spaces");
      (key == "nats_user" ? o.nats_user : key == "nats_password" ? o.nats_password : o.nats_token) = v;
    } else if (key == "store_upload_key") {
      if (!ValidUploadKey(v))
        return bad("key store_upload_key must be 16 to 128 characters from A-Z a-z 0-9 - . _ ~ + / =");
      o.store_upload_key = v;
    } else if (key == "access_key") {
      // An empty text means the key is acceptable; otherwise the text completes the message after
      // "key ".
      if (const std::string problem = AccessKeyProblem(v); !problem.empty()) return bad("key " + problem);
      o.access_key = v;
    } else if (key == "upload_user_limit") {
      // The cast makes the shift 64 bits wide; a plain int could not hold 1 << 50.
      if (!number_in(1, uint64_t(1) << 50)) return range(1, uint64_t(1) << 50);
      o.upload_user_limit = n;
    } else if (key == "store_total_limit") {
      if (!number_in(1, uint64_t(1) << 50)) return range(1, uint64_t(1) << 50);
      o.store_total_limit = n;
    } else if (key == "upload_limit") {
      if (!number_in(1, uint64_t(1) << 32)) return range(1, uint64_t(1) << 32);
      o.upload_limit = size_t(n);
    } else {
      // Unknown keys fail instead of being skipped, so a misspelt setting cannot go unnoticed.
      return bad("unknown key \"" + key + "\" in [server]");
    }
  }
  // Reached at the end of the input, so an empty file succeeds and changes nothing.
  return true;
}

bool LoadConfig(const std::string& path, ServerOptions& options, std::string* error) {
  // A directory would read as an empty config, a FIFO or device would block or never end.
  std::error_code ec;
  // Follows symbolic links, so a link to a regular file is accepted. The error code overload
  // reports failure through the status instead of throwing.
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::is_regular_file(status)) {
    if (error)
      *error = "config file " + path + (std::filesystem::exists(status) ? " is not a regular file" : " does not exist");
    return false;
  }
  std::ifstream in(path);
  // A regular file can still fail to open, for example for lack of read permission.
  if (!in) {
    if (error) *error = "cannot read config file " + path;
    return false;
  }
  return ParseConfig(in, path, options, error);
}

}  // namespace dodori::servers
