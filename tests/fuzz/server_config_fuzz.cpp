// The server's config file, read as dodori-server reads it.

#include <sstream>
#include <string>
#include <string_view>

#include "Config.h"
#include "FuzzCheck.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"

using namespace dodori;

namespace {

constexpr const char* kOrigin = "fuzz.ini";

std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Line `number` (from 1) of the text.
std::string_view Line(std::string_view text, unsigned long number) {
  for (unsigned long n = 1; n < number; ++n) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + 1);
  }
  return text.substr(0, text.find('\n'));
}

// A refused line that holds a secret never has its value repeated. The text is
// read again with the value replaced by a marker that appears nowhere else, so
// that a value which happens to spell part of a fixed reason is no false alarm.
void CheckSecretNotRepeated(const std::string& text, const std::string& error) {
  const std::string head = std::string(kOrigin) + ":";
  FUZZ_REQUIRE(error.compare(0, head.size(), head) == 0);
  const unsigned long number = std::stoul(error.substr(head.size()));
  const std::string_view line = Line(text, number);
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  const std::string key = Trim(line.substr(0, eq));
  if (key != "password" && key != "centre_password" && key != "store_upload_key") return;
  const std::string value = Trim(line.substr(eq + 1));
  if (value.empty()) return;
  const std::string marker(value.size(), '\x7f');
  if (text.find(marker) != std::string::npos) return;
  const size_t at = size_t(line.data() - text.data()) + eq + 1 + line.substr(eq + 1).find(value);
  std::string marked = text;
  marked.replace(at, value.size(), marker);
  std::istringstream in(marked);
  dodori::servers::ServerOptions options;
  std::string marked_error;
  if (dodori::servers::ParseConfig(in, kOrigin, options, &marked_error)) return;
  FUZZ_REQUIRE(marked_error.find(marker) == std::string::npos);
}

}  // namespace

int FuzzServerConfig(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  dodori::servers::ServerOptions options;
  std::string error;
  if (dodori::servers::ParseConfig(in, kOrigin, options, &error)) {
    for (const auto& room : options.rooms) FUZZ_REQUIRE(room.id != 0);
  } else {
    FUZZ_REQUIRE(!error.empty());
    CheckSecretNotRepeated(text, error);
  }
  return 0;
}

DODORI_FUZZ_MAIN(FuzzServerConfig)
