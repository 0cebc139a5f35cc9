#include "DodoriModule.h"

#include <curl/curl.h>
#include <unistd.h>
#include <atomic>

#include <QCoreApplication>
#include <map>
#include <mutex>
#include <optional>

#include "ModuleSettings.h"
#include "log.h"

namespace dodori {

namespace {

struct ModuleState {
  std::mutex mutex;
  bool started = false;
  bool ok = false;
  std::string error;
  std::optional<Settings> settings;
  bool postRoutineAdded = false;
};

ModuleState& State() {
  static ModuleState state;
  return state;
}

// The settings without the file and without our variables: every key at its default.
Settings DefaultSettings() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string kv = *e;
    const size_t eq = kv.find('=');
    if (eq != std::string::npos && kv.rfind("DODORI_", 0) != 0) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return Settings::Load(std::string(), env);
}

void InitCurlOnce() {
  // Never undone: other code of the host may use libcurl after us.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

}  // namespace

bool DodoriModule::Startup(std::string* error) {
  ModuleState& s = State();
  std::lock_guard lock(s.mutex);
  if (!s.started) {
    s.started = true;
    s.ok = true;
    s.error.clear();
    try {
      s.settings = Settings::Load();
      delete g_log;
      // Published whole and atomically: dodori --local's servers may already log through it.
      auto* log = new CLog(s.settings->log_dir);
      if (s.settings->log_level) log->SetLevel(*s.settings->log_level);
      std::atomic_ref(g_log).store(log, std::memory_order_release);
    } catch (const SettingsError& e) {
      s.ok = false;
      s.error = e.what();
      s.settings = DefaultSettings();
    }
    InitCurlOnce();
    // A host that never calls Shutdown still gets its log closed with the application.
    if (!s.postRoutineAdded && QCoreApplication::instance()) {
      s.postRoutineAdded = true;
      qAddPostRoutine([] { DodoriModule::Shutdown(); });
    }
  }
  if (error) *error = s.error;
  return s.ok;
}

void DodoriModule::Shutdown() {
  ModuleState& s = State();
  std::lock_guard lock(s.mutex);
  delete g_log;
  g_log = nullptr;
  s.started = false;
}

Settings ModuleSettings() {
  ModuleState& s = State();
  std::lock_guard lock(s.mutex);
  return s.settings ? *s.settings : DefaultSettings();
}

bool DodoriModule::IsStarted() {
  ModuleState& s = State();
  std::lock_guard lock(s.mutex);
  return s.started;
}

}  // namespace dodori
