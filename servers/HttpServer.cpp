#include "HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "HttpHeaderDeadlines.h"

namespace dodori::servers {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  // std::equal reads as many characters of b as a has, so the lengths must match first.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// One request in flight on a connection.
struct Exchange {
  std::unique_ptr<HttpBodyReader> reader;
  std::optional<HttpResponse> answer;  // sent when the body ends, or on the call after a bodiless header
  bool answered = false;               // the answer went out before the body ended: only closing is left
  uint64_t discarded = 0;              // body bytes read and dropped since the refusal
};

bool HasBody(const HttpRequest& req) {
  const std::optional<std::string> length = req.Header("Content-Length");
  // A chunked body counts even when it turns out empty, since the header cannot tell. A length of
  // "0" is no body.
  return req.Header("Transfer-Encoding") || (length && *length != "0");
}

MHD_Result AddPair(void* cls, MHD_ValueKind, const char* key, size_t key_size, const char* value, size_t value_size) {
  auto* out = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
  // value is null for a query argument without "=", as in "?name".
  out->emplace_back(std::string(key, key_size), value ? std::string(value, value_size) : std::string());
  return MHD_YES;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding in place, as the library's own, except that %00 becomes DEL:
// the path reaches a route as a C string, which a NUL would end early, so that
// "/rest/dl/x.png%00.jpg" would serve x.png. No route takes DEL in a name.
size_t Unescape(void*, MHD_Connection*, char* s) {
  char* out = s;
  for (const char* in = s; *in;) {
    const int hi = in[0] == '%' ? HexValue(in[1]) : -1;
    const int lo = hi >= 0 ? HexValue(in[2]) : -1;
    if (lo >= 0) {
      const int v = hi * 16 + lo;
      *out++ = v == 0 ? '\x7F' : char(v);
      in += 3;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
  return size_t(out - s);
}

HttpRequest ReadRequest(MHD_Connection* c, const char* url, const char* method) {
  HttpRequest req;
  req.method = method;
  req.path = url;
  MHD_get_connection_values_n(c, MHD_HEADER_KIND, AddPair, &req.headers);
  MHD_get_connection_values_n(c, MHD_GET_ARGUMENT_KIND, AddPair, &req.query);
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info && info->client_addr && info->client_addr->sa_family == AF_INET) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(info->client_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) req.peer = text;
  }
  return req;
}

MHD_Result Queue(MHD_Connection* c, HttpResponse r) {
  MHD_Response* response = r.pipe_fd >= 0 ? MHD_create_response_from_pipe(r.pipe_fd)
                           : r.file_fd >= 0
                               ? MHD_create_response_from_fd64(r.file_size, r.file_fd)
                               : MHD_create_response_from_buffer(r.body.size(), r.body.data(), MHD_RESPMEM_MUST_COPY);
  if (!response) {
    if (r.file_fd >= 0) ::close(r.file_fd);
    if (r.pipe_fd >= 0) ::close(r.pipe_fd);
    return MHD_NO;
  }
  if (!r.content_type.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.content_type.c_str());
  for (const auto& [name, value] : r.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(c, r.status, response);
  MHD_destroy_response(response);
  return queued;
}

enum class EarlyAnswer { kSent, kNotNow, kBroken };

// Writes a refusal onto the socket while the body is still coming, since the
// library queues a response only before the body or after its end; then ends
// our side, so that a client reading as it sends stops. The rest of the body
// is still read: closing with unread bytes would reset the connection, and
// the reset can destroy the answer before the client reads it.
EarlyAnswer AnswerBeforeTheBodyEnds(MHD_Connection* c, const HttpResponse& r) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (!info || r.file_fd >= 0 || r.pipe_fd >= 0) return EarlyAnswer::kNotNow;
  const char* reason = MHD_get_reason_phrase_for(r.status);
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + (reason ? reason : "") + "\r\n";
  head += "Connection: close\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n";
  if (!r.content_type.empty()) head += "Content-Type: " + r.content_type + "\r\n";
  for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
  const std::string bytes = head + "\r\n" + r.body;
  const ssize_t sent = ::send(info->connect_fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return EarlyAnswer::kNotNow;  // at the body's end, then
  if (sent != ssize_t(bytes.size())) return EarlyAnswer::kBroken;  // half an answer: nothing sound can follow
  ::shutdown(info->connect_fd, SHUT_WR);
  return EarlyAnswer::kSent;
}

// A listening socket of our own, so that a port in use is told apart from other failures.
int Listen(const std::string& bind, uint16_t port, uint16_t* bound, std::string* error) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, bind.c_str(), &addr.sin_addr) != 1) {
    *error = "cannot listen on " + bind + ": not an IPv4 address";
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = std::string("cannot open a socket: ") + std::strerror(errno);
    return -1;
  }
  // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 256) != 0) {
    const int err = errno;
    ::close(fd);
    *error = err == EADDRINUSE ? "port " + std::to_string(port) + " is in use"
                               : "cannot listen on " + bind + ":" + std::to_string(port) + ": " + std::strerror(err);
    return -1;
  }
  // For port 0 the kernel has chosen one, and this is how the caller learns it.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *bound = ntohs(addr.sin_port);
  return fd;
}

uint64_t OpenFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  return lim.rlim_cur == RLIM_INFINITY ? UINT64_MAX : uint64_t(lim.rlim_cur);
}

}  // namespace

uint64_t RaiseOpenFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur < lim.rlim_max) {
    const rlimit raised{lim.rlim_max, lim.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim.rlim_cur = lim.rlim_max;
  }
  return lim.rlim_cur == RLIM_INFINITY ? UINT64_MAX : uint64_t(lim.rlim_cur);
}

unsigned HttpConnectionCap(unsigned wanted, uint64_t open_files) {
  // The databases, the rooms' sockets, the log: what the process holds beside its HTTP connections.
  constexpr uint64_t kSpare = 256;
  const uint64_t share = open_files > kSpare ? (open_files - kSpare) / 2 : 0;
  return unsigned(std::min<uint64_t>(wanted, std::max<uint64_t>(16, share)));
}

std::optional<std::string> HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (SameName(key, name)) return value;
  return std::nullopt;
}

std::vector<std::string> HttpRequest::Headers(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [key, value] : headers)
    if (SameName(key, name)) out.push_back(value);
  return out;
}

std::optional<std::string> HttpRequest::Query(std::string_view name) const {
  for (const auto& [key, value] : query)
    if (key == name) return value;
  return std::nullopt;
}

HttpResponse HttpResponse::Text(unsigned status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.content_type = "text/plain";
  r.body = std::move(body);
  return r;
}

HttpResponse HttpResponse::Status(unsigned status) {
  HttpResponse r;
  r.status = status;
  return r;
}

struct HttpServer::Impl {
  HttpServerLimits limits;
  HttpRoute route;
  HttpHeaderDeadlines deadlines;
  MHD_Daemon* daemon = nullptr;

  Impl(HttpServerLimits l, HttpRoute r)
      : limits(l), route(std::move(r)), deadlines(std::chrono::milliseconds(l.header_deadline_ms)) {}

  static MHD_Result OnRequest(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                              const char* data, size_t* size, void** context) {
    auto* self = static_cast<Impl*>(cls);
    auto* ex = static_cast<Exchange*>(*context);
    if (!ex) {  // the header is whole
      self->deadlines.HeaderDone(c);
      ex = new Exchange;
      *context = ex;
      HttpRequest req = ReadRequest(c, url, method);
      HttpReply reply = self->route(req);
      if (auto* response = std::get_if<HttpResponse>(&reply)) {
        // Without a body the answer waits for the next call, which keeps the connection open;
        // with one, it goes now and the unread body closes the connection.
        if (HasBody(req)) return Queue(c, std::move(*response));
        ex->answer = std::move(*response);
        return MHD_YES;
      }
      ex->reader = std::move(std::get<std::unique_ptr<HttpBodyReader>>(reply));
      return MHD_YES;
    }
    if (*size > 0) {
      const size_t n = *size;
      *size = 0;
      if (ex->answered || ex->answer) {
        // Refused: what still comes is read and dropped, up to a bound.
        ex->discarded += n;
        return ex->discarded <= self->limits.refused_body_drain ? MHD_YES : MHD_NO;
      }
      if (!ex->reader->Write(data, n)) {
        HttpResponse refusal = ex->reader->Finish(false);
        switch (AnswerBeforeTheBodyEnds(c, refusal)) {
          case EarlyAnswer::kSent:
            ex->answered = true;
            break;
          case EarlyAnswer::kNotNow:
            ex->answer = std::move(refusal);
            break;
          case EarlyAnswer::kBroken:
            return MHD_NO;
        }
      }
      return MHD_YES;
    }
    if (ex->answered) return MHD_NO;  // the whole body is read, so closing now resets nothing
    return Queue(c, ex->answer ? std::move(*ex->answer) : ex->reader->Finish(true));
  }

  static void OnCompleted(void* cls, MHD_Connection* c, void** context, MHD_RequestTerminationCode) {
    // Also runs when a connection breaks off, so a reader may be destroyed without Finish and has
    // to clean up in its destructor.
    delete static_cast<Exchange*>(*context);
    *context = nullptr;
    static_cast<Impl*>(cls)->deadlines.RequestDone(c);
  }

  static void OnConnection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (info) self->deadlines.Opened(c, info->connect_fd);
    } else {
      self->deadlines.Closed(c);
    }
  }
};

HttpServer::HttpServer(HttpServerLimits limits, HttpRoute route)
    : impl_(std::make_unique<Impl>(limits, std::move(route))) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(const std::string& bind, uint16_t port, std::string* error) {
  Stop();
  std::string why;
  uint16_t bound = 0;
  const int fd = Listen(bind, port, &bound, &why);
  if (fd < 0) {
    if (error) *error = why;
    return false;
  }
  const HttpServerLimits& l = impl_->limits;
  const unsigned connection_limit = HttpConnectionCap(l.max_connections, OpenFileLimit());
  impl_->daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD, 0, nullptr, nullptr, &Impl::OnRequest, impl_.get(), MHD_OPTION_LISTEN_SOCKET, fd,
      MHD_OPTION_THREAD_POOL_SIZE, std::max(1u, l.threads), MHD_OPTION_CONNECTION_LIMIT, connection_limit,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, l.connections_per_address, MHD_OPTION_CONNECTION_TIMEOUT, l.idle_timeout_s,
      MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted, impl_.get(), MHD_OPTION_NOTIFY_CONNECTION, &Impl::OnConnection,
      impl_.get(), MHD_OPTION_UNESCAPE_CALLBACK, &Unescape, nullptr, MHD_OPTION_END);
  if (!impl_->daemon) {
    ::close(fd);
    if (error) *error = "cannot start the HTTP server on " + bind + ":" + std::to_string(bound);
    return false;
  }
  port_ = bound;
  connection_limit_ = connection_limit;
  return true;
}

void HttpServer::Stop() {
  // There is no daemon before the first Start, after a failed one or on a second Stop. Stopping it
  // waits for the library's threads, so no callback runs afterwards.
  if (!impl_->daemon) return;
  MHD_stop_daemon(impl_->daemon);  // closes the listening socket too
  impl_->daemon = nullptr;
}

}  // namespace dodori::servers
