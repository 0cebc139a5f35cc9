#pragma once
// A small event-driven HTTP server for the reference servers' HTTP sides (the
// file store, the statistics service). A few threads serve every connection
// from an event loop, so slow or idle clients cost a socket, not a thread;
// each address may hold a bounded number of connections, and a connection
// that has not sent a whole request header within the header deadline of its
// accept is closed. A body a reader refuses is answered at once, then closed.
//
//   HttpServer server(HttpServerLimits{}, [](const HttpRequest& req) -> HttpReply {
//     return HttpResponse::Text(200, "hello\n");
//   });
//   std::string error;
//   if (!server.Start("127.0.0.1", 0, &error)) ...;   // error: "port 7080 is in use"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace dodori::servers {

// One request as far as its header: what a route decides on.
struct HttpRequest {
  std::string method;
  std::string path;                                          // percent-decoded, without the query
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, as sent
  std::vector<std::pair<std::string, std::string>> query;    // decoded; values may hold any byte
  std::string peer;                                          // the client's IPv4 address, dotted; empty when unknown

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> Header(std::string_view name) const;
  // Every value of the headers of that name, in arrival order.
  std::vector<std::string> Headers(std::string_view name) const;
  std::optional<std::string> Query(std::string_view name) const;
};

struct HttpResponse {
  unsigned status = 200;
  std::string content_type;  // empty: no Content-Type header
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // A file to send instead of the body: the server takes the descriptor and closes it.
  int file_fd = -1;
  uint64_t file_size = 0;
  // A pipe to stream instead of the body, as its writer fills it, until it is
  // closed; the server takes the descriptor and closes it.
  int pipe_fd = -1;

  static HttpResponse Text(unsigned status, std::string body);
  static HttpResponse Status(unsigned status);
};

// Takes a request's body as it arrives, then gives the response.
class HttpBodyReader {
public:
  virtual ~HttpBodyReader() = default;
  // One piece of the body. False: enough read, answer now (the rest is never read).
  virtual bool Write(const char* data, size_t size) = 0;
  // The response; `complete` is false when Write refused a piece.
  virtual HttpResponse Finish(bool complete) = 0;
};

// A route answers from the header at once, or asks for the body.
using HttpReply = std::variant<HttpResponse, std::unique_ptr<HttpBodyReader>>;
using HttpRoute = std::function<HttpReply(const HttpRequest&)>;

struct HttpServerLimits {
  unsigned threads = 4;                    // event loops; a slow disk write holds up only one
  unsigned max_connections = 10000;        // lowered to what the open-file limit allows (HttpConnectionCap)
  unsigned connections_per_address = 512;  // a school's pupils behind one NAT address share it
  unsigned idle_timeout_s = 10;            // no byte for this long closes a connection
  unsigned header_deadline_ms = 5000;      // a request header must be whole within this of the accept
  // Bytes of a refused body still read (and dropped) after its answer, so that a
  // client that writes its whole body before it reads gets the answer; past
  // them the connection is dropped.
  uint64_t refused_body_drain = 1 << 20;
};

// Raises this process's soft limit of open files to its hard limit, so that
// the HTTP servers may take the connections their limits ask for. Returns the
// soft limit now in force (0 when it cannot be read).
uint64_t RaiseOpenFileLimit();

// The connections a server that asks for `wanted` takes under a limit of
// `open_files` descriptors: at most half of what the rest of the process
// leaves, since a download holds its socket and the file it sends; at least 16.
unsigned HttpConnectionCap(unsigned wanted, uint64_t open_files);

class HttpServer {
public:
  // The route is called on the server's threads, several at once.
  HttpServer(HttpServerLimits limits, HttpRoute route);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds (port 0: any free port) and serves. False with a one-line reason.
  bool Start(const std::string& bind, uint16_t port, std::string* error);
  // Closes every connection and returns once no route runs any more.
  void Stop();
  uint16_t port() const { return port_; }
  // The connections it takes at once, as HttpConnectionCap settled them at Start.
  unsigned connection_limit() const { return connection_limit_; }

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
  unsigned connection_limit_ = 0;
};

}  // namespace dodori::servers
