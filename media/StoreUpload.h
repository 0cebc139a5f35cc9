#pragma once
// A pupil's file sent to the room's store: under a name nobody can guess, with
// the member's ticket (or the room's upload key) as the bearer token, off the
// UI thread, with progress, cancellation and a reason a person understands.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace dodori {

struct StoreUploadRequest {
  std::string store_url;  // "http://host:port", no trailing slash
  std::string bearer;     // the ticket or the upload key: a secret
  QByteArray body;
  std::string base_name;     // what the pupil's file was called; only a short safe part is kept
  std::string extension;     // ".jpg", ".amr", ...
  std::string content_type;  // "image/jpeg", ...
  int timeout_ms = 60000;    // the whole upload
};

struct StoreUploadResult {
  std::string stored_name;  // the name downloads use ("/rest/dl/" + stored_name); empty on failure
  QString error;            // one line for a person; empty on success

  bool Ok() const { return error.isEmpty(); }
};

// 32 hexadecimal digits from the kernel's random source, "-", at most 32 of the
// base name's letters, digits, "-" and "_" ("picture" when none is left), then
// the extension: a name a store will take whatever the pupil's file was called.
// Empty when the kernel gives no random bytes.
std::string UnguessableUploadName(const std::string& base_name, const std::string& extension);

// The stored name in a 201 body "/rest/dl/NAME\n": one path segment, not hidden,
// no "..", no control character, at most 255 bytes. Empty for anything else.
std::string StoredNameFromReply(const std::string& body);

// The reason for a person for an HTTP status the store answered (with its body's text).
QString StoreRefusalText(long status, const std::string& body);

using UploadProgress = std::function<void(int64_t sent, int64_t total)>;

// The upload itself, on the calling thread: blocks until it is done, refused,
// cancelled (`cancel` set), or past its timeout.
StoreUploadResult UploadToStoreNow(const StoreUploadRequest& request, const UploadProgress& progress,
                                   const std::atomic<bool>* cancel);

// One upload on a thread of its own (a plain std::thread: libcurl blocks in
// curl_easy_perform, which needs no event loop; joining it is the object's whole
// lifetime rule). Its signals are emitted on the thread the object lives in.
class StoreUpload : public QObject {
  Q_OBJECT
public:
  explicit StoreUpload(QObject* parent = nullptr);
  // Cancels an upload under way and waits for its thread.
  ~StoreUpload() override;

  // False while one is under way.
  bool Start(StoreUploadRequest request);
  void Cancel();
  bool Running() const { return running_; }

signals:
  void Progress(qint64 sent, qint64 total);
  void Finished(bool ok, const QString& stored_name, const QString& error);

private:
  void Join();

  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  bool running_ = false;
};

}  // namespace dodori
