#pragma once
// The implementation's settings: one INI file, each key overridable by an
// environment variable. Plain C++ so that every library can use it.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace dodori {

// A malformed value. The message names the key and where the value came from,
// and never contains the value of a secret.
class SettingsError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct Settings {
  std::string centre_password;   // 22 printable ASCII characters, or empty when not set
  std::string store_upload_key;  // the file store's upload key (a secret), or empty when not set
  std::string stat_url;          // statistics service, http(s)://host[:port]
  std::string store_url;         // file store, http(s)://host[:port]
  std::string log_dir;           // folder of dodori.log; never created by us
  std::optional<int> log_level;  // log4cplus level value, when given
  std::string data_dir;          // local data folder

  // Reads $XDG_CONFIG_HOME/dodori/dodori.ini (or ~/.config/dodori/dodori.ini)
  // and the DODORI_* variables. Throws SettingsError on a malformed value.
  static Settings Load();
  // The same from explicit sources; a missing file counts as empty.
  static Settings Load(const std::string& ini_path, const std::map<std::string, std::string>& env);

  static std::string DefaultIniPath(const std::map<std::string, std::string>& env);
};

// How every program meets a malformed settings file or variable: it does not
// start. The one line it writes to standard error is "PROGRAM: " and the
// SettingsError's message (the key and its file:line or variable), and it exits
// with kExitMalformedSettings, as for a bad command line or server config line.
inline constexpr int kExitMalformedSettings = 2;
std::string SettingsRefusal(const std::string& program, const SettingsError& error);
// Settings::Load(); when it throws, writes SettingsRefusal to standard error and
// returns nullopt, and the caller exits with kExitMalformedSettings.
std::optional<Settings> LoadSettingsOrRefuse(const std::string& program);

// Parses a log4cplus level name (TRACE, DEBUG, INFO, WARN, ERROR, FATAL, OFF, ALL)
// or number; nullopt when it is neither.
std::optional<int> ParseLogLevel(const std::string& text);

}  // namespace dodori
