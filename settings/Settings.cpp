/*
 * Builds a Settings value from defaults, an INI file and environment variables. ReadIni turns the
 * file into raw strings tagged with their origin, Load lays the variables over them, and only then
 * is each surviving value checked and stored over its default. A refusal is a SettingsError that
 * carries that origin, which LoadSettingsOrRefuse turns into one line on standard error and an
 * empty result. A variable therefore hides a malformed file value for the same key, but not an
 * unknown key or a line without "=", since those already throw while the file is read.
 */
#include "Settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace dodori {

namespace {

constexpr size_t kMaxIniBytes = 64 * 1024;

// Pairs a key's name in the file with the variable that overrides it. A new entry also needs a
// branch in Settings::Load; without one its value would be accepted and have no effect.
struct Key {
  const char* ini;
  const char* env;
};
constexpr Key kKeys[] = {
    {"centre_password", "DODORI_CENTRE_PASSWORD"},
    {"stat_url", "DODORI_STAT_URL"},
    {"store_url", "DODORI_STORE_URL"},
    {"log_dir", "DODORI_LOG_DIR"},
    {"log_level", "DODORI_LOG_LEVEL"},
    {"data_dir", "DODORI_DATA_DIR"},
    {"store_upload_key", "DODORI_STORE_UPLOAD_KEY"},
};

// Text of whitespace alone gives an empty string. For " ab " b is 1 and e is 2, so two characters
// are kept.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string Get(const std::map<std::string, std::string>& env, const char* name) {
  auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

std::string Home(const std::map<std::string, std::string>& env) {
  std::string home = Get(env, "HOME");
  return home.empty() ? std::string("/tmp") : home;
}

// A raw value with the place it came from, for error messages.
struct Raw {
  std::string value;
  std::string origin;
};

std::map<std::string, Raw> ReadIni(const std::string& path) {
  std::map<std::string, Raw> out;
  std::ifstream file(path, std::ios::binary);
  // A file that can't be opened yields no values, leaving the defaults and the variables to
  // decide.
  if (!file) return out;
  // A settings file is a few lines; anything larger is not one (or is /dev/zero).
  std::string text(kMaxIniBytes + 1, '\0');
  // Asks for one byte more than the limit, so a file of exactly 65536 bytes passes and a longer
  // one shows itself without being read whole.
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > kMaxIniBytes)
    throw SettingsError(path + ": larger than " + std::to_string(kMaxIniBytes) + " bytes");
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line);
    // Section headers are skipped like comments, so keys mean the same under any section.
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') continue;
    const std::string where = path + ":" + std::to_string(number);
    size_t eq = line.find('=');
    if (eq == std::string::npos) throw SettingsError(where + ": expected key = value");
    std::string key = Trim(line.substr(0, eq));
    bool known = false;
    for (const Key& k : kKeys) known = known || key == k.ini;
    if (!known) throw SettingsError(where + ": unknown key \"" + key + "\"");
    // Only the first "=" separates, so a value may contain more of them. A repeated key replaces
    // the earlier value and its origin.
    out[key] = {Trim(line.substr(eq + 1)), where};
  }
  return out;
}

// The store's rule for a key: 16 to 128 characters of a bearer token.
bool ValidUploadKey(const std::string& k) {
  if (k.size() < 16 || k.size() > 128) return false;
  // Unsigned, because the character functions are undefined for negative values, which bytes above
  // 0x7F can be as plain char.
  for (unsigned char c : k)
    if (!std::isalnum(c) && std::string("-._~+/=").find(char(c)) == std::string::npos) return false;
  return true;
}

bool ValidPassword(const std::string& p) {
  if (p.size() != 22) return false;
  for (unsigned char c : p)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// http(s)://host[:port], host being a name or an IPv4 address; a trailing "/" is dropped.
bool NormaliseUrl(std::string& url) {
  // Drops one slash only. A path is still refused, as "/" fits neither the host nor the port check
  // below.
  if (!url.empty() && url.back() == '/') url.pop_back();
  size_t start;
  if (url.rfind("http://", 0) == 0) start = 7;
  else if (url.rfind("https://", 0) == 0) start = 8;
  else return false;
  size_t colon = url.find(':', start);
  std::string host = url.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (!std::isalnum(c) && c != '-' && c != '.') return false;
  if (colon == std::string::npos) return true;
  std::string port = url.substr(colon + 1);
  // At most five digits reach stol, so it can't overflow; 99999 gets that far and fails the range
  // check.
  if (port.empty() || port.size() > 5) return false;
  for (unsigned char c : port)
    if (!std::isdigit(c)) return false;
  long n = std::stol(port);
  return n >= 1 && n <= 65535;
}

}  // namespace

std::optional<int> ParseLogLevel(const std::string& text) {
  static const std::pair<const char*, int> kNames[] = {
      {"ALL", 0},         {"TRACE", 0},     {"DEBUG", 10000}, {"INFO", 20000}, {"WARN", 30000},
      {"WARNING", 30000}, {"ERROR", 40000}, {"FATAL", 50000}, {"OFF", 60000},
  };
  // Upper-casing makes "debug" match DEBUG. Surrounding spaces are not removed here.
  std::string upper;
  for (unsigned char c : text) upper += static_cast<char>(std::toupper(c));
  for (const auto& [name, value] : kNames)
    if (upper == name) return value;
  // Six digits at most keep stoi in range, and leading zeros are allowed: "020000" gives 20000.
  if (upper.empty() || upper.size() > 6) return std::nullopt;
  for (unsigned char c : upper)
    if (!std::isdigit(c)) return std::nullopt;
  int n = std::stoi(upper);
  if (n > 60000) return std::nullopt;
  return n;
}

std::string Settings::DefaultIniPath(const std::map<std::string, std::string>& env) {
  std::string base = Get(env, "XDG_CONFIG_HOME");
  // An empty variable counts as unset. With HOME=/home/a the result is
  // /home/a/.config/dodori/dodori.ini.
  if (base.empty()) base = Home(env) + "/.config";
  return base + "/dodori/dodori.ini";
}

Settings Settings::Load() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return Load(DefaultIniPath(env), env);
}

Settings Settings::Load(const std::string& ini_path, const std::map<std::string, std::string>& env) {
  std::map<std::string, Raw> raw = ReadIni(ini_path);
  for (const Key& k : kKeys) {
    auto it = env.find(k.env);
    // A variable that is set but empty still overrides the file, and an empty value then fails the
    // checks below.
    if (it != env.end()) raw[k.ini] = {it->second, "environment variable " + std::string(k.env)};
  }

  Settings s;
  std::string docs = Get(env, "XDG_DOCUMENTS_DIR");
  if (docs.empty()) docs = Home(env) + "/Documents";
  s.data_dir = docs + "/wbdata/wblive";
  std::string state = Get(env, "XDG_STATE_HOME");
  s.log_dir = (state.empty() ? Home(env) + "/.local/state" : state) + "/dodori";
  s.stat_url = "http://127.0.0.1:7090";
  s.store_url = "http://127.0.0.1:7080";

  // Only builds the error; the call sites throw it.
  auto refuse = [](const char* key, const Raw& r, const std::string& why) {
    return SettingsError("setting " + std::string(key) + " from " + r.origin + ": " + why);
  };
  // The map is sorted by key, so with several malformed values the alphabetically first key is the
  // one reported.
  for (auto& [key, r] : raw) {
    if (key == "centre_password") {
      // The message never repeats the value: it is a secret.
      if (!ValidPassword(r.value)) throw refuse("centre_password", r, "must be 22 printable ASCII characters");
      s.centre_password = r.value;
    } else if (key == "store_upload_key") {
      if (!ValidUploadKey(r.value))
        throw refuse("store_upload_key", r, "must be 16 to 128 characters from A-Z a-z 0-9 - . _ ~ + / =");
      s.store_upload_key = r.value;
    } else if (key == "stat_url" || key == "store_url") {
      // Works on a copy, since NormaliseUrl may shorten its argument even when it refuses it, and
      // the message quotes the value as given.
      std::string url = r.value;
      if (!NormaliseUrl(url))
        throw refuse(key.c_str(), r, "\"" + r.value + "\" is not an address of the form http(s)://host[:port]");
      (key == "stat_url" ? s.stat_url : s.store_url) = url;
    } else if (key == "log_level") {
      s.log_level = ParseLogLevel(r.value);
      if (!s.log_level)
        throw refuse("log_level", r,
                     "\"" + r.value + "\" is not a log level (TRACE, DEBUG, INFO, WARN, ERROR, FATAL, OFF or 0-60000)");
    } else if (key == "log_dir" || key == "data_dir") {
      if (r.value.empty()) throw refuse(key.c_str(), r, "must not be empty");
      (key == "log_dir" ? s.log_dir : s.data_dir) = r.value;
    }
  }
  return s;
}

std::string SettingsRefusal(const std::string& program, const SettingsError& error) {
  return program + ": " + error.what();
}

std::optional<Settings> LoadSettingsOrRefuse(const std::string& program) {
  try {
    return Settings::Load();
  } catch (const SettingsError& e) {
    std::fprintf(stderr, "%s\n", SettingsRefusal(program, e).c_str());
    return std::nullopt;
  }
}

}  // namespace dodori
