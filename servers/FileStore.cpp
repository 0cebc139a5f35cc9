#include "FileStore.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

namespace dodori::servers {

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

// The Content-Length a request declares; 0 when it declares none or nonsense.
uint64_t DeclaredLength(const httplib::Request& req) {
  const std::string text = req.get_header_value("Content-Length");
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoull(text);
}

}  // namespace

bool StoreNameAcceptable(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

FileStore::FileStore(std::string dir, size_t upload_limit, ServerLog& log)
    : dir_(std::move(dir)), upload_limit_(upload_limit), log_(log) {}

FileStore::~FileStore() { Stop(); }

void FileStore::Upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
  const std::string name = req.has_param("name") ? req.get_param_value("name") : std::string();
  if (!StoreNameAcceptable(name)) {
    res.status = 400;
    res.set_content("bad name\n", "text/plain");
    log_.Line("store: refused an upload with a bad name");
    return;
  }
  // The store takes a plain body: a form's parts would need a reader this handler does not give.
  if (req.is_multipart_form_data()) {
    res.status = 415;
    log_.Line("store: refused an upload of " + name + ": a form, not a plain body");
    return;
  }
  if (DeclaredLength(req) > upload_limit_) {
    res.status = 413;
    log_.Line("store: refused an upload of " + name + ": larger than the limit");
    return;
  }
  // Written under a hidden temporary name, then linked into place: link()
  // refuses an existing name atomically, so two uploads cannot race.
  std::random_device rd;
  const std::string tmp = dir_ + "/.upload-" + std::to_string(rd()) + std::to_string(rd());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    res.status = 500;
    log_.Line("store: error: cannot create a temporary file");
    return;
  }
  size_t size = 0;
  bool too_big = false, write_failed = false;
  const bool read = content([&](const char* data, size_t length) {
    size += length;
    if (size > upload_limit_) too_big = true;
    else if (!WriteAll(fd, data, length)) write_failed = true;
    return !too_big && !write_failed;
  });
  const bool written = read && !too_big && !write_failed && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(tmp.c_str());
    // A body that stopped short is the client's fault; a failed write is ours.
    res.status = too_big ? 413 : write_failed ? 500 : 400;
    if (too_big) log_.Line("store: refused an upload of " + name + ": larger than the limit");
    else if (write_failed) log_.Line("store: error: cannot write an upload");
    else log_.Line("store: refused an upload of " + name + ": the body was cut short");
    return;
  }
  const std::string path = dir_ + "/" + name;
  const int linked = ::link(tmp.c_str(), path.c_str());
  const int err = errno;
  ::unlink(tmp.c_str());
  if (linked != 0) {
    res.status = err == EEXIST ? 409 : 500;
    res.set_content(err == EEXIST ? "exists\n" : "cannot store\n", "text/plain");
    log_.Line("store: refused an upload of " + name + (err == EEXIST ? ": name exists" : ": cannot store"));
    return;
  }
  res.status = 201;
  res.set_content("/rest/dl/" + name + "\n", "text/plain");
  log_.Line("store: stored " + name + " (" + std::to_string(size) + " bytes)");
}

bool FileStore::Start(const std::string& bind, uint16_t port) {
  ::mkdir(dir_.c_str(), 0700);
  server_ = std::make_unique<httplib::Server>();
  server_->set_payload_max_length(upload_limit_);

  server_->Get(R"(/rest/dl/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    if (!StoreNameAcceptable(name)) {
      res.status = 404;
      return;
    }
    const std::string path = dir_ + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      res.status = 404;
      return;
    }
    std::shared_ptr<std::FILE> f(std::fopen(path.c_str(), "rb"), [](std::FILE* p) {
      if (p) std::fclose(p);
    });
    if (!f) {
      res.status = 404;
      return;
    }
    // Streamed in pieces, so that a large file never sits in memory whole.
    res.set_content_provider(
        size_t(st.st_size), ContentType(name).c_str(),
        [f](size_t offset, size_t length, httplib::DataSink& sink) {
          char buf[64 * 1024];
          if (std::fseek(f.get(), long(offset), SEEK_SET) != 0) return false;
          const size_t got = std::fread(buf, 1, std::min(length, sizeof buf), f.get());
          if (got == 0) return false;
          sink.write(buf, got);
          return true;
        });
  });

  // A content reader streams the body to disk as it arrives, whatever its
  // Content-Type: uploads from "curl --data-binary" are typed as forms, and a
  // plain handler would refuse those above a few kilobytes.
  server_->Post("/rest/ul", [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& content) { Upload(req, res, content); });

  const int bound = port == 0 ? server_->bind_to_any_port(bind.c_str()) : (server_->bind_to_port(bind.c_str(), port) ? port : -1);
  if (bound <= 0) {
    log_.Line("store: error: cannot listen on " + bind + ":" + std::to_string(port));
    server_.reset();
    return false;
  }
  port_ = uint16_t(bound);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing until the listener runs, so a Stop right after Start would wait forever.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  log_.Line("store: serving " + dir_ + " on " + bind + ":" + std::to_string(port_));
  return true;
}

void FileStore::Stop() {
  if (!server_) return;
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

}  // namespace dodori::servers
