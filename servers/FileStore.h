#pragma once
// The file store: GET /rest/dl/NAME serves a stored file, POST /rest/ul?name=NAME
// stores a new one. Names are plain file names; nothing is ever overwritten.
// Uploads need the upload key (Authorization: Bearer KEY); downloads are open.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "HttpServer.h"
#include "ServerLog.h"

namespace dodori::servers {

// A name the store accepts: 1 to 255 bytes, no "/", "\", "..", control
// character or leading ".", so that it can only name a file directly in the folder.
bool StoreNameAcceptable(std::string_view name);

// Why a request's body framing cannot be trusted (empty: it can): a
// Content-Length that is not plain digits, two that differ, one beside
// Transfer-Encoding, or a transfer coding other than chunked. Behind a proxy
// each of these lets two readers see different requests.
std::string FramingProblem(const HttpRequest& req);

// An upload key: 16 to 128 characters of a bearer token (A-Z a-z 0-9 - . _ ~ + / =).
bool ValidUploadKey(std::string_view key);

// A fresh random upload key (32 hexadecimal digits from the kernel's random source).
std::string RandomUploadKey();

// True when the Authorization header carries "Bearer KEY" with this key; the
// comparison takes the same time wherever the first difference is.
bool UploadKeyMatches(const std::optional<std::string>& authorization, const std::string& key);

class StoreSpace;

struct FileStoreSettings {
  std::string dir;
  size_t upload_limit = 20u << 20;       // largest body
  uint64_t total_limit = 10ull << 30;    // all stored files together
  std::string upload_key;                // a secret; empty: every upload is refused
  HttpServerLimits http;
};

class FileStore {
public:
  FileStore(FileStoreSettings settings, ServerLog& log);
  ~FileStore();
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  // Binds (port 0: any free port) and serves on its own threads. False with a
  // one-line reason ("store port 7080 is in use") when it cannot.
  bool Start(const std::string& bind, uint16_t port, std::string* error = nullptr);
  void Stop();
  uint16_t port() const { return http_ ? http_->port() : 0; }

private:
  HttpReply Route(const HttpRequest& req);
  HttpReply Download(const HttpRequest& req);
  HttpReply Upload(const HttpRequest& req);

  FileStoreSettings settings_;
  ServerLog& log_;
  std::shared_ptr<StoreSpace> space_;  // shared with uploads still in flight
  std::unique_ptr<HttpServer> http_;
};

}  // namespace dodori::servers
