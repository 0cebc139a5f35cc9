#pragma once
// The process-wide start-up and shut-down of the control module: the one log
// and libcurl's global state. Hosts may call Startup themselves to see a
// settings error; DodoriControl calls it too, so forgetting it is harmless.

#include <string>

#include "DodoriExport.h"

namespace dodori {

class DODORI_CONTROL_EXPORT DodoriModule {
public:
  // Loads the settings, creates the module's CLog (raising it to the log_level
  // setting when one is given) and initialises libcurl. Runs once: later calls
  // return the first outcome. False with `error` set when the settings are
  // malformed; the control then runs without a log.
  static bool Startup(std::string* error = nullptr);
  // Deletes the CLog. libcurl stays initialised for the life of the process.
  // Safe to call twice or without a start-up; Startup may run again after it.
  static void Shutdown();
  static bool IsStarted();
};

// Runs the start-up for its lifetime in the scope of a host's main().
class DODORI_CONTROL_EXPORT DodoriModuleScope {
public:
  DodoriModuleScope() { ok_ = DodoriModule::Startup(&error_); }
  ~DodoriModuleScope() { DodoriModule::Shutdown(); }
  DodoriModuleScope(const DodoriModuleScope&) = delete;
  DodoriModuleScope& operator=(const DodoriModuleScope&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

private:
  bool ok_ = false;
  std::string error_;
};

}  // namespace dodori
