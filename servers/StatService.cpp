/*
 * Answers HTTP requests about class questions and roll calls with JSON, and keeps the questions in
 * SQLite. Start opens the database and then the HTTP server, which hands each request to Route;
 * Route answers at once or, for a new question, returns a reader that collects the body and then
 * calls CreateQst. Handlers send their answers through Reply, which can also trickle a body out in
 * pieces. When tickets are in use, what a caller may see or store depends on the ticket's room
 * and, for some requests, its role. Questions are stored and looked up under db_mutex_, which also
 * covers the question rate.
 */
#include "StatService.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <thread>

#include "HttpTickets.h"
#include "Sqlite.h"

namespace dodori::servers {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr const char* kJson = "application/json;charset=UTF-8";

// `result` is the body's own code and need not match the HTTP status: an unknown live is answered
// with status 200 and result 3.
std::string ErrorJson(int result, const std::string& msg) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("result");
  w.Int(result);
  w.Key("msg");
  w.String(msg.c_str(), static_cast<rapidjson::SizeType>(msg.size()));
  w.EndObject();
  // The writer escapes control characters, so a NUL in `msg` cannot cut the text short here.
  return buffer.GetString();
}

// {"result":0,"data":...}, the data written by `data`.
template <class WriteData>
std::string SuccessJson(WriteData data) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("result");
  w.Int(0);
  w.Key("data");
  // `data` must write exactly one JSON value, or the object around it is malformed.
  data(w);
  w.EndObject();
  return buffer.GetString();
}

// Recurses one level only: a main type is written with `mainId` 0 and its subtypes, and each
// subtype with its parent's id and no list of its own. Subtype 21 thus carries main_id 2.
void WriteType(Writer& w, const StatQstType& t, int32_t mainId, bool withSubs) {
  w.StartObject();
  w.Key("type_id");
  w.Int(t.type_id);
  w.Key("main_id");
  w.Int(mainId);
  w.Key("type_name");
  w.String(t.name.c_str(), static_cast<rapidjson::SizeType>(t.name.size()));
  w.Key("choice_num");
  w.Int(t.choice_num);
  if (withSubs) {
    w.Key("sub_type");
    w.StartArray();
    for (const StatQstType& s : t.sub_types) WriteType(w, s, t.type_id, false);
    w.EndArray();
  }
  w.EndObject();
}

// The time of day in the process's local zone. There is no date, so times on different days can
// read the same.
std::string ClockText(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  tm local{};
  localtime_r(&tt, &local);
  char text[32];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// Leaves out leading units that are zero but keeps the minutes once there are hours: 45 gives
// "45秒", 3605 gives "1小时0分5秒". A negative span, as after the clock is set back, counts as 0.
std::string DurationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  std::string text;
  if (h) text += std::to_string(h) + "小时";
  if (h || m) text += std::to_string(m) + "分";
  return text + std::to_string(s) + "秒";
}

// A user 7 without a nickname and with role 1 reads "用户（7）[主播]".
std::string Who(const AttendanceEntry& e) {
  return (e.nickname.empty() ? std::string("用户") : e.nickname) + "（" + std::to_string(e.userid) + "）" +
         (e.role == 1 ? "[主播]" : "");
}

// Takes a CreateQst body up to the limit.
class BodyCollector : public HttpBodyReader {
public:
  // Keeps a request of its own, because Finish needs it after Route has returned. The service is
  // held by reference and must outlive the collector.
  BodyCollector(StatService& service, size_t limit, HttpRequest req,
                std::function<void(const HttpRequest&, const std::string&)> observer,
                std::optional<uint32_t> ticket_room)
      : service_(service),
        limit_(limit),
        req_(std::move(req)),
        observer_(std::move(observer)),
        ticket_room_(ticket_room) {}
  bool Write(const char* data, size_t size) override {
    // body_ never grows past limit_, so the subtraction cannot wrap, whereas adding the two sizes
    // could. With a limit of 10 and 8 bytes held, 2 more fit and 3 are refused.
    if (size > limit_ - body_.size()) return false;
    body_.append(data, size);
    return true;
  }
  HttpResponse Finish(bool complete) override {
    // A body cut short reaches neither the observer nor the store.
    if (!complete) {
      HttpResponse r = HttpResponse::Text(413, ErrorJson(413, "body too large"));
      r.content_type = kJson;
      return r;
    }
    // The observer sees the body before it is parsed, so also one that CreateQst then refuses.
    if (observer_) observer_(req_, body_);
    return service_.CreateQst(body_, ticket_room_);
  }

private:
  StatService& service_;
  size_t limit_;
  HttpRequest req_;
  std::function<void(const HttpRequest&, const std::string&)> observer_;
  std::optional<uint32_t> ticket_room_;
  std::string body_;
};

// Takes decimal digits only, and the whole text must be used: "12a", "-1", "+1" and "4294967296"
// give nothing, while "007" gives 7. Question reads its ids with this too.
std::optional<uint32_t> ParseLiveId(const std::string& text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || p != end) return std::nullopt;
  return value;
}

}  // namespace

// Questions are stored with a subtype's id, not a main type's. Subtype ids must be unique across
// all main types, since SubType returns the first match.
std::vector<StatQstType> DefaultQstTypes() {
  return {
      {1, "判断题", 2, {{11, "判断", 2, {}}}},
      {2, "单选题", 4, {{21, "二选一", 2, {}}, {22, "三选一", 3, {}}, {23, "四选一", 4, {}}, {24, "五选一", 5, {}}}},
      {3, "多选题", 4, {{31, "三选多", 3, {}}, {32, "四选多", 4, {}}, {33, "五选多", 5, {}}, {34, "六选多", 6, {}}}},
      {4, "填空题", 0, {{41, "填空", 0, {}}}},
  };
}

std::string RollCallText(uint32_t liveId, const std::vector<AttendanceEntry>& entries, int64_t now) {
  // These point into `entries`, and each list keeps its order.
  std::vector<const AttendanceEntry*> here, gone;
  for (const AttendanceEntry& e : entries) (e.present ? here : gone).push_back(&e);
  std::string text = "直播 " + std::to_string(liveId) + " 点名（" + ClockText(now) + "）\r\n";
  text += "在线 " + std::to_string(here.size()) + " 人：\r\n";
  // `stayed` does not yet hold the visit under way, so the time since last_enter is added: 600
  // seconds before and an entry 120 seconds ago give "12分0秒". For those who left, `stayed` is
  // printed as it is.
  for (const AttendanceEntry* e : here)
    text += "    " + Who(*e) + "，" + ClockText(e->last_enter) + " 进入，已在线 " +
            DurationText(e->stayed + now - e->last_enter) + "\r\n";
  text += "已离开 " + std::to_string(gone.size()) + " 人：\r\n";
  for (const AttendanceEntry* e : gone)
    text += "    " + Who(*e) + "，" + ClockText(e->first_enter) + " 进入，" + ClockText(e->last_leave) +
            " 离开，共在线 " + DurationText(e->stayed) + "\r\n";
  return text;
}

StatService::StatService(StatServiceSettings settings, ServerLog& log) : settings_(std::move(settings)), log_(log) {
  if (!settings_.clock) settings_.clock = [] { return int64_t(std::time(nullptr)); };
  if (settings_.reply_chunks == 0) settings_.reply_chunks = 1;
  // Whether tickets_ holds a value decides if the handlers ask for a ticket at all.
  if (!settings_.access_key.empty()) tickets_.emplace(settings_.access_key);
}

StatService::~StatService() { Stop(); }

bool StatService::Start(const std::string& bind, uint16_t port, std::string* error) {
  // Makes a second Start a restart instead of leaking the first connection.
  Stop();
  try {
    // Opened before the HTTP server starts, because a request may come as soon as the port is
    // bound. AUTOINCREMENT keeps the number of a deleted question from being given out again.
    db_ = OpenSqlite(settings_.db_path,
                     "CREATE TABLE IF NOT EXISTS questions (id INTEGER PRIMARY KEY AUTOINCREMENT, live_id INTEGER, "
                     "creator INTEGER, qst_type_id INTEGER, content TEXT, created INTEGER)",
                     "statistics database");
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    Stop();
    return false;
  }
  http_ = std::make_unique<HttpServer>(settings_.http, [this](const HttpRequest& req) { return Route(req); });
  std::string why;
  if (!http_->Start(bind, port, &why)) {
    if (error) *error = "stat " + why;
    // Closes the database opened above, so a failed Start leaves nothing open.
    Stop();
    return false;
  }
  return true;
}

void StatService::Stop() {
  // The server goes before the connection, since its requests use db_. Both are cleared, so a
  // repeated Stop does nothing.
  if (http_) http_->Stop();
  http_.reset();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

// The path is matched before the method, so a known path with the wrong method gets 405 and an
// unknown one 404. The type list is the one answer given without a look at the ticket.
HttpReply StatService::Route(const HttpRequest& req) {
  const bool get = req.method == "GET";
  if (req.path == "/statistic/qst/GetQstTypeList") return get ? QstTypeList() : Reply(405, ErrorJson(405, "GET only"));
  if (req.path == "/statistic/statistic/GetLiveRollCall")
    return get ? LiveRollCall(req) : Reply(405, ErrorJson(405, "GET only"));
  if (req.path == "/statistic/qst/GetQst") return get ? Question(req) : Reply(405, ErrorJson(405, "GET only"));
  if (req.path == "/statistic/qst/CreateQst") {
    if (req.method != "POST") return Reply(405, ErrorJson(405, "POST only"));
    std::optional<uint32_t> ticket_room;
    if (tickets_) {
      // Refused before the body is read; the live id's room is checked once it is.
      auto ticket = ManagerTicket(req, "a question", "身份验证失败，无法出题");
      if (auto* refusal = std::get_if<HttpResponse>(&ticket)) return std::move(*refusal);
      ticket_room = std::get<TicketClaims>(ticket).room;
    }
    // ticket_room is empty when tickets are not in use; CreateQst then skips the room check.
    return std::make_unique<BodyCollector>(*this, settings_.max_body, req, settings_.on_create, ticket_room);
  }
  return Reply(404, ErrorJson(404, "unknown path"));
}

HttpResponse StatService::Reply(unsigned status, std::string json) const {
  HttpResponse r;
  r.status = status;
  r.content_type = kJson;
  if (settings_.reply_chunks <= 1 || json.size() < 2) {
    r.body = std::move(json);
    return r;
  }
  // The test switch: the body trickles out in pieces through a socket pair.
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    // Without a socket pair the body goes out whole, so the client still gets its answer.
    r.body = std::move(json);
    return r;
  }
  // The response carries the reading end; the thread below owns the writing end and closes it,
  // which tells the reader that the body is over.
  r.pipe_fd = fds[0];
  // The thread is detached and may outlive the service, so it captures copies and never `this`.
  std::thread([fd = fds[1], body = std::move(json), n = settings_.reply_chunks, pause = settings_.chunk_pause_ms] {
    // Rounded up, so there are at most n pieces: 10 bytes in 4 chunks go out as 3, 3, 3 and 1, but
    // 5 bytes as 2, 2 and 1. It is at least 1, so the loop always advances.
    const size_t piece = (body.size() + n - 1) / n;
    for (size_t at = 0; at < body.size(); at += piece) {
      if (at) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      const size_t len = std::min(piece, body.size() - at);
      // If the reader has gone, MSG_NOSIGNAL turns the signal into an error, which ends the loop.
      if (::send(fd, body.data() + at, len, MSG_NOSIGNAL) != static_cast<ssize_t>(len)) break;
    }
    ::close(fd);
  }).detach();
  return r;
}

HttpResponse StatService::Refusal(const std::string& msg) const {
  HttpResponse r = Reply(401, ErrorJson(401, msg));
  r.headers.emplace_back("WWW-Authenticate", "Bearer");
  return r;
}

// Call only when tickets_ holds a value, as it is dereferenced unchecked. Returns the claims or a
// finished 401. `what` goes to the log and `msg` to the client, who gets the same text for a bad
// ticket as for a viewer's; only the log tells them apart.
std::variant<TicketClaims, HttpResponse> StatService::ManagerTicket(const HttpRequest& req, const std::string& what,
                                                                    const std::string& msg) const {
  TicketClaims claims;
  const TicketProblem problem = VerifyBearerTicket(*tickets_, req, settings_.clock(), &claims);
  if (problem != TicketProblem::kNone) {
    log_.Refusal(what + ": ticket", req.peer, "stat: refused " + what + ": ticket " + TicketProblemText(problem));
    return Refusal(msg);
  }
  if (claims.role == 0) {
    log_.Refusal(what + ": viewer", req.peer,
                 "stat: refused " + what + " to user " + std::to_string(claims.userid) + ": a viewer's ticket");
    return Refusal(msg);
  }
  return claims;
}

// Looks among subtypes only: with the default types 22 is found and *main becomes type 2, while 2
// itself gives null. *main is set only on a match. Both pointers lead into settings_.types.
const StatQstType* StatService::SubType(int32_t typeId, const StatQstType** main) const {
  for (const StatQstType& t : settings_.types)
    for (const StatQstType& s : t.sub_types)
      if (s.type_id == typeId) {
        *main = &t;
        return &s;
      }
  return nullptr;
}

bool StatService::LiveOfRoom(uint32_t liveId, uint32_t room) const {
  // With no lookup set, or a live it does not know, the answer is false, so callers refuse.
  const std::optional<uint32_t> of = settings_.room_of_live ? settings_.room_of_live(liveId) : std::nullopt;
  return of && *of == room;
}

HttpResponse StatService::QstTypeList() const {
  return Reply(200, SuccessJson([this](Writer& w) {
                 w.StartArray();
                 for (const StatQstType& t : settings_.types) WriteType(w, t, 0, true);
                 w.EndArray();
               }));
}

HttpResponse StatService::CreateQst(const std::string& body, std::optional<uint32_t> ticket_room) {
  rapidjson::Document doc;
  // The iterative parser keeps deeply nested input from exhausting the call stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size());
  if (doc.HasParseError() || !doc.IsObject()) return Reply(400, ErrorJson(1, "the body is not a JSON object"));
  for (const char* key : {"live_id", "creator", "qst_type_id"}) {
    auto it = doc.FindMember(key);
    // IsInt turns away 2147483648, 1.5 and "5", so the GetInt calls below are valid.
    if (it == doc.MemberEnd() || !it->value.IsInt())
      return Reply(400, ErrorJson(1, std::string("\"") + key + "\" must be a 32-bit integer"));
  }
  auto content = doc.FindMember("qst_content");
  if (content == doc.MemberEnd() || !content->value.IsString())
    return Reply(400, ErrorJson(1, "\"qst_content\" must be a string"));
  const int32_t liveId = doc["live_id"].GetInt();
  // A negative id is refused before the cast, which would turn -1 into live 4294967295.
  if (tickets_ && (!ticket_room || liveId < 0 || !LiveOfRoom(uint32_t(liveId), *ticket_room))) {
    log_.Line("stat: refused a question for live " + std::to_string(liveId) + ": a ticket for another room");
    return Refusal("没有为直播 " + std::to_string(liveId) + " 出题的权限");
  }
  const int32_t typeId = doc["qst_type_id"].GetInt();
  const StatQstType* main = nullptr;
  // Checked before the rate, so a question of unknown type uses up none of the live's allowance.
  if (!SubType(typeId, &main)) return Reply(400, ErrorJson(2, "unknown question type " + std::to_string(typeId)));

  // Held to the end of the method: the last insert id belongs to the connection, and another
  // insert in between would replace it.
  std::lock_guard lock(db_mutex_);
  if (!question_rate_.Allow(uint32_t(liveId), settings_.clock())) {
    log_.Refusal("questions too fast", std::to_string(liveId),
                 "stat: refused a question for live " + std::to_string(liveId) + ": more than the rate allows");
    return Reply(429, ErrorJson(6, "出题太频繁，请稍后再试"));
  }
  sqlite3_stmt* st = nullptr;
  if (!db_ || sqlite3_prepare_v2(db_,
                                 "INSERT INTO questions (live_id, creator, qst_type_id, content, created) "
                                 "VALUES (?, ?, ?, ?, ?)",
                                 -1, &st, nullptr) != SQLITE_OK)
    return Reply(500, ErrorJson(5, "the question store is not available"));
  sqlite3_bind_int(st, 1, liveId);
  sqlite3_bind_int(st, 2, doc["creator"].GetInt());
  sqlite3_bind_int(st, 3, typeId);
  sqlite3_bind_text(st, 4, content->value.GetString(), static_cast<int>(content->value.GetStringLength()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 5, settings_.clock());
  const bool stored = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  const int64_t id = sqlite3_last_insert_rowid(db_);
  // `stored` has to be tested as well, because after a failed insert the connection still reports
  // the id of an earlier one. Ids above INT32_MAX are refused, as Question accepts none beyond
  // that.
  if (!stored || id <= 0 || id > INT32_MAX) {
    log_.Line("stat: error: cannot store a question: " + std::string(sqlite3_errmsg(db_)));
    return Reply(500, ErrorJson(5, "the question was not stored"));
  }
  // The data is the bare question number, as in {"result":0,"data":17}.
  return Reply(200, "{\"result\":0,\"data\":" + std::to_string(id) + "}");
}

HttpResponse StatService::LiveRollCall(const HttpRequest& req) const {
  // Who was in a class, and when, is for those who run it.
  std::optional<TicketClaims> holder;
  if (tickets_) {
    auto ticket = ManagerTicket(req, "a roll call", "身份验证失败，无法查看点名");
    if (auto* refusal = std::get_if<HttpResponse>(&ticket)) return std::move(*refusal);
    holder = std::get<TicketClaims>(ticket);
  }
  const std::optional<std::string> text = req.Query("liveId");
  const std::optional<uint32_t> liveId = text ? ParseLiveId(*text) : std::nullopt;
  if (!liveId) return Reply(400, ErrorJson(1, "liveId must be a number from 0 to 4294967295"));
  // With tickets in use a live without a room is refused here, so the "not found" answer below
  // does not tell such a caller which lives exist.
  if (holder && !LiveOfRoom(*liveId, holder->room)) {
    log_.Line("stat: refused a roll call of live " + std::to_string(*liveId) + " to user " +
              std::to_string(holder->userid) + ": a ticket for another room");
    return Refusal("没有查看直播 " + std::to_string(*liveId) + " 点名的权限");
  }
  const std::optional<uint32_t> room = settings_.room_of_live ? settings_.room_of_live(*liveId) : std::nullopt;
  if (!room) return Reply(200, ErrorJson(3, "没有找到直播 " + std::to_string(*liveId) + " 的聊天室"));
  // Without an attendance source the roll call is still sent, with 0 people in both lists.
  const std::vector<AttendanceEntry> entries =
      settings_.attendance ? settings_.attendance->Room(*room, settings_.clock()) : std::vector<AttendanceEntry>();
  const std::string rollCall = RollCallText(*liveId, entries, settings_.clock());
  // The whole roll call travels as one JSON string, its line ends escaped.
  return Reply(200, SuccessJson([&rollCall](Writer& w) {
                 w.String(rollCall.c_str(), static_cast<rapidjson::SizeType>(rollCall.size()));
               }));
}

// Any valid ticket will do here, a viewer's too, which is why ManagerTicket is not used; the room
// is checked once the question's live is known.
HttpResponse StatService::Question(const HttpRequest& req) const {
  std::optional<TicketClaims> holder;
  if (tickets_) {
    TicketClaims claims;
    const TicketProblem problem = VerifyBearerTicket(*tickets_, req, settings_.clock(), &claims);
    if (problem != TicketProblem::kNone) {
      log_.Refusal("a question's kind: ticket", req.peer,
                   std::string("stat: refused a question's kind: ticket ") + TicketProblemText(problem));
      return Refusal("身份验证失败，无法读取题目");
    }
    holder = claims;
  }
  const std::optional<std::string> text = req.Query("id");
  const std::optional<uint32_t> id = text ? ParseLiveId(*text) : std::nullopt;
  if (!id || *id == 0 || *id > uint32_t(INT32_MAX)) return Reply(400, ErrorJson(1, "id must be a question number"));

  int32_t liveId = 0, typeId = 0;
  bool found = false;
  {
    // Held for the lookup only, so the room check and the reply do not hold up other questions.
    std::lock_guard lock(db_mutex_);
    if (!db_) return Reply(500, ErrorJson(5, "the question store is not available"));
    SqliteStatement st(db_, "SELECT live_id, qst_type_id FROM questions WHERE id = ?");
    if (!st) return Reply(500, ErrorJson(5, "the question store is not available"));
    st.Bind(1, int64_t(*id));
    if (st.Step() == SQLITE_ROW) {
      found = true;
      liveId = int32_t(st.Int(0));
      typeId = int32_t(st.Int(1));
    }
  }
  const std::string missing = "没有找到题目 " + std::to_string(*id);
  // Another class's question reads as missing: its number says nothing of it.
  if (found && holder && (liveId < 0 || !LiveOfRoom(uint32_t(liveId), holder->room))) {
    log_.Line("stat: refused question " + std::to_string(*id) + " to user " + std::to_string(holder->userid) +
              ": a ticket for another room");
    found = false;
  }
  const StatQstType* main = nullptr;
  const StatQstType* sub = found ? SubType(typeId, &main) : nullptr;
  // A question whose type is no longer in the settings reads as missing too.
  if (!sub) return Reply(200, ErrorJson(4, missing));

  // `main` is set whenever `sub` is. The question's content and creator are not sent.
  return Reply(200, SuccessJson([&](Writer& w) {
                 w.StartObject();
                 w.Key("id");
                 w.Int(int32_t(*id));
                 w.Key("live_id");
                 w.Int(liveId);
                 w.Key("qst_type_id");
                 w.Int(sub->type_id);
                 w.Key("main_id");
                 w.Int(main->type_id);
                 w.Key("type_name");
                 w.String(sub->name.c_str(), static_cast<rapidjson::SizeType>(sub->name.size()));
                 w.Key("choice_num");
                 w.Int(sub->choice_num);
                 w.EndObject();
               }));
}

}  // namespace dodori::servers
