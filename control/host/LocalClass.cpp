#include "LocalClass.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>

#include "AccessTicket.h"
#include "DemoPictures.h"
#include "LocalServers.h"
#include "Settings.h"
#include "SimulatedTeacher.h"
#include "SimulatedViewer.h"
#include "log.h"

namespace dodori {

namespace {

constexpr uint32_t kFirstViewerId = 1001;
constexpr uint32_t kPupilId = 2001;
// A lesson's day: a member reconnecting later than this is refused, as a school's would be.
constexpr int64_t kTicketSeconds = 12 * 3600;

const std::array<const char*, 10> kNames = {
    "小明", "李华", "张同学", "王小雨", "陈晨", "刘洋", "赵一凡", "孙悦", "周周", "吴桐",
};

}  // namespace

std::string ViewerNickname(int index) {
  const int n = static_cast<int>(kNames.size());
  std::string name = kNames[static_cast<size_t>(index % n)];
  if (index >= n) name += std::to_string(index / n + 1);
  return name;
}

LocalClass::LocalClass(QObject* parent) : QObject(parent) {}

LocalClass::~LocalClass() {
  // Viewers first: their disconnection notices still reach running servers.
  for (SimulatedViewer* v : viewers_) delete v;
  viewers_.clear();
  delete teacher_;
  teacher_ = nullptr;
  if (servers_) servers_->Stop();
}

uint32_t LocalClass::RoomId() { return dodori::servers::kDemoRoomId; }
uint32_t LocalClass::AnchorId() { return dodori::servers::kDemoAnchor; }
uint32_t LocalClass::PupilId() { return kPupilId; }

SimulatedTeacher* LocalClass::StartTeacher(const std::string& nickname, int first_card_ms) {
  delete teacher_;
  const std::string statUrl = StatPort() ? "http://127.0.0.1:" + std::to_string(StatPort()) : std::string();
  teacher_ = new SimulatedTeacher(AnchorId(), nickname, "127.0.0.1", CentrePort(), RoomId(), password_,
                                  AnchorTicket(nickname), statUrl);
  SimulatedTeacher::Timing timing;
  timing.first_card_ms = first_card_ms;
  teacher_->SetTiming(timing);
  teacher_->SetPictures(pictures_);
  teacher_->Start();
  return teacher_;
}

bool LocalClass::Start(std::string* error) {
  try {
    password_ = Settings::Load().centre_password;
  } catch (const SettingsError& e) {
    *error = e.what();
    return false;
  }
  if (password_.empty()) {
    // Said, never shown: the value is in the source, but a log or terminal should not carry it.
    std::fputs("dodori: the centre_password setting is not set; --local uses its development password\n", stderr);
    password_ = dodori::servers::kLocalCentrePassword;
    qputenv("DODORI_CENTRE_PASSWORD", QByteArray(password_.c_str()));
  }
  dodori::servers::ServerOptions options = dodori::servers::LocalDefaults();
  options.centre_password = password_;
  // Every member runs in this process: the key never has to leave it.
  access_key_ = dodori::servers::RandomAccessKey();
  options.access_key = access_key_;
  // Into the module's log rather than onto the terminal the user chats beside.
  // The servers stop before the log goes (see main), so g_log is safe to read here;
  // but the module publishes it while the servers already run, hence the atomic read.
  options.log = [](const std::string& line) {
    if (CLog* log = std::atomic_ref(g_log).load(std::memory_order_acquire)) log->Info("%s", line.c_str());
  };
  servers_ = std::make_unique<dodori::servers::LocalServers>();
  if (!servers_->Start(options, error)) return false;
  if (servers_->store_port() != 0) {
    const std::string storeUrl = "http://127.0.0.1:" + std::to_string(servers_->store_port());
    qputenv("DODORI_STORE_URL", QByteArray::fromStdString(storeUrl));
    pictures_ = UploadDemoPictures(storeUrl, servers_->store_upload_key());
    voices_ = UploadDemoVoices(storeUrl, servers_->store_upload_key());
  }
  // The answer card and the roll call talk to the local statistics service.
  if (servers_->stat_port() != 0)
    qputenv("DODORI_STAT_URL", QByteArray::fromStdString("http://127.0.0.1:" + std::to_string(servers_->stat_port())));
  return true;
}

void LocalClass::StartViewers(int count) {
  for (int i = 0; i < count; ++i) {
    SimulatedViewer::Identity who{kFirstViewerId + static_cast<uint32_t>(i), ViewerNickname(i)};
    auto* viewer = new SimulatedViewer(who, "127.0.0.1", CentrePort(), RoomId(), password_, 7919u * (i + 1));
    viewers_.push_back(viewer);
    viewer->SetTicket(Ticket(who.userid, 0, who.nickname));
    // The first viewer shows its homework as soon as the anchor allows pictures.
    viewer->SetPictures(pictures_, i == 0);
    // Another one answers aloud as soon as the anchor allows audio.
    viewer->SetVoices(voices_, i == (count > 1 ? 1 : 0));
    viewer->AnswerCards(CardAnswerer::CharacterOf(i, 7919u * (i + 1)));
    viewer->Start();
  }
}

std::string LocalClass::Ticket(uint32_t userid, uint8_t role, const std::string& nickname) const {
  if (access_key_.empty()) return {};
  dodori::servers::TicketClaims claims;
  claims.userid = userid;
  claims.room = RoomId();
  claims.role = role;
  claims.name = nickname;
  return dodori::servers::MintTicket(access_key_, claims, static_cast<int64_t>(std::time(nullptr)), kTicketSeconds);
}

std::string LocalClass::AnchorTicket(const std::string& nickname) const { return Ticket(AnchorId(), 1, nickname); }

uint16_t LocalClass::CentrePort() const { return servers_ ? servers_->centre_port() : 0; }
uint16_t LocalClass::StorePort() const { return servers_ ? servers_->store_port() : 0; }
uint16_t LocalClass::StatPort() const { return servers_ ? servers_->stat_port() : 0; }

}  // namespace dodori
