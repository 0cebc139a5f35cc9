#pragma once
// The file store: GET /rest/dl/NAME serves a stored file, POST /rest/ul?name=NAME
// stores a new one. Names are plain file names; nothing is ever overwritten.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "ServerLog.h"

namespace httplib {
class Server;
class ContentReader;
struct Request;
struct Response;
}  // namespace httplib

namespace dodori::servers {

// A name the store accepts: 1 to 255 bytes, no "/", "\", "..", control
// character or leading ".", so that it can only name a file directly in the folder.
bool StoreNameAcceptable(std::string_view name);

class FileStore {
public:
  FileStore(std::string dir, size_t upload_limit, ServerLog& log);
  ~FileStore();
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  // Binds (port 0: any free port) and serves on its own threads.
  bool Start(const std::string& bind, uint16_t port);
  void Stop();
  uint16_t port() const { return port_; }

private:
  void Upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content);

  std::string dir_;
  size_t upload_limit_;
  ServerLog& log_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  uint16_t port_ = 0;
};

}  // namespace dodori::servers
