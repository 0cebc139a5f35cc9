// The file store over HTTP: what a host uploads, a client downloads by name.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "Config.h"
#include "FileStore.h"
#include "HttpRaw.h"
#include "LocalServers.h"
#include "Settings.h"

namespace dodori::servers {
namespace {

using testing::RawHttp;
using testing::StatusOf;

constexpr const char* kKey = "test-upload-key-0123456789";

const httplib::Headers& KeyHeader() {
  static const httplib::Headers headers = {{"Authorization", std::string("Bearer ") + kKey}};
  return headers;
}

FileStoreSettings StoreIn(const std::filesystem::path& dir, size_t upload_limit) {
  FileStoreSettings s;
  s.dir = dir.string();
  s.upload_limit = upload_limit;
  s.upload_key = kKey;
  return s;
}

// Every byte but unreserved ASCII as %XX, so the name reaches the server as written.
std::string Escape(const std::string& s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '~') out += char(c);
    else out += std::string{'%', kHex[c >> 4], kHex[c & 15]};
  }
  return out;
}

class FileStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("dodori-store-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(store_.Start("127.0.0.1", 0));
  }
  void TearDown() override {
    store_.Stop();
    std::filesystem::remove_all(dir_);
  }
  httplib::Client Client() { return httplib::Client("127.0.0.1", store_.port()); }
  int Upload(const std::string& name, const std::string& body) {
    auto res = Client().Post(("/rest/ul?name=" + Escape(name)).c_str(), KeyHeader(), body,
                             "application/octet-stream");
    return res ? res->status : -1;
  }

  std::filesystem::path dir_;
  ServerLog log_{[](const std::string&) {}};
  FileStore store_{StoreIn(std::filesystem::temp_directory_path() / ("dodori-store-test-" + std::to_string(getpid())), 1024),
                   log_};
};

TEST_F(FileStoreTest, UploadedFileDownloadsByName) {
  const std::string body("\xFF\xD8\xFF\xE0 not really a jpeg \0 with a zero", 35);
  EXPECT_EQ(Upload("图片 1.jpg", body), 201);
  auto res = Client().Get("/rest/dl/%E5%9B%BE%E7%89%87%201.jpg");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, body);
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg");
}

TEST_F(FileStoreTest, ExistingNamesAreNeverOverwritten) {
  EXPECT_EQ(Upload("a.png", "first"), 201);
  EXPECT_EQ(Upload("a.png", "second"), 409);
  EXPECT_EQ(Client().Get("/rest/dl/a.png")->body, "first");
}

TEST_F(FileStoreTest, OversizedBodiesAreRefused) {
  EXPECT_EQ(Upload("big.bin", std::string(1025, 'x')), 413);
  EXPECT_EQ(Upload("fits.bin", std::string(1024, 'x')), 201);
  EXPECT_EQ(Client().Get("/rest/dl/big.bin")->status, 404);
}

TEST_F(FileStoreTest, ChunkedBodiesOverTheLimitLeaveNoFile) {
  const std::string big(4096, 'x');
  auto res = Client().Post(
      "/rest/ul?name=big.bin", KeyHeader(),
      [&](size_t offset, httplib::DataSink& sink) {
        if (offset < big.size()) sink.write(big.data() + offset, 512);
        else sink.done();
        return true;
      },
      "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "big.bin"));
}

// "curl --data-binary @file" types its body as a form; a picture must still go in whole.
TEST(FileStoreUpload, BodyTypedAsFormIsStoredWhole) {
  const auto dir = std::filesystem::temp_directory_path() / ("dodori-store-form-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  ServerLog log{[](const std::string&) {}};
  FileStore store(StoreIn(dir, 1 << 20), log);
  ASSERT_TRUE(store.Start("127.0.0.1", 0));
  std::string body(100 * 1024, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 7);
  auto res = httplib::Client("127.0.0.1", store.port())
                 .Post("/rest/ul?name=photo.png", KeyHeader(), body, "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  auto got = httplib::Client("127.0.0.1", store.port()).Get("/rest/dl/photo.png");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, body);
  store.Stop();
  std::filesystem::remove_all(dir);
}

// A form-typed body with parts: refused before anything is written, so repeated
// tries leave no temporary file or open descriptor behind.
TEST_F(FileStoreTest, MultipartFormsAreRefusedAndLeaveNothingBehind) {
  const httplib::MultipartFormDataItems items = {{"file", "not a picture", "a.png", "image/png"}};
  for (int i = 0; i < 3; ++i) {
    auto res = Client().Post("/rest/ul?name=a.png", KeyHeader(), items);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 415);
    EXPECT_FALSE(res->has_header("EXCEPTION_WHAT"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_EQ(Client().Get("/rest/dl/a.png")->status, 404);
}

TEST(FileStoreLifetime, StopRightAfterStartReturns) {
  const auto dir = std::filesystem::temp_directory_path() / ("dodori-store-stop-" + std::to_string(getpid()));
  ServerLog log{[](const std::string&) {}};
  // A Stop that misses the listener leaves it serving and the join waiting for ever;
  // the watchdog turns that hang into a failure.
  std::promise<void> finished;
  std::thread watchdog([done = finished.get_future()]() mutable {
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
    std::fputs("FileStore::Stop right after Start did not return\n", stderr);
    std::_Exit(1);
  });
  for (int i = 0; i < 300; ++i) {
    FileStore store(StoreIn(dir, 1024), log);
    ASSERT_TRUE(store.Start("127.0.0.1", 0));
    store.Stop();
  }
  finished.set_value();
  watchdog.join();
  std::filesystem::remove_all(dir);
}

TEST_F(FileStoreTest, UnknownNamesAreNotFound) {
  EXPECT_EQ(Client().Get("/rest/dl/missing.jpg")->status, 404);
  EXPECT_EQ(Client().Get("/rest/dl/")->status, 404);
}

TEST_F(FileStoreTest, BadNamesAreRefusedBothWays) {
  // A secret outside the folder that a bad name would reach.
  std::ofstream(dir_.parent_path() / "dodori-store-secret.txt") << "secret";
  for (const std::string& name : std::vector<std::string>{"../dodori-store-secret.txt", "..", "a/b.jpg", "a\\b.jpg", ".hidden", "x..y",
                                 std::string("nul\0byte", 8), "tab\there", std::string(256, 'n')}) {
    EXPECT_EQ(Upload(name, "x"), 400) << name;
    auto res = Client().Get(("/rest/dl/" + Escape(name)).c_str());
    ASSERT_TRUE(res) << name;
    EXPECT_EQ(res->status, 404) << name;
    EXPECT_NE(res->body, "secret") << name;
  }
  std::filesystem::remove(dir_.parent_path() / "dodori-store-secret.txt");
  EXPECT_EQ(Upload("", "x"), 400);
  EXPECT_EQ(Client().Post("/rest/ul", KeyHeader(), "x", "text/plain")->status, 400);
}

TEST(StoreName, PlainNamesOnly) {
  struct Case {
    std::string name;
    bool ok;
  };
  for (const Case& c : {Case{"a.jpg", true}, Case{"语音.amr", true}, Case{"a.b.c", true}, Case{"gif", true},
                        Case{"", false}, Case{".a", false}, Case{"a..b", false}, Case{"a/b", false},
                        Case{"a\\b", false}, Case{"a\nb", false}, Case{"a\x7f", false},
                        Case{std::string(255, 'a'), true}, Case{std::string(256, 'a'), false}}) {
    EXPECT_EQ(StoreNameAcceptable(c.name), c.ok) << c.name;
  }
}

// A request with everything a store upload needs, framed as given.
std::string RawUpload(const std::string& name, const std::string& framing_and_body,
                      const std::string& authorization = std::string("Bearer ") + kKey) {
  return "POST /rest/ul?name=" + name + " HTTP/1.1\r\nHost: store\r\nAuthorization: " + authorization + "\r\n" +
         framing_and_body;
}

TEST_F(FileStoreTest, UploadsNeedTheKeyDownloadsDoNot) {
  ASSERT_EQ(Upload("open.png", "picture"), 201);
  for (const std::string& auth : {std::string(), std::string("Bearer"), std::string("Bearer "),
                                  std::string("Bearer wrong-key-0123456789ab"), std::string("Basic ") + kKey,
                                  std::string("Bearer ") + kKey + "x", std::string("Bearer ") + std::string(kKey).substr(1),
                                  std::string("Bearer  ") + kKey}) {
    httplib::Headers headers;
    if (!auth.empty()) headers.emplace("Authorization", auth);
    auto res = Client().Post("/rest/ul?name=k.png", headers, "picture", "image/png");
    ASSERT_TRUE(res) << auth;
    EXPECT_EQ(res->status, 401) << auth;
    EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer") << auth;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "k.png"));
  auto res = Client().Get("/rest/dl/open.png");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "picture");
}

TEST(UploadKey, OnlyTheExactBearerTokenMatches) {
  const std::string key = "abcdefghijklmnop";
  struct Case {
    std::optional<std::string> header;
    bool ok;
  };
  for (const Case& c : {Case{"Bearer abcdefghijklmnop", true}, Case{"bearer abcdefghijklmnop", true},
                        Case{std::nullopt, false}, Case{"", false}, Case{"abcdefghijklmnop", false},
                        Case{"Bearer abcdefghijklmno", false}, Case{"Bearer abcdefghijklmnopq", false},
                        Case{"Bearer abcdefghijklmnoP", false}, Case{std::string("Bearer abcdefghijklmno\0", 23), false}}) {
    EXPECT_EQ(UploadKeyMatches(c.header, key), c.ok) << c.header.value_or("(none)");
  }
  // A store without a key takes nothing, not even an empty token.
  EXPECT_FALSE(UploadKeyMatches(std::string("Bearer "), ""));
  EXPECT_TRUE(ValidUploadKey(RandomUploadKey()));
  EXPECT_NE(RandomUploadKey(), RandomUploadKey());
}

TEST(UploadKey, NeverReachesTheLog) {
  const auto dir = std::filesystem::temp_directory_path() / ("dodori-store-log-" + std::to_string(getpid()));
  std::vector<std::string> lines;
  std::mutex mutex;
  ServerLog log{[&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  }};
  FileStore store(StoreIn(dir, 1024), log);
  ASSERT_TRUE(store.Start("127.0.0.1", 0));
  httplib::Client client("127.0.0.1", store.port());
  ASSERT_EQ(client.Post("/rest/ul?name=a.png", KeyHeader(), "x", "image/png")->status, 201);
  ASSERT_EQ(client.Post("/rest/ul?name=b.png", {{"Authorization", "Bearer guessed-key-0123456789"}}, "x", "image/png")->status, 401);
  store.Stop();
  std::lock_guard lock(mutex);
  EXPECT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    EXPECT_EQ(line.find("guessed-key"), std::string::npos) << line;
  }
  std::filesystem::remove_all(dir);
}

// The total counts what the folder held at start, and what refused uploads had reserved comes back.
TEST(FileStoreSpace, FullStoreAnswers507) {
  const auto dir = std::filesystem::temp_directory_path() / ("dodori-store-full-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "old.bin") << std::string(1000, 'o');
  ServerLog log{[](const std::string&) {}};
  FileStoreSettings settings = StoreIn(dir, 1024);
  settings.total_limit = 2100;
  FileStore store(settings, log);
  ASSERT_TRUE(store.Start("127.0.0.1", 0));
  httplib::Client client("127.0.0.1", store.port());
  auto post = [&](const std::string& name, size_t size) {
    return client.Post(("/rest/ul?name=" + name).c_str(), KeyHeader(), std::string(size, 'x'), "application/octet-stream");
  };
  // Over the per-upload limit: refused before any space is taken.
  EXPECT_EQ(post("big.bin", 1025)->status, 413);
  // Without a length, space is taken as the body comes; a refusal gives it back.
  const std::string chunks(1500, 'c');
  auto chunked = client.Post(
      "/rest/ul?name=chunked.bin", KeyHeader(),
      [&](size_t offset, httplib::DataSink& sink) {
        if (offset < chunks.size()) sink.write(chunks.data() + offset, 500);
        else sink.done();
        return true;
      },
      "application/octet-stream");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 413);
  EXPECT_EQ(post("a.bin", 1000)->status, 201);
  auto full = post("b.bin", 101);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 507);
  EXPECT_EQ(full->body, "store full\n");
  auto full_chunked = client.Post(
      "/rest/ul?name=c.bin", KeyHeader(),
      [&](size_t offset, httplib::DataSink& sink) {
        if (offset < 200) sink.write(chunks.data(), 100);
        else sink.done();
        return true;
      },
      "application/octet-stream");
  ASSERT_TRUE(full_chunked);
  EXPECT_EQ(full_chunked->status, 507);
  EXPECT_EQ(post("d.bin", 100)->status, 201);  // what is left still fits
  EXPECT_FALSE(std::filesystem::exists(dir / "b.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "c.bin"));
  store.Stop();
  std::filesystem::remove_all(dir);
}

struct FramingCase {
  const char* what;
  std::string framing_and_body;
  int status;  // the answer, at once
};

// Refused by the HTTP library itself (MHD) or by the store: either way at once,
// and nothing is stored. A length with leading white space is legal (optional
// white space is not part of a field's value) and is read as written.
TEST_F(FileStoreTest, AmbiguousFramingIsRefusedAtOnce) {
  const std::vector<FramingCase> cases = {
      {"exponent", "Content-Length: 1e9\r\n\r\n", 400},
      {"hexadecimal", "Content-Length: 0x10\r\n\r\n", 400},
      {"list", "Content-Length: 5, 5\r\n\r\nabcde", 400},
      {"sign", "Content-Length: +5\r\n\r\nabcde", 400},
      {"negative", "Content-Length: -5\r\n\r\n", 400},
      {"trailing space", "Content-Length: 5 \r\n\r\nabcde", 400},
      {"empty", "Content-Length: \r\n\r\n", 400},
      {"two lengths", "Content-Length: 5\r\nContent-Length: 6\r\n\r\nabcdef", 400},
      {"length and chunked", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n", 400},
      {"chunked and length", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n5\r\nabcde\r\n0\r\n\r\n", 400},
      {"unknown coding", "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 400},
      {"twenty digits", "Content-Length: 99999999999999999999\r\n\r\n", 413},
      {"nineteen digits", "Content-Length: 9999999999999999999\r\n\r\n", 413},
  };
  for (const FramingCase& c : cases) {
    RawHttp raw(store_.port());
    ASSERT_TRUE(raw.Send(RawUpload("f.bin", c.framing_and_body))) << c.what;
    EXPECT_EQ(StatusOf(raw.Read(std::chrono::seconds(3))), c.status) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "f.bin")) << c.what;
  }
  RawHttp spaced(store_.port());
  ASSERT_TRUE(spaced.Send(RawUpload("spaced.bin", "Content-Length:  5\r\nConnection: close\r\n\r\nabcde")));
  EXPECT_EQ(StatusOf(spaced.Read(std::chrono::seconds(3))), 201);
  EXPECT_EQ(Client().Get("/rest/dl/spaced.bin")->body, "abcde");
}

TEST(FileStorePort, APortInUseIsRefusedWithItsNumber) {
  const auto dir = std::filesystem::temp_directory_path() / ("dodori-store-port-" + std::to_string(getpid()));
  ServerLog log{[](const std::string&) {}};
  FileStore first(StoreIn(dir, 1024), log), second(StoreIn(dir, 1024), log);
  ASSERT_TRUE(first.Start("127.0.0.1", 0));
  std::string error;
  EXPECT_FALSE(second.Start("127.0.0.1", first.port(), &error));
  EXPECT_EQ(error, "store port " + std::to_string(first.port()) + " is in use");
  EXPECT_EQ(second.port(), 0);
  // The first one still serves.
  EXPECT_EQ(httplib::Client("127.0.0.1", first.port()).Get("/rest/dl/none")->status, 404);
  first.Stop();
  std::filesystem::remove_all(dir);
}

// The embedded servers make a key when none is configured and hand it to their host.
TEST(LocalStore, UploadKeyIsMadeOrTakenFromTheOptions) {
  for (const std::string& configured : {std::string(), std::string("configured-key-0123456789")}) {
    ServerOptions options;
    options.run_centre = false;
    options.store_upload_key = configured;
    options.log = [](const std::string&) {};
    LocalServers servers;
    std::string error;
    ASSERT_TRUE(servers.Start(options, &error)) << error;
    const std::string key = servers.store_upload_key();
    if (configured.empty()) EXPECT_TRUE(ValidUploadKey(key)) << key;
    else EXPECT_EQ(key, configured);
    httplib::Client client("127.0.0.1", servers.store_port());
    EXPECT_EQ(client.Post("/rest/ul?name=a.png", "x", "image/png")->status, 401);
    EXPECT_EQ(client.Post("/rest/ul?name=a.png", {{"Authorization", "Bearer " + key}}, "x", "image/png")->status, 201);
    servers.Stop();
  }
}

TEST(StoreConfig, KeyAndTotalLimitAreRead) {
  ServerOptions o;
  std::string error;
  std::istringstream good("[server]\nstore_upload_key = abcdefghijklmnop+/=\nstore_total_limit = 5000\n");
  ASSERT_TRUE(ParseConfig(good, "test.ini", o, &error)) << error;
  EXPECT_EQ(o.store_upload_key, "abcdefghijklmnop+/=");
  EXPECT_EQ(o.store_total_limit, 5000u);
  for (const std::string& bad : std::vector<std::string>{"short-key", "key with a space in it", std::string(129, 'k'), "abcdefghijklmnop\"q"}) {
    std::istringstream in("[server]\nstore_upload_key = " + bad + "\n");
    EXPECT_FALSE(ParseConfig(in, "test.ini", o, &error)) << bad;
    EXPECT_NE(error.find("store_upload_key"), std::string::npos) << error;
    EXPECT_EQ(error.find(bad), std::string::npos) << "the message shows the secret: " << error;
  }
}

// dodori-server takes the key from the settings (file or variable) as it takes the centre password.
TEST(StoreUploadKeySetting, ReadFromTheVariableAndNeverEchoed) {
  const std::string missing_ini = "/nonexistent/dodori.ini";
  EXPECT_EQ(Settings::Load(missing_ini, {{"DODORI_STORE_UPLOAD_KEY", kKey}}).store_upload_key, kKey);
  EXPECT_EQ(Settings::Load(missing_ini, {}).store_upload_key, "");
  const std::string bad = "short-secret";
  try {
    Settings::Load(missing_ini, {{"DODORI_STORE_UPLOAD_KEY", bad}});
    FAIL() << "accepted a key of " << bad.size() << " characters";
  } catch (const SettingsError& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find("DODORI_STORE_UPLOAD_KEY"), std::string::npos) << msg;
    EXPECT_EQ(msg.find(bad), std::string::npos) << msg;
  }
}

}  // namespace
}  // namespace dodori::servers
