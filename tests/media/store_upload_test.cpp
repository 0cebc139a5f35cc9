// A pupil's upload against a real store in this process: with a member's ticket
// and with the upload key, what the store keeps, its refusals as lines for a
// person, progress, cancellation, and the secret kept out of every line.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FileStore.h"
#include "ServerLog.h"
#include "StoreUpload.h"
#include "support/TempFolder.h"
#include "support/Tickets.h"

using namespace dodori;

namespace {

const std::string kUploadKey = "media-test-upload-key-0123456789";
const std::string kAccessKey = "media-test-access-key-0123456789abcdef";
constexpr uint64_t kDayAllowance = 64 * 1024;
constexpr size_t kUploadLimit = 256 * 1024;

std::string MemberTicket(uint32_t user, int64_t exp = test::Now() + 3600) {
  return test::SignedTicket(kAccessKey, JWT_ALG_HS256, test::TicketClaimsJson(user, 1001, 0, exp));
}

bool IsHex32Dash(const std::string& s, size_t at) {
  return s.size() >= at + 33 && s[at + 32] == '-' &&
         s.substr(at, 32).find_first_not_of("0123456789abcdef") == std::string::npos;
}

class StoreUploadTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    servers::FileStoreSettings s;
    s.dir = dir();
    s.upload_limit = kUploadLimit;
    s.upload_key = kUploadKey;
    s.access_key = kAccessKey;
    s.user_limit = kDayAllowance;
    s.http.idle_timeout_s = 1;  // a cut upload's temporary file goes within a second at the latest
    store_ = std::make_unique<servers::FileStore>(s, log_);
    std::string error;
    ASSERT_TRUE(store_->Start("127.0.0.1", 0, &error)) << error;
  }
  std::string dir() const { return folder_.path() + "/files"; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(store_->port()); }
  StoreUploadRequest Request(const std::string& bearer, size_t bytes) const {
    StoreUploadRequest r;
    r.store_url = Url();
    r.bearer = bearer;
    r.body = QByteArray(int(bytes), 'p');
    r.base_name = "作业 page-1.JPG";
    r.extension = ".jpg";
    r.content_type = "image/jpeg";
    r.timeout_ms = 10000;
    return r;
  }
  // Every entry of the store's folder, hidden temporary files included.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Stored(const std::string& name) const {
    std::ifstream in(dir() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::TempFolder folder_{"media-store"};
  servers::ServerLog log_{[](const std::string&) {}};
  std::unique_ptr<servers::FileStore> store_;
};

TEST_F(StoreUploadTest, TheStoreKeepsTheBodyUnderANameNobodyCanGuess) {
  struct Case {
    const char* what;
    std::string bearer;
    size_t our_prefix_at;  // where our own random prefix starts in the stored name
  };
  const Case cases[] = {
      {"a member's ticket", MemberTicket(100), 33},  // the store puts its own prefix before ours
      {"the upload key", kUploadKey, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StoreUploadRequest request = Request(c.bearer, 5000);
    const StoreUploadResult result = UploadToStoreNow(request, {}, nullptr);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_TRUE(IsHex32Dash(result.stored_name, c.our_prefix_at)) << result.stored_name;
    if (c.our_prefix_at) {
      EXPECT_TRUE(IsHex32Dash(result.stored_name, 0)) << result.stored_name;
    }
    EXPECT_EQ(result.stored_name.substr(c.our_prefix_at + 33), "page-1.jpg");
    EXPECT_EQ(Stored(result.stored_name), request.body.toStdString());
  }
  // Two uploads of the same file are two names.
  EXPECT_NE(UploadToStoreNow(Request(kUploadKey, 10), {}, nullptr).stored_name,
            UploadToStoreNow(Request(kUploadKey, 10), {}, nullptr).stored_name);
}

TEST_F(StoreUploadTest, RefusalsAreLinesForAPersonWithoutTheSecretAndLeaveNothingBehind) {
  // Uses up most of member 200's allowance first.
  ASSERT_TRUE(UploadToStoreNow(Request(MemberTicket(200), kDayAllowance - 100), {}, nullptr).Ok());
  const std::vector<std::string> before = Files();
  struct Case {
    const char* what;
    std::string bearer;
    size_t bytes;
    QString error;
  };
  const Case cases[] = {
      {"past the day's allowance", MemberTicket(200), 1000, QStringLiteral("今天的上传额度已用完")},
      {"an expired ticket", MemberTicket(300, test::Now() - 600), 10, QStringLiteral("没有上传的权限，请重新进入教室")},
      {"a ticket signed with another key",
       test::SignedTicket(std::string(40, 'k'), JWT_ALG_HS256, test::TicketClaimsJson(300, 1001, 0, test::Now() + 60)),
       10, QStringLiteral("没有上传的权限，请重新进入教室")},
      {"a wrong upload key", kUploadKey + "x", 10, QStringLiteral("没有上传的权限，请重新进入教室")},
      {"past the upload limit", kUploadKey, kUploadLimit + 1, QStringLiteral("文件太大，无法上传")},
      // Never sent: a line break would start a header of the pupil's making.
      {"a token with a line break", kUploadKey + "\r\nX-Forged: 1", 10,
       QStringLiteral("没有上传的权限，请重新进入教室")},
      {"no token", "", 10, QStringLiteral("没有上传的权限，请重新进入教室")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StoreUploadResult result = UploadToStoreNow(Request(c.bearer, c.bytes), {}, nullptr);
    EXPECT_FALSE(result.Ok());
    EXPECT_TRUE(result.stored_name.empty());
    EXPECT_EQ(result.error, c.error);
    for (const std::string& part : test::TicketParts("Bearer " + c.bearer))
      EXPECT_FALSE(result.error.contains(QString::fromStdString(part)));
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(StoreUploadTest, AFullStoreSaysSo) {
  store_->Stop();
  servers::FileStoreSettings s;
  s.dir = dir();
  s.upload_key = kUploadKey;
  s.total_limit = 1000;
  store_ = std::make_unique<servers::FileStore>(s, log_);
  ASSERT_TRUE(store_->Start("127.0.0.1", 0));
  const StoreUploadResult result = UploadToStoreNow(Request(kUploadKey, 2000), {}, nullptr);
  EXPECT_EQ(result.error, QStringLiteral("房间的存储空间已满，无法上传"));
  EXPECT_TRUE(Files().empty());
}

// A port that takes connections and never answers.
class SilentListener {
public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) == 0 && ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  uint16_t port() const { return port_; }

private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

TEST_F(StoreUploadTest, NoStoreOrASilentOneEndsWithALine) {
  StoreUploadRequest down = Request(kUploadKey, 100);
  {
    SilentListener closed;  // a port nobody listens on once it is closed
    down.store_url = "http://127.0.0.1:" + std::to_string(closed.port());
  }
  EXPECT_EQ(UploadToStoreNow(down, {}, nullptr).error, QStringLiteral("无法连接文件服务器，请检查网络"));

  SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  StoreUploadRequest slow = Request(kUploadKey, 100);
  slow.store_url = "http://127.0.0.1:" + std::to_string(silent.port());
  slow.timeout_ms = 300;
  const StoreUploadResult result = UploadToStoreNow(slow, {}, nullptr);
  EXPECT_EQ(result.error, QStringLiteral("上传超时，请稍后再试"));
  EXPECT_FALSE(result.error.contains(QString::fromStdString(kUploadKey)));
}

TEST_F(StoreUploadTest, ReportsProgressAndStopsWhenCancelled) {
  std::vector<std::pair<int64_t, int64_t>> seen;
  const StoreUploadRequest request = Request(kUploadKey, kUploadLimit);
  ASSERT_TRUE(UploadToStoreNow(
                  request, [&](int64_t sent, int64_t total) { seen.emplace_back(sent, total); }, nullptr)
                  .Ok());
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back(), std::make_pair(int64_t(kUploadLimit), int64_t(kUploadLimit)));
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].first, seen[i - 1].first);

  const std::vector<std::string> before = Files();
  std::atomic<bool> cancel{false};
  const StoreUploadResult cancelled = UploadToStoreNow(
      request, [&](int64_t, int64_t) { cancel = true; }, &cancel);
  EXPECT_EQ(cancelled.error, QStringLiteral("上传已取消"));
  // The store lets go of a cut upload's temporary file as it notices.
  QTest::qWait(200);
  for (int i = 0; i < 150 && Files() != before; ++i) QTest::qWait(20);
  EXPECT_EQ(Files(), before);
}

TEST_F(StoreUploadTest, TheObjectReportsOnItsOwnThreadAndCanBeCancelled) {
  StoreUpload upload;
  QSignalSpy progress(&upload, &StoreUpload::Progress);
  QSignalSpy finished(&upload, &StoreUpload::Finished);
  bool onOwnThread = true;
  QObject::connect(&upload, &StoreUpload::Progress, &upload,
                   [&] { onOwnThread = onOwnThread && QThread::currentThread() == upload.thread(); });
  ASSERT_TRUE(upload.Start(Request(MemberTicket(400), 50000)));
  EXPECT_TRUE(upload.Running());
  EXPECT_FALSE(upload.Start(Request(MemberTicket(400), 10)));  // one at a time
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_FALSE(upload.Running());
  EXPECT_TRUE(finished.at(0).at(0).toBool());
  const std::string name = finished.at(0).at(1).toString().toStdString();
  EXPECT_EQ(Stored(name).size(), 50000u);
  EXPECT_TRUE(finished.at(0).at(2).toString().isEmpty());
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_EQ(progress.last().at(0).toLongLong(), 50000);
  EXPECT_TRUE(onOwnThread);

  // Against a store that never answers: cancelled, it ends at once with its line.
  SilentListener silent;
  StoreUploadRequest slow = Request(kUploadKey, 100);
  slow.store_url = "http://127.0.0.1:" + std::to_string(silent.port());
  ASSERT_TRUE(upload.Start(slow));
  upload.Cancel();
  ASSERT_TRUE(finished.wait(3000));
  EXPECT_FALSE(finished.at(1).at(0).toBool());
  EXPECT_EQ(finished.at(1).at(2).toString(), QStringLiteral("上传已取消"));

  // Gone while under way: it waits for its thread and nothing arrives after.
  auto gone = std::make_unique<StoreUpload>();
  ASSERT_TRUE(gone->Start(slow));
  gone.reset();
  QCoreApplication::processEvents();
}

TEST(StoreUploadNames, OnlyOneSafeSegmentIsTakenFromTheStoresAnswer) {
  const std::string name = "0123456789abcdef0123456789abcdef-a.jpg";
  struct Case {
    std::string body;
    std::string stored;
  };
  const Case cases[] = {
      {"/rest/dl/" + name + "\n", name},
      {"/rest/dl/" + name, ""},  // no end of line: cut short
      {"/rest/dl/\n", ""},
      {"/rest/dl/a/b.jpg\n", ""},
      {"/rest/dl/..\n", ""},
      {"/rest/dl/a..b\n", ""},
      {"/rest/dl/.hidden\n", ""},
      {"/rest/dl/a\\b\n", ""},
      {"/rest/dl/a\rb\n", ""},
      {"/rest/dl/a?x=1\n", ""},
      {"/rest/dl/" + std::string(255, 'n') + "\n", std::string(255, 'n')},
      {"/rest/dl/" + std::string(256, 'n') + "\n", ""},
      {"/elsewhere/" + name + "\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(StoredNameFromReply(c.body), c.stored);
  }

  struct Named {
    std::string base, extension, after_prefix;
  };
  const Named named[] = {
      {"作业 page-1.JPG", ".jpg", "page-1.jpg"},
      {"作业.png", ".png", "picture.png"},  // nothing safe left
      {"../../etc/passwd", ".jpg", "passwd.jpg"},
      {"C:\\photos\\a.b.png", ".png", "ab.png"},
      {std::string(100, 'a') + ".jpg", ".jpg", std::string(32, 'a') + ".jpg"},
      {".profile", ".amr", "profile.amr"},
      {"a", ".j/p?g", ".jpg"},
  };
  for (const Named& n : named) {
    SCOPED_TRACE(n.base);
    const std::string made = UnguessableUploadName(n.base, n.extension);
    ASSERT_TRUE(IsHex32Dash(made, 0)) << made;
    EXPECT_EQ(made.substr(33), n.after_prefix[0] == '.' ? "a" + n.after_prefix : n.after_prefix);
  }
}

}  // namespace
