#pragma once
// The log facade: printf-style calls, one per level, over one log4cplus logger
// writing one rolling file. The whole configuration is fixed here.

#include <memory>
#include <string>

namespace dodori {

class ILog {
public:
  virtual ~ILog() = default;
  virtual int SetLevel(int level) = 0;
  virtual int Trace(const char* format, ...) = 0;
  virtual int Debug(const char* format, ...) = 0;
  virtual int Info(const char* format, ...) = 0;
  virtual int Warning(const char* format, ...) = 0;
  virtual int Error(const char* format, ...) = 0;
  virtual int Fatal(const char* format, ...) = 0;
};

class CLog : public ILog {
public:
  // Configures the logger "dodori" to append to <log_dir>/dodori.log, level OFF.
  // A missing folder is no error: the appender then writes nothing.
  explicit CLog(const std::string& log_dir);
  ~CLog() override;

  int SetLevel(int level) override;
  int Trace(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  int Debug(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  int Info(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  int Warning(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  int Error(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  int Fatal(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  // Chat lines go at INFO.
  virtual int Chat(const char* format, ...) __attribute__((format(printf, 2, 3)));

  static constexpr size_t kMaxMessage = 64 * 1024;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The module-wide instance: set by the process start-up, null before.
extern CLog* g_log;

// Writes "<file>:<line> <message>" at TRACE, the file without its folders; does
// nothing while there is no log.
void TraceCall(const char* file, int line, const std::string& message);
#define DODORI_TRACE_CALL(message) ::dodori::TraceCall(__FILE__, __LINE__, (message))

}  // namespace dodori
