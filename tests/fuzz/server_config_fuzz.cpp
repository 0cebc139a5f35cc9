// The server's config file, read as dodori-server reads it.

#include <sstream>
#include <string>
#include <string_view>

#include "Config.h"
#include "FuzzCheck.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"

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

// A refused line that holds a secret never has its value repeated. Only values
// with a character that neither a fixed reason nor a section name ("[server]")
// brings into the message are checked, so that no echo of those is a false alarm.
void CheckSecretNotRepeated(std::string_view text, const std::string& error) {
  const std::string head = std::string(kOrigin) + ":";
  FUZZ_REQUIRE(error.compare(0, head.size(), head) == 0);
  const unsigned long number = std::stoul(error.substr(head.size()));
  const std::string_view line = Line(text, number);
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  const std::string key = Trim(line.substr(0, eq));
  if (key != "password" && key != "centre_password" && key != "store_upload_key") return;
  const std::string value = Trim(line.substr(eq + 1));
  if (value.size() < 6 || value.find_first_of("!$%&'()*,:<>?@^`{|}") == std::string::npos) return;
  FUZZ_REQUIRE(error.find(value) == std::string::npos);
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
