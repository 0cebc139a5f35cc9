#pragma once
// The file store: GET /rest/dl/NAME serves a stored file, POST /rest/ul?name=NAME
// stores a new one. Names are plain file names; nothing is ever overwritten.
// Uploads need the upload key (Authorization: Bearer KEY) or, with an access
// key, a member's access ticket (Authorization: Bearer TICKET); downloads are open.
// An upload by ticket is stored under an unguessable prefix (32 hexadecimal
// digits and a "-"), counts against its holder's allowance for the day and is
// recorded with who made it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AccessTicket.h"
#include "HttpServer.h"
#include "ServerLog.h"
#include "StoreName.h"

namespace dodori::servers {

// The names the store accepts, by the rule of StoreName.h.
using dodori::StoreNameAcceptable;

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

// The length of the prefix of a name uploaded with a ticket: 32 hexadecimal digits and "-".
constexpr size_t kTicketUploadPrefix = 33;

class StoreSpace;
class UploadRecords;

struct FileStoreSettings {
  std::string dir;
  size_t upload_limit = 20u << 20;     // largest body
  uint64_t total_limit = 10ull << 30;  // all stored files together
  std::string upload_key;              // a secret; empty: only tickets upload
  HttpServerLimits http;
  // The key tickets are signed with (a secret); empty: only the upload key uploads.
  std::string access_key;
  uint64_t user_limit = 200ull << 20;  // bytes one ticket holder may upload in 24 hours
  std::string db_path;                 // the database the uploads by ticket are recorded in; empty: in memory
  std::function<int64_t()> clock;      // seconds since 1970; empty: the system clock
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
  std::shared_ptr<StoreSpace> space_;       // shared with uploads still in flight
  std::optional<TicketVerifier> tickets_;   // with an access key
  std::shared_ptr<UploadRecords> records_;  // with an access key; shared like space_
  std::unique_ptr<HttpServer> http_;
};

}  // namespace dodori::servers
