// The settings file and its variables: bytes up to the first NUL are the INI
// file, the rest are NAME=VALUE lines of the environment.

#include <map>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "FuzzFile.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"
#include "Settings.h"

using namespace dodori;

namespace {

// Splits one input into a file and an environment map, loads Settings from both, and checks the
// outcome either way. The file part goes through a static MemoryFile because the loader takes a
// path. Loaded settings must meet the length and non-empty rules; a SettingsError has its message
// checked if it concerns one of the two secrets. Any other exception is left uncaught and ends the
// run.
std::map<std::string, std::string> Environment(std::string_view text) {
  std::map<std::string, std::string> env;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    const size_t eq = line.find('=');
    // Splits at the first '=', so "A=b=c" sets A to "b=c"; a later line with the same name
    // replaces the earlier one, and a line without '=' is dropped.
    if (eq != std::string_view::npos) env[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    // Needed for a last line without a newline: npos + 1 wraps to 0, so nothing would be removed
    // and the loop would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return env;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// A refused secret is named with where it came from and the rule it breaks, and nothing else.
void CheckSecretRefusal(const std::string& message, const std::string& ini_path) {
  struct Secret {
    const char* key;
    const char* variable;
    const char* rule;
  };
  static const Secret kSecrets[] = {
      {"centre_password", "DODORI_CENTRE_PASSWORD", "must be 22 printable ASCII characters"},
      {"store_upload_key", "DODORI_STORE_UPLOAD_KEY", "must be 16 to 128 characters from A-Z a-z 0-9 - . _ ~ + / ="},
  };
  for (const Secret& s : kSecrets) {
    const std::string head = "setting " + std::string(s.key) + " from ";
    if (!StartsWith(message, head)) continue;
    const std::string tail = std::string(": ") + s.rule;
    // Strictly greater, so the origin between head and tail is not empty and the subtractions
    // below cannot wrap.
    FUZZ_REQUIRE(message.size() > head.size() + tail.size());
    FUZZ_REQUIRE(message.compare(message.size() - tail.size(), tail.size(), tail) == 0);
    const std::string origin = message.substr(head.size(), message.size() - head.size() - tail.size());
    if (origin == "environment variable " + std::string(s.variable)) return;
    FUZZ_REQUIRE(StartsWith(origin, ini_path + ":"));
    // After the path and colon only digits may follow, so text from the refused line appended
    // there would fail.
    FUZZ_REQUIRE(origin.find_first_not_of("0123456789", ini_path.size() + 1) == std::string::npos);
  }
}

}  // namespace

int FuzzSettings(const uint8_t* data, size_t size) {
  static dodori::fuzz::MemoryFile ini;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view file = input.substr(0, nul);
  // Without a NUL the whole input is the file; npos + 1 would wrap to 0 and pass it as the
  // environment too.
  const std::string_view rest = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  if (!ini.Set(reinterpret_cast<const uint8_t*>(file.data()), file.size())) return 0;
  try {
    const Settings s = Settings::Load(ini.path(), Environment(rest));
    FUZZ_REQUIRE(s.centre_password.empty() || s.centre_password.size() == 22);
    FUZZ_REQUIRE(!s.stat_url.empty() && !s.store_url.empty());
  } catch (const SettingsError& e) {
    CheckSecretRefusal(e.what(), ini.path());
  }
  return 0;
}

DODORI_FUZZ_MAIN(FuzzSettings)
