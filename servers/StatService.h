#pragma once
// The reference statistics service: the question types, the questions the
// answer cards create (kept in SQLite) and the roll call of a broadcast,
// composed from the chat-room servers' attendance. JSON over HTTP:
//   GET  /statistic/qst/GetQstTypeList
//   POST /statistic/qst/CreateQst                      {"live_id":..,"creator":..,"qst_type_id":..,"qst_content":".."}
//   GET  /statistic/statistic/GetLiveRollCall?liveId=N
// Every reply is an object with an integer "result", 0 for success; errors carry a "msg".
// With an access key, CreateQst and the roll call need a ticket (Authorization:
// Bearer TICKET) of a role other than viewer for the room the live id belongs
// to; without one they answer 401. The question types stay open.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AccessTicket.h"
#include "Attendance.h"
#include "HttpServer.h"
#include "QuestionRate.h"
#include "ServerLog.h"
#include "ServerOptions.h"

struct sqlite3;

namespace dodori::servers {

using StatQstType = QstTypeConfig;

// 判断题, 单选题, 多选题 and 填空题 with their sub-types.
std::vector<StatQstType> DefaultQstTypes();

// The roll-call text of one broadcast at time `now` (server clock).
std::string RollCallText(uint32_t liveId, const std::vector<AttendanceEntry>& entries, int64_t now);

struct StatServiceSettings {
  std::string db_path;  // empty: questions in memory
  std::vector<StatQstType> types = DefaultQstTypes();
  // The room a live id belongs to; nullopt when no such room is known.
  std::function<std::optional<uint32_t>(uint32_t liveId)> room_of_live;
  std::shared_ptr<AttendanceBook> attendance;
  std::function<int64_t()> clock;
  // The key tickets are signed with (a secret); empty: every route is open.
  std::string access_key;
  // For tests: every reply body goes out in this many pieces, `chunk_pause_ms` apart.
  unsigned reply_chunks = 1;
  unsigned chunk_pause_ms = 100;
  size_t max_body = 4096;  // largest CreateQst body
  // For tests: each CreateQst request's header and whole body as received.
  std::function<void(const HttpRequest&, const std::string&)> on_create;
  HttpServerLimits http;
};

class StatService {
public:
  StatService(StatServiceSettings settings, ServerLog& log);
  ~StatService();
  StatService(const StatService&) = delete;
  StatService& operator=(const StatService&) = delete;

  // Opens the question store, binds (port 0: any free port) and serves. False
  // with a one-line reason ("stat port 7090 is in use") when it cannot.
  bool Start(const std::string& bind, uint16_t port, std::string* error = nullptr);
  void Stop();
  uint16_t port() const { return http_ ? http_->port() : 0; }

  // The routes, also called directly by tests and the benchmark.
  HttpResponse QstTypeList() const;
  // With an access key, `ticket_room` is the room of the caller's checked
  // ticket, which the live id must belong to; without it, the question is refused.
  HttpResponse CreateQst(const std::string& body, std::optional<uint32_t> ticket_room = std::nullopt);
  HttpResponse LiveRollCall(const HttpRequest& req) const;
  // One question's kind, for a pupil's answer card: with an access key, any
  // member of the class the question was set in may read it.
  HttpResponse Question(const HttpRequest& req) const;

private:
  HttpReply Route(const HttpRequest& req);
  HttpResponse Reply(unsigned status, std::string json) const;
  // With an access key: the claims of the request's ticket when it may manage
  // a class, else the 401 answer (`what` names the request in the log, `msg` the refusal).
  std::variant<TicketClaims, HttpResponse> ManagerTicket(const HttpRequest& req, const std::string& what,
                                                         const std::string& msg) const;
  HttpResponse Refusal(const std::string& msg) const;
  // The sub-type with this id and its main type, or null.
  const StatQstType* SubType(int32_t typeId, const StatQstType** main) const;
  // True when the live id belongs to this room.
  bool LiveOfRoom(uint32_t liveId, uint32_t room) const;

  StatServiceSettings settings_;
  ServerLog& log_;
  std::optional<TicketVerifier> tickets_;  // with an access key
  mutable std::mutex db_mutex_;
  QuestionRate question_rate_;  // under db_mutex_
  sqlite3* db_ = nullptr;
  std::unique_ptr<HttpServer> http_;
};

}  // namespace dodori::servers
