/*
 * Uploads one file to a store by an HTTP POST with libcurl and turns each outcome into a stored
 * name or a line for a person. StoreUpload runs the blocking UploadToStoreNow on a worker thread
 * and queues its progress and result back to the object's own thread. UploadToStoreNow checks the
 * token, makes the name, sends, then reads the reply. The two libcurl callbacks share one Transfer
 * on its stack, and cancelling is a shared atomic flag that the progress callback polls.
 */
#include "StoreUpload.h"

#include <curl/curl.h>

#include <QMetaObject>
#include <algorithm>
#include <memory>

#include "StoreName.h"

namespace dodori {

namespace {

constexpr size_t kMaxBaseChars = 32;
constexpr size_t kMaxReplyBytes = 1024;  // a stored name's line; more is no answer of the store
constexpr int64_t kProgressStep = 64 * 1024;

bool SafeNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Counting from index 1 skips the leading dot, and later dots are dropped, so ".tar.gz" gives
// ".targz". Without a leading dot, or with nothing usable after it, the result is empty.
std::string SafeExtension(const std::string& extension) {
  std::string out;
  for (size_t i = 1; i < extension.size() && out.size() < 8; ++i)
    if (SafeNameChar(static_cast<unsigned char>(extension[i])) && extension[i] != '-') out += extension[i];
  return extension.empty() || extension[0] != '.' || out.empty() ? std::string() : "." + out;
}

// Borrows the progress function and the cancel flag, so both must outlive curl_easy_perform. A
// `reported` of -1 means nothing has been reported yet, which lets even a first count of 0
// through.
struct Transfer {
  const UploadProgress* progress;
  const std::atomic<bool>* cancel;
  std::string reply;
  int64_t reported = -1;
};

// libcurl may deliver the reply in several pieces, so the limit is on the sum. Returning fewer
// bytes than were given makes the transfer end with CURLE_WRITE_ERROR.
size_t KeepReply(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * n;
  if (t->reply.size() + bytes > kMaxReplyBytes) return 0;  // ends the transfer: no store answers so much
  t->reply.append(data, bytes);
  return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t total, curl_off_t sent) {
  auto* t = static_cast<Transfer*>(user);
  // Non-zero makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which TransferFailureText words as
  // a cancelled upload.
  if (t->cancel && t->cancel->load()) return 1;
  // libcurl calls this far more often than a progress bar needs. After a report at 0, a count of
  // 50000 is skipped and 70000 is passed on, since the step is 65536; the final count is reported
  // however small its step.
  if (*t->progress && total > 0 && sent != t->reported &&
      (sent == total || t->reported < 0 || sent - t->reported >= kProgressStep)) {
    t->reported = sent;
    (*t->progress)(sent, total);
  }
  return 0;
}

QString TransferFailureText(CURLcode code) {
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
      return QStringLiteral("上传已取消");
    case CURLE_OPERATION_TIMEDOUT:
      return QStringLiteral("上传超时，请稍后再试");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return QStringLiteral("无法连接文件服务器，请检查网络");
    case CURLE_WRITE_ERROR:
      return QStringLiteral("文件服务器的回答无法识别");
    default:
      return QStringLiteral("上传失败，请稍后再试");
  }
}

using Curl = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

Headers RequestHeaders(const StoreUploadRequest& request) {
  Headers headers(nullptr, &curl_slist_free_all);
  // The store answers a refusal at once; libcurl's wait for "100 Continue" would only delay each upload.
  const std::string lines[] = {
      "Authorization: Bearer " + request.bearer,
      "Content-Type: " +
          (request.content_type.empty() ? std::string("application/octet-stream") : request.content_type),
      "Expect:"};
  for (const std::string& line : lines) {
    curl_slist* more = curl_slist_append(headers.get(), line.c_str());
    if (!more) return Headers(nullptr, &curl_slist_free_all);
    // Append returns the head of the list, from the second line on the same pointer already held.
    // A reset without this release would free the list just extended. When append fails, the old
    // list is still owned here and freed on return.
    headers.release();
    headers.reset(more);
  }
  return headers;
}

}  // namespace

// For example, "C:\pics\my cat.v2.jpg" with ".jpg" is cut to "my cat.v2", filtered to "mycatv2",
// and ends as the prefix plus "mycatv2.jpg".
std::string UnguessableUploadName(const std::string& base_name, const std::string& extension) {
  std::string name = UnguessablePrefix();
  if (name.empty()) return {};
  // The file's own name without folders or extension, and only what every store and file system takes.
  const size_t slash = base_name.find_last_of("/\\");
  const std::string file = slash == std::string::npos ? base_name : base_name.substr(slash + 1);
  const size_t dot = file.rfind('.');
  // A dot at the very start does not count as an extension's, so ".hidden" keeps its word and
  // becomes "hidden".
  const std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  std::string safe;
  for (unsigned char c : stem)
    if (SafeNameChar(c) && safe.size() < kMaxBaseChars) safe += char(c);
  name += safe.empty() ? std::string("picture") : safe;
  return name + SafeExtension(extension);
}

std::string StoredNameFromReply(const std::string& body) {
  static const std::string kPrefix = "/rest/dl/";
  // The length check comes first so that the subtraction below cannot wrap: "/rest/dl/a.jpg\n" has
  // 15 bytes, and 15 - 9 - 1 leaves the 5 of "a.jpg".
  if (body.size() <= kPrefix.size() + 1 || body.compare(0, kPrefix.size(), kPrefix) != 0 || body.back() != '\n')
    return {};
  const std::string name = body.substr(kPrefix.size(), body.size() - kPrefix.size() - 1);
  if (name.empty() || name.size() > 255 || name.front() == '.' || name.find("..") != std::string::npos) return {};
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F || c == '?' || c == '#' || c == '%') return {};
  return name;
}

QString StoreRefusalText(long status, const std::string& body) {
  switch (status) {
    case 507:
      return body.find("quota") != std::string::npos ? QStringLiteral("今天的上传额度已用完")
                                                     : QStringLiteral("房间的存储空间已满，无法上传");
    case 401:
    case 403:
      return QStringLiteral("没有上传的权限，请重新进入教室");
    case 413:
      return QStringLiteral("文件太大，无法上传");
    case 400:
    case 415:
      return QStringLiteral("文件服务器不接受这个文件");
    case 409:
      return QStringLiteral("文件服务器上已有同名文件");
    default:
      return QStringLiteral("上传失败（文件服务器回答 %1）").arg(status);
  }
}

StoreUploadResult UploadToStoreNow(const StoreUploadRequest& request, const UploadProgress& progress,
                                   const std::atomic<bool>* cancel) {
  StoreUploadResult result;
  // A token with a space or a line break would end the header early and start another.
  const bool token = !request.bearer.empty() && std::all_of(request.bearer.begin(), request.bearer.end(), [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  // Refused before any connection is made, in the words used for a 401.
  if (!token) return {{}, StoreRefusalText(401, {})};
  const std::string name = UnguessableUploadName(request.base_name, request.extension);
  if (name.empty()) return {{}, QStringLiteral("上传失败，请稍后再试")};
  Curl curl(curl_easy_init(), &curl_easy_cleanup);
  Headers headers = RequestHeaders(request);
  if (!curl || !headers) return {{}, QStringLiteral("上传失败，请稍后再试")};
  CURL* h = curl.get();
  // The name is ours and needs no escaping: hexadecimal digits, letters, digits, "-", "_" and ".".
  const std::string url = request.store_url + "/rest/ul?name=" + name;
  Transfer transfer{&progress, cancel, {}, -1};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying the bytes, so the request must stay unchanged until
  // the transfer ends.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout_ms));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(request.timeout_ms, 10000)));
  // Keeps libcurl from using signals for timeouts, which matters because this runs on a worker
  // thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &KeepReply);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // Without this libcurl never calls OnProgress, and cancelling would stop working along with the
  // progress.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) return {{}, TransferFailureText(code)};
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 201) return {{}, StoreRefusalText(status, transfer.reply)};
  result.stored_name = StoredNameFromReply(transfer.reply);
  if (result.stored_name.empty()) result.error = QStringLiteral("文件服务器的回答无法识别");
  return result;
}

StoreUpload::StoreUpload(QObject* parent) : QObject(parent) {}

// Cancelling first keeps the wait short. The join is required: the worker uses this object, and
// destroying a joinable std::thread ends the program.
StoreUpload::~StoreUpload() {
  Cancel();
  Join();
}

void StoreUpload::Join() {
  if (worker_.joinable()) worker_.join();
}

bool StoreUpload::Start(StoreUploadRequest request) {
  if (running_) return false;
  Join();  // the last one has finished: its thread is only ending
  running_ = true;
  // A fresh flag for each upload, so an earlier Cancel does not stop this one. The worker holds
  // its own reference.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  worker_ = std::thread([this, request = std::move(request), cancel = cancel_] {
    // Queued to this object: its thread emits, and nothing arrives once it is gone.
    const UploadProgress progress = [this](int64_t sent, int64_t total) {
      QMetaObject::invokeMethod(
          this, [this, sent, total] { emit Progress(sent, total); }, Qt::QueuedConnection);
    };
    StoreUploadResult result = UploadToStoreNow(request, progress, cancel.get());
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result)] {
          // Cleared before the signal, so a slot on Finished can call Start again at once.
          running_ = false;
          emit Finished(result.Ok(), QString::fromStdString(result.stored_name), result.error);
        },
        Qt::QueuedConnection);
  });
  return true;
}

// Only asks: Running stays true until the queued Finished arrives, and an upload that completes
// before the flag is seen still reports success.
void StoreUpload::Cancel() {
  if (cancel_) cancel_->store(true);
}

}  // namespace dodori
