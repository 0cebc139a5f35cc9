#pragma once
// The statistics service's client: its requests on libcurl, run on one
// worker thread so that a slow service never blocks the window. When a transfer
// has ended, each chunk of its body is posted, in arrival order, to the object
// that issued it as a StatReplyEvent, then a StatTransferEndEvent; an object
// destroyed meanwhile gets nothing.
//
//   StatClient client("http://127.0.0.1:7090");
//   client.RequestQstTypeList(window);   // later: StatReplyEvent(kReplyQstTypes, chunk) at window

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

namespace dodori {

// WM_STAT_REPLY: one received chunk of a reply body and the reply's kind.
class StatReplyEvent : public QEvent {
public:
  StatReplyEvent(int kind, QByteArray chunk);
  static QEvent::Type EventType();
  int Kind() const { return kind_; }
  const QByteArray& Chunk() const { return chunk_; }

private:
  int kind_;
  QByteArray chunk_;
};

// Posted to the issuing object after the last chunk of each of its transfers,
// also when no chunk came (no connection, a time-out, a body over the bound):
// what waits for a reply knows when none will come.
class StatTransferEndEvent : public QEvent {
public:
  explicit StatTransferEndEvent(int kind);
  static QEvent::Type EventType();
  int Kind() const { return kind_; }

private:
  int kind_;
};

class StatClient : public QObject {
  Q_OBJECT
public:
  static constexpr long kConnectTimeoutMs = 5000;
  static constexpr long kTotalTimeoutMs = 15000;
  static constexpr size_t kUrlBufferSize = 1024;

  // `baseUrl`: scheme and host, no trailing slash. Lives on the thread that makes it.
  explicit StatClient(std::string baseUrl, QObject* parent = nullptr);
  // Ends the transfers in flight; their replies are never delivered.
  ~StatClient() override;

  // The access ticket sent as "Authorization: Bearer TICKET" with the requests
  // that name a class (the roll call, a question's creation), never with the
  // question types; empty: none. A secret: never logged. One holding a control
  // byte would break the header, so it is dropped and none is sent.
  void SetTicket(const std::string& ticket);

  // GET /statistic/qst/GetQstTypeList; replies of kind 1 at `target`.
  void RequestQstTypeList(QObject* target);
  // GET /statistic/statistic/GetLiveRollCall?liveId=N; replies of kind 0 at `target`.
  void RequestLiveRollCall(QObject* target, uint32_t liveId);
  // POST /statistic/qst/CreateQst; replies of kind 2 at `target`.
  void RequestCreateQst(QObject* target, int32_t liveId, int32_t creator, int32_t qstTypeId);
  // GET /statistic/qst/GetQst?id=N; replies of kind 3 at `target`.
  void RequestQuestion(QObject* target, uint32_t qstId);

  const std::string& BaseUrl() const { return base_url_; }
  // Transfers queued or running (the worker's count; for tests and the benchmark).
  int Pending() const;

  struct Worker;

private:
  // Posts the replies of the transfers the worker finished (queued from the worker).
  Q_INVOKABLE void DeliverReplies();
  void Submit(QObject* target, int kind, const char* pathFormat, uint32_t liveId, std::string body);

  std::string base_url_;
  std::string ticket_;
  std::shared_ptr<Worker> worker_;
};

}  // namespace dodori
