#include "FileStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>

#include "HttpTickets.h"
#include "UploadRecords.h"

namespace dodori::servers {

// The bytes stored and reserved against the total limit.
class StoreSpace {
public:
  StoreSpace(uint64_t limit, uint64_t used) : limit_(limit), used_(used) {}
  // Takes `bytes` at once, or nothing when they do not fit.
  bool Reserve(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    // Written as a subtraction because used_ + bytes could wrap. With a limit of 100 and 90 used,
    // 10 bytes fit (90 > 90 is false) and 11 do not (90 > 89). If the folder already holds more
    // than the limit, even 0 bytes are refused.
    if (bytes > limit_ || used_ > limit_ - bytes) return false;
    used_ += bytes;
    return true;
  }
  void Release(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    // Stops at zero; an unsigned count that went below would wrap and make the store look full.
    used_ -= std::min(bytes, used_);
  }

private:
  std::mutex mutex_;
  const uint64_t limit_;
  uint64_t used_;
};

namespace {

std::string ContentType(std::string_view name) {
  const size_t dot = name.rfind('.');
  std::string ext;
  if (dot != std::string_view::npos)
    for (char c : name.substr(dot + 1)) ext += char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "bmp") return "image/bmp";
  if (ext == "amr") return "audio/amr";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// write() may take only part of the data, so the loop goes on from what is done. An interrupting
// signal is no failure, but a result of 0 is, or the loop could spin for ever.
bool WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool PlainDigits(const std::string& s) {
  // Nineteen digits at most, since 9999999999999999999 still fits in 64 bits; that lets Upload
  // call std::stoull without an exception.
  return !s.empty() && s.size() <= 19 && s.find_first_not_of("0123456789") == std::string::npos;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

bool SameNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

// Removes the temporary files of uploads that a killed server left half written:
// they are never linked into place, and would count against the total limit for good.
// Called before the store serves, when none of its own uploads can be under way.
void RemoveLeftUploads(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d))
    if (std::string_view(e->d_name).starts_with(".upload-")) ::unlinkat(::dirfd(d), e->d_name, 0);
  ::closedir(d);
}

// The bytes of every regular file in the folder, so the total limit holds across restarts.
uint64_t StoredBytes(const std::string& dir) {
  uint64_t total = 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      total += uint64_t(st.st_size);
  }
  ::closedir(d);
  return total;
}

// The member an upload by ticket is for, and its records.
struct TicketHolder {
  TicketClaims claims;
  std::shared_ptr<UploadRecords> records;
  std::function<int64_t()> clock;
};

// One upload: streamed into a hidden temporary file, then linked into place
// under its name (link() refuses an existing name atomically, so two uploads cannot race).
// An upload by ticket holds as many bytes of its holder's allowance as of the store's space.
class UploadToStore : public HttpBodyReader {
public:
  UploadToStore(std::string dir, std::string name, size_t limit, uint64_t reserved, std::shared_ptr<StoreSpace> space,
                std::optional<TicketHolder> holder, ServerLog& log, int fd, std::string tmp)
      : dir_(std::move(dir)),
        name_(std::move(name)),
        limit_(limit),
        reserved_(reserved),
        space_(std::move(space)),
        holder_(std::move(holder)),
        log_(log),
        fd_(fd),
        tmp_(std::move(tmp)) {}

  ~UploadToStore() override {
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
    GiveBack(reserved_);
  }

  bool Write(const char* data, size_t size) override {
    size_ += size;
    if (size_ > limit_) {
      problem_ = Problem::kTooBig;
      return false;
    }
    // A body without a length takes its space and allowance as it comes.
    if (size_ > reserved_) {
      const uint64_t more = size_ - reserved_;
      if (holder_ && !holder_->records->Hold(holder_->claims.userid, more, holder_->clock())) {
        problem_ = Problem::kQuota;
        return false;
      }
      if (!space_->Reserve(more)) {
        if (holder_) holder_->records->Release(holder_->claims.userid, more);
        problem_ = Problem::kFull;
        return false;
      }
      reserved_ = size_;
    }
    if (!WriteAll(fd_, data, size)) {
      problem_ = Problem::kWriteFailed;
      return false;
    }
    return true;
  }

  HttpResponse Finish(bool complete) override {
    if (complete && ::fsync(fd_) != 0) problem_ = Problem::kWriteFailed;
    ::close(fd_);
    fd_ = -1;
    // Given back before the answer goes out: the client's next upload may come at once.
    if (problem_ != Problem::kNone || !complete) {
      ::unlink(tmp_.c_str());
      tmp_.clear();
      GiveBack(reserved_);
      reserved_ = 0;
    }
    switch (problem_) {
      case Problem::kTooBig:
        log_.Line("store: refused an upload of " + name_ + ": larger than the limit");
        return HttpResponse::Text(413, "larger than the upload limit\n");
      case Problem::kFull:
        log_.Line("store: refused an upload of " + name_ + ": the store is full");
        return HttpResponse::Text(507, "store full\n");
      case Problem::kQuota:
        log_.Line("store: refused an upload of " + name_ + Holder() + ": the day's upload allowance is used up");
        return HttpResponse::Text(507, "upload quota reached\n");
      case Problem::kWriteFailed:
        log_.Line("store: error: cannot write an upload");
        return HttpResponse::Text(500, "cannot store\n");
      case Problem::kNone:
        break;
    }
    if (!complete) {  // a body that stopped short is the client's fault
      log_.Line("store: refused an upload of " + name_ + ": the body was cut short");
      return HttpResponse::Text(400, "the body was cut short\n");
    }
    return LinkIntoPlace();
  }

private:
  enum class Problem { kNone, kTooBig, kFull, kQuota, kWriteFailed };

  void GiveBack(uint64_t bytes) {
    space_->Release(bytes);
    if (holder_) holder_->records->Release(holder_->claims.userid, bytes);
  }

  // " by user U of room R" for an upload by ticket, for the log.
  std::string Holder() const {
    if (!holder_) return {};
    return " by user " + std::to_string(holder_->claims.userid) + " of room " + std::to_string(holder_->claims.room);
  }

  HttpResponse LinkIntoPlace() {
    const std::string path = dir_ + "/" + name_;
    const int linked = ::link(tmp_.c_str(), path.c_str());
    const int err = errno;
    ::unlink(tmp_.c_str());
    tmp_.clear();
    if (linked != 0) {
      log_.Line("store: refused an upload of " + name_ + (err == EEXIST ? ": name exists" : ": cannot store"));
      return HttpResponse::Text(err == EEXIST ? 409 : 500,
                                err == EEXIST ? "a file of this name is stored already\n" : "cannot store\n");
    }
    // The file keeps what it holds; a reservation larger than the body gives the rest back.
    space_->Release(reserved_ - size_);
    if (holder_) {
      const UploadRecord record{holder_->claims.userid, holder_->claims.room, name_, size_, holder_->clock()};
      // A file nobody is recorded for would escape its holder's allowance: it goes again.
      if (!holder_->records->Add(record, reserved_)) {
        ::unlink(path.c_str());
        space_->Release(size_);
        reserved_ = 0;
        log_.Line("store: error: cannot record an upload of " + name_ + Holder() + "; not stored");
        return HttpResponse::Text(500, "cannot store\n");
      }
    }
    reserved_ = 0;
    log_.Line("store: stored " + name_ + " (" + std::to_string(size_) + " bytes)" + Holder());
    return HttpResponse::Text(201, "/rest/dl/" + name_ + "\n");
  }

  const std::string dir_, name_;
  const size_t limit_;
  uint64_t reserved_;
  std::shared_ptr<StoreSpace> space_;
  std::optional<TicketHolder> holder_;
  ServerLog& log_;
  int fd_;
  std::string tmp_;
  uint64_t size_ = 0;
  Problem problem_ = Problem::kNone;
};

}  // namespace

std::string FramingProblem(const HttpRequest& req) {
  const std::vector<std::string> lengths = req.Headers("Content-Length");
  const std::vector<std::string> codings = req.Headers("Transfer-Encoding");
  for (const std::string& l : lengths)
    if (!PlainDigits(l)) return "a Content-Length that is not a plain number";
  // Lengths are compared as text: "5" twice passes, "5" beside "05" does not. If no neighbours
  // differ, all are equal.
  if (std::adjacent_find(lengths.begin(), lengths.end(), std::not_equal_to<>()) != lengths.end())
    return "two different Content-Lengths";
  if (!codings.empty() && !lengths.empty()) return "Content-Length beside Transfer-Encoding";
  if (codings.size() > 1 || (codings.size() == 1 && !SameNoCase(codings[0], "chunked")))
    return "a transfer coding other than chunked";
  return {};
}

bool ValidUploadKey(std::string_view key) {
  if (key.size() < 16 || key.size() > 128) return false;
  for (unsigned char c : key)
    if (!std::isalnum(c) && std::string_view("-._~+/=").find(char(c)) == std::string_view::npos) return false;
  return true;
}

std::string RandomUploadKey() {
  unsigned char bytes[16];
  if (!RandomBytes(bytes, sizeof bytes)) throw std::runtime_error("no random source for the upload key");
  return HexText(bytes, sizeof bytes);
}

bool UploadKeyMatches(const std::optional<std::string>& authorization, const std::string& key) {
  // An empty key has to fail first, or a header of "Bearer " with nothing after it would match it.
  if (key.empty() || !authorization || !StartsWithNoCase(*authorization, "Bearer ")) return false;
  const std::string_view given = std::string_view(*authorization).substr(7);
  // Every byte of the key is compared whatever the given token holds.
  unsigned char diff = given.size() == key.size() ? 0 : 1;
  // Where the token is too short, the key byte is compared with its own inverse, which always
  // differs, so no read goes past the token's end. A token that is too long fails through the 1
  // that diff starts with.
  for (size_t i = 0; i < key.size(); ++i)
    diff |= static_cast<unsigned char>(key[i] ^ (i < given.size() ? given[i] : ~key[i]));
  return diff == 0;
}

FileStore::FileStore(FileStoreSettings settings, ServerLog& log) : settings_(std::move(settings)), log_(log) {
  if (!settings_.clock) settings_.clock = [] { return int64_t(std::time(nullptr)); };
  if (!settings_.access_key.empty()) tickets_.emplace(settings_.access_key);
}

// The route captures this store, so the server's threads must be done before the members go.
FileStore::~FileStore() { Stop(); }

HttpReply FileStore::Route(const HttpRequest& req) {
  if ((req.method == "GET" || req.method == "HEAD") && req.path.rfind("/rest/dl/", 0) == 0) return Download(req);
  if (req.method == "POST" && req.path == "/rest/ul") return Upload(req);
  return HttpResponse::Status(404);
}

HttpReply FileStore::Download(const HttpRequest& req) {
  // 9 is the length of "/rest/dl/". The path is already decoded, so an encoded slash shows up here
  // as "/" and the name is refused.
  const std::string name = req.path.substr(9);
  if (!StoreNameAcceptable(name)) return HttpResponse::Status(404);
  const int fd = ::open((settings_.dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // The open file is examined, not the path, so type and size belong to what is sent. The type
  // check is needed because open() also succeeds on a directory.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return HttpResponse::Status(404);
  }
  // Sent from the file in pieces, so that a large file never sits in memory whole.
  HttpResponse r;
  r.content_type = ContentType(name);
  r.file_fd = fd;
  r.file_size = uint64_t(st.st_size);
  return r;
}

HttpReply FileStore::Upload(const HttpRequest& req) {
  // Refused before a byte of the body is read, these can come faster than anyone reads a log.
  const auto refused = [&](const char* kind, const std::string& text) { log_.Refusal(kind, req.peer, text); };
  if (const std::string problem = FramingProblem(req); !problem.empty()) {
    refused("bad framing", "store: refused an upload: " + problem);
    return HttpResponse::Text(400, "bad framing\n");
  }
  std::optional<TicketHolder> holder;
  if (!UploadKeyMatches(req.Header("Authorization"), settings_.upload_key)) {
    TicketClaims claims;
    const TicketProblem problem =
        tickets_ ? VerifyBearerTicket(*tickets_, req, settings_.clock(), &claims) : TicketProblem::kMissing;
    if (problem != TicketProblem::kNone) {
      refused(tickets_ ? TicketProblemText(problem) : "no upload key",
              tickets_ ? std::string("store: refused an upload with neither the upload key nor a "
                                     "valid ticket (") +
                             TicketProblemText(problem) + ")"
                       : std::string("store: refused an upload without the upload key"));
      HttpResponse r = HttpResponse::Text(401, tickets_ ? "upload key or ticket needed\n" : "upload key needed\n");
      r.headers.emplace_back("WWW-Authenticate", "Bearer");
      return r;
    }
    holder = TicketHolder{std::move(claims), records_, settings_.clock};
  }
  const std::string asked = req.Query("name").value_or(std::string());
  // Hosts name their uploads as they announce them; a member's upload gets a name nobody can guess.
  const std::string prefix = holder ? UnguessablePrefix() : std::string();
  if (holder && prefix.empty()) {
    log_.Line("store: error: no random bytes for an upload's name");
    return HttpResponse::Text(500, "cannot store\n");
  }
  const std::string name = prefix + asked;
  if (!StoreNameAcceptable(asked) || !StoreNameAcceptable(name)) {
    refused("bad name", "store: refused an upload with a bad name");
    return HttpResponse::Text(400, "bad name\n");
  }
  // The store takes a plain body: a form's parts would need a reader this handler does not give.
  if (StartsWithNoCase(req.Header("Content-Type").value_or(""), "multipart/form-data")) {
    refused("a form", "store: refused an upload of " + name + ": a form, not a plain body");
    return HttpResponse::Text(415, "a plain body, not a form\n");
  }
  const std::optional<std::string> length = req.Header("Content-Length");
  const uint64_t declared = length ? std::stoull(*length) : 0;  // plain digits, checked above
  if (declared > settings_.upload_limit) {
    refused("too large", "store: refused an upload of " + name + ": larger than the limit");
    return HttpResponse::Text(413, "larger than the upload limit\n");
  }
  // The declared length is held at once: an upload that cannot fit is refused before a byte is written.
  if (holder && !holder->records->Hold(holder->claims.userid, declared, settings_.clock())) {
    refused("allowance used up", "store: refused an upload of " + name + " by user " +
                                     std::to_string(holder->claims.userid) + " of room " +
                                     std::to_string(holder->claims.room) + ": the day's upload allowance is used up");
    return HttpResponse::Text(507, "upload quota reached\n");
  }
  const auto give_back_allowance = [&] {
    if (holder) holder->records->Release(holder->claims.userid, declared);
  };
  if (!space_->Reserve(declared)) {
    give_back_allowance();
    refused("store full", "store: refused an upload of " + name + ": the store is full");
    return HttpResponse::Text(507, "store full\n");
  }
  std::random_device rd;
  const std::string tmp = settings_.dir + "/.upload-" + std::to_string(rd()) + std::to_string(rd());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    space_->Release(declared);
    give_back_allowance();
    log_.Line("store: error: cannot create a temporary file");
    return HttpResponse::Text(500, "cannot store\n");
  }
  return std::make_unique<UploadToStore>(settings_.dir, name, settings_.upload_limit, declared, space_,
                                         std::move(holder), log_, fd, tmp);
}

bool FileStore::Start(const std::string& bind, uint16_t port, std::string* error) {
  Stop();
  ::mkdir(settings_.dir.c_str(), 0700);
  RemoveLeftUploads(settings_.dir);
  space_ = std::make_shared<StoreSpace>(settings_.total_limit, StoredBytes(settings_.dir));
  if (tickets_) {
    try {
      records_ = std::make_shared<UploadRecords>(settings_.db_path, settings_.user_limit);
    } catch (const std::exception& e) {
      if (error) *error = std::string("store: ") + e.what();
      return false;
    }
  }
  // A client that writes its whole body before it reads gets its 507 or 413 for any body the store could take.
  settings_.http.refused_body_drain = std::max<uint64_t>(settings_.http.refused_body_drain, settings_.upload_limit);
  http_ = std::make_unique<HttpServer>(settings_.http, [this](const HttpRequest& req) { return Route(req); });
  std::string why;
  if (!http_->Start(bind, port, &why)) {
    http_.reset();  // the caller reports why, once
    if (error) *error = "store " + why;
    return false;
  }
  if (settings_.upload_key.empty())
    log_.Line(tickets_ ? "store: no upload key is set, so only members' tickets upload"
                       : "store: no upload key is set, so every upload is refused");
  if (tickets_)
    log_.Line("store: members upload with their tickets, " + std::to_string(settings_.user_limit) +
              " bytes each in 24 hours");
  log_.Line("store: serving " + settings_.dir + " on " + bind + ":" + std::to_string(http_->port()) + ", " +
            std::to_string(http_->connection_limit()) + " connections at once, " +
            std::to_string(settings_.http.connections_per_address) + " from one address");
  return true;
}

// Returns once no route runs any more. Uploads cut off here are destroyed with their connections,
// which removes their temporary files. Without a server port() gives 0, and a second call does
// nothing.
void FileStore::Stop() {
  if (http_) http_->Stop();
  http_.reset();
}

}  // namespace dodori::servers
