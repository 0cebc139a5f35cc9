/*
 * Formats printf-style messages and passes them to one log4cplus logger with a rolling file behind
 * it. The constructor sets up the library, gives the logger a single appender and leaves it
 * switched off until SetLevel opens it. The level methods differ only in the level they hand to
 * Impl::Write, which formats first and then asks the logger whether to write. TraceCall goes
 * through the global instance.
 */
#include "log.h"

#include <log4cplus/fileappender.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace dodori {

CLog* g_log = nullptr;

namespace {

constexpr long kMaxFileSize = 64L * 1024 * 1024;
// With the current file the log can reach about 65 * 64 MiB = 4160 MiB.
constexpr int kMaxBackups = 64;
const char* const kPattern = "%D{%y%m%d %H:%M:%S.%q} %p %m%n";

void InitialiseLog4cplusOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    log4cplus::initialize();
    // A missing log folder is normal (logging is off by default); say nothing about it.
    log4cplus::helpers::LogLog::getLogLog()->setQuietMode(true);
  });
}

}  // namespace

struct CLog::Impl {
  log4cplus::Logger logger;

  // Formats into a zeroed 64 KiB buffer (cut, never overflowed) and logs it at
  // `level` when the logger lets that level through.
  int Write(log4cplus::LogLevel level, const char* format, va_list args) {
    // One buffer per thread, reused between calls, so concurrent messages do not mix and the 64
    // KiB stays off the stack.
    thread_local std::vector<char> buffer(kMaxMessage);
    std::memset(buffer.data(), 0, buffer.size());
    if (format) std::vsnprintf(buffer.data(), buffer.size(), format, args);
    if (logger.isEnabledFor(level)) logger.forcedLog(level, buffer.data());
    return 0;
  }
};

CLog::CLog(const std::string& log_dir) : impl_(std::make_unique<Impl>()) {
  InitialiseLog4cplusOnce();
  const std::string file = log_dir + "/" + "dodori" + ".log";
  log4cplus::SharedAppenderPtr appender(new log4cplus::RollingFileAppender(file, kMaxFileSize, kMaxBackups,
                                                                           /*immediateFlush=*/true,
                                                                           /*createDirs=*/false));
  appender->setName("dodori");
  appender->setLayout(std::make_unique<log4cplus::PatternLayout>(kPattern));
  impl_->logger = log4cplus::Logger::getInstance("dodori");
  // getInstance returns the same logger for the same name, so an appender left from an earlier
  // CLog would write each line a second time.
  impl_->logger.removeAllAppenders();
  impl_->logger.addAppender(appender);
  impl_->logger.setLogLevel(log4cplus::OFF_LOG_LEVEL);
}

CLog::~CLog() {
  impl_->logger.removeAllAppenders();
  if (g_log == this) g_log = nullptr;
}

int CLog::SetLevel(int level) {
  impl_->logger.setLogLevel(level);
  return 0;
}

// This is a macro because va_start must run in the variadic function itself; it relies on the
// parameter being called format.
#define DODORI_LOG_AT(level)                        \
  va_list args;                                     \
  va_start(args, format);                           \
  const int rc = impl_->Write(level, format, args); \
  va_end(args);                                     \
  return rc;

int CLog::Trace(const char* format, ...) { DODORI_LOG_AT(log4cplus::TRACE_LOG_LEVEL) }
int CLog::Debug(const char* format, ...) { DODORI_LOG_AT(log4cplus::DEBUG_LOG_LEVEL) }
int CLog::Info(const char* format, ...) { DODORI_LOG_AT(log4cplus::INFO_LOG_LEVEL) }
int CLog::Warning(const char* format, ...) { DODORI_LOG_AT(log4cplus::WARN_LOG_LEVEL) }
int CLog::Error(const char* format, ...) { DODORI_LOG_AT(log4cplus::ERROR_LOG_LEVEL) }
int CLog::Fatal(const char* format, ...) { DODORI_LOG_AT(log4cplus::FATAL_LOG_LEVEL) }
int CLog::Chat(const char* format, ...) { DODORI_LOG_AT(log4cplus::INFO_LOG_LEVEL) }

void TraceCall(const char* file, int line, const std::string& message) {
  if (!g_log) return;
  const char* slash = std::strrchr(file, '/');
  // "src/net/a.cpp" becomes "a.cpp". The message is an argument, not the format, so a percent sign
  // in it is printed as it stands.
  g_log->Trace("%s:%d %s", slash ? slash + 1 : file, line, message.c_str());
}

}  // namespace dodori
