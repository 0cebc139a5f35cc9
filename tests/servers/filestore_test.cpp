// The file store over HTTP: what a host uploads, a client downloads by name.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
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
#include "UploadRecords.h"
#include "support/TempFolder.h"
#include "support/Tickets.h"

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
    auto res = Client().Post(("/rest/ul?name=" + Escape(name)).c_str(), KeyHeader(), body, "application/octet-stream");
    return res ? res->status : -1;
  }

  std::filesystem::path dir_;
  ServerLog log_{[](const std::string&) {}};
  FileStore store_{
      StoreIn(std::filesystem::temp_directory_path() / ("dodori-store-test-" + std::to_string(getpid())), 1024), log_};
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

// A refusal says in one line what a person at curl can do about it.
TEST_F(FileStoreTest, RefusalsSayWhyInTheirBody) {
  ASSERT_EQ(Upload("a.png", "first"), 201);
  const auto again = Client().Post("/rest/ul?name=a.png", KeyHeader(), "second", "image/png");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 409);
  EXPECT_EQ(again->body, "a file of this name is stored already\n");
  const auto big = Client().Post("/rest/ul?name=big.bin", KeyHeader(), std::string(1025, 'x'), "image/png");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_EQ(big->body, "larger than the upload limit\n");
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
  for (const std::string& name :
       std::vector<std::string>{"../dodori-store-secret.txt", "..", "a/b.jpg", "a\\b.jpg", ".hidden", "x..y",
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
  for (const Case& c :
       {Case{"a.jpg", true}, Case{"语音.amr", true}, Case{"a.b.c", true}, Case{"gif", true}, Case{"", false},
        Case{".a", false}, Case{"a..b", false}, Case{"a/b", false}, Case{"a\\b", false}, Case{"a\nb", false},
        Case{"a\x7f", false}, Case{std::string(255, 'a'), true}, Case{std::string(256, 'a'), false},
        // Broken or overlong UTF-8, and characters that show a name reversed.
        Case{"a\xE4\xBD.png", false},
        Case{"\xC0\xAF"
             "a",
             false},
        Case{"\xED\xA0\x80", false}, Case{"\xF4\x90\x80\x80", false}, Case{"homework\xE2\x80\xAEgnp.exe", false},
        Case{"a\xE2\x81\xA6"
             "b",
             false},
        Case{"\xF0\x9F\x98\x80.png", true},
        Case{"a\xE2\x80\x94"
             "b",
             true}}) {
    EXPECT_EQ(StoreNameAcceptable(c.name), c.ok) << c.name;
  }
}

// A request with everything a store upload needs, framed as given.
std::string RawUpload(const std::string& name, const std::string& framing_and_body,
                      const std::string& authorization = std::string("Bearer ") + kKey) {
  return "POST /rest/ul?name=" + name + " HTTP/1.1\r\nHost: store\r\nAuthorization: " + authorization + "\r\n" +
         framing_and_body;
}

TEST_F(FileStoreTest, ANulInADownloadPathNamesNoFile) {
  ASSERT_EQ(Upload("x.png", "picture"), 201);
  EXPECT_EQ(Client().Get("/rest/dl/x.png")->status, 200);
  EXPECT_EQ(Client().Get("/rest/dl/x.png%00.jpg")->status, 404);
  EXPECT_EQ(Client().Get("/rest/dl/x%2epng")->status, 200) << "other escapes still decode";
}

TEST_F(FileStoreTest, UploadsNeedTheKeyDownloadsDoNot) {
  ASSERT_EQ(Upload("open.png", "picture"), 201);
  for (const std::string& auth :
       {std::string(), std::string("Bearer"), std::string("Bearer "), std::string("Bearer wrong-key-0123456789ab"),
        std::string("Basic ") + kKey, std::string("Bearer ") + kKey + "x",
        std::string("Bearer ") + std::string(kKey).substr(1), std::string("Bearer  ") + kKey}) {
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
  for (const Case& c :
       {Case{"Bearer abcdefghijklmnop", true}, Case{"bearer abcdefghijklmnop", true}, Case{std::nullopt, false},
        Case{"", false}, Case{"abcdefghijklmnop", false}, Case{"Bearer abcdefghijklmno", false},
        Case{"Bearer abcdefghijklmnopq", false}, Case{"Bearer abcdefghijklmnoP", false},
        Case{std::string("Bearer abcdefghijklmno\0", 23), false}}) {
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
  ASSERT_EQ(client.Post("/rest/ul?name=b.png", {{"Authorization", "Bearer guessed-key-0123456789"}}, "x", "image/png")
                ->status,
            401);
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
    return client.Post(("/rest/ul?name=" + name).c_str(), KeyHeader(), std::string(size, 'x'),
                       "application/octet-stream");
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

// Uploads without a length, several at once, that pass the total together: each
// is answered (201 or 507), also by a client that writes its whole body before
// it reads, and the refused ones give their space back.
TEST(FileStoreSpace, ParallelChunkedUploadsPastTheTotalAreEachAnswered) {
  test::TempFolder folder("store-parallel");
  ServerLog log{[](const std::string&) {}};
  FileStoreSettings settings = StoreIn(folder.path(), 8 << 20);
  settings.total_limit = 4 << 20;
  FileStore store(settings, log);
  ASSERT_TRUE(store.Start("127.0.0.1", 0));
  const std::string piece = std::string("10000\r\n") + std::string(0x10000, 'u') + "\r\n";
  std::vector<int> statuses(4, -1);
  std::vector<std::thread> uploads;
  for (int i = 0; i < 4; ++i) {
    uploads.emplace_back([&, i] {
      RawHttp raw(store.port());
      std::string request = "POST /rest/ul?name=part" + std::to_string(i) +
                            ".bin HTTP/1.1\r\nHost: store\r\nAuthorization: Bearer " + kKey +
                            "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
      for (int k = 0; k < 48; ++k) request += piece;  // 3 MiB
      raw.Send(request + "0\r\n\r\n");
      statuses[i] = StatusOf(raw.Read(std::chrono::seconds(5)));
    });
  }
  for (std::thread& t : uploads) t.join();
  int stored = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(statuses[i] == 201 || statuses[i] == 507) << "upload " << i << ": " << statuses[i];
    const bool kept =
        std::filesystem::exists(std::filesystem::path(folder.path()) / ("part" + std::to_string(i) + ".bin"));
    EXPECT_EQ(kept, statuses[i] == 201) << "upload " << i;
    stored += kept;
  }
  EXPECT_LE(stored, 1);
  httplib::Client client("127.0.0.1", store.port());
  const auto rest = client.Post("/rest/ul?name=rest.bin", KeyHeader(), std::string((4 << 20) - stored * (3 << 20), 'r'),
                                "application/octet-stream");
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->status, 201);  // exactly what the accepted ones left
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
  for (const std::string& bad :
       std::vector<std::string>{"short-key", "key with a space in it", std::string(129, 'k'), "abcdefghijklmnop\"q"}) {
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

// ---- Uploads by members' access tickets ----

const std::string kAccessKey = "filestore-test-access-key-0123456789abcdef";
constexpr int64_t kT0 = 1800000000;  // the store's clock at the start of each test
constexpr uint64_t kDayAllowance = 1000;

// A member's ticket, valid for three days from kT0 unless `exp` says otherwise.
std::string MemberTicket(uint32_t user, uint32_t room = 1001, int role = 0, int64_t exp = kT0 + 3 * 86400,
                         const std::string& extra = "") {
  return test::SignedTicket(kAccessKey, JWT_ALG_HS256, test::TicketClaimsJson(user, room, role, exp, extra));
}

httplib::Headers Bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// The stored records, oldest first, as the database holds them.
std::vector<UploadRecord> RecordsIn(const std::string& db_path) {
  std::vector<UploadRecord> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT userid, room, name, size, at FROM store_uploads ORDER BY id", -1, &st,
                           nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW)
        out.push_back({uint32_t(sqlite3_column_int64(st, 0)), uint32_t(sqlite3_column_int64(st, 1)),
                       reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), uint64_t(sqlite3_column_int64(st, 3)),
                       sqlite3_column_int64(st, 4)});
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

// A store that takes tickets, on a clock of the test's own, with its records in a database file.
class TicketStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    StartStore();
  }
  void StartStore() {
    FileStoreSettings s;
    s.dir = dir();
    s.upload_limit = 4096;
    s.upload_key = kKey;
    s.access_key = kAccessKey;
    s.user_limit = kDayAllowance;
    s.db_path = db();
    s.clock = [this] { return now_.load(); };
    store_ = std::make_unique<FileStore>(s, log_);
    std::string error;
    ASSERT_TRUE(store_->Start("127.0.0.1", 0, &error)) << error;
  }
  std::string dir() const { return folder_.path() + "/files"; }
  std::string db() const { return folder_.path() + "/server.db"; }
  httplib::Client Client() { return httplib::Client("127.0.0.1", store_->port()); }
  httplib::Result Post(const httplib::Headers& auth, const std::string& name, const std::string& body) {
    return Client().Post(("/rest/ul?name=" + Escape(name)).c_str(), auth, body, "application/octet-stream");
  }
  int Status(const httplib::Headers& auth, const std::string& name, size_t size) {
    auto res = Post(auth, name, std::string(size, 'u'));
    return res ? res->status : -1;
  }
  // Every entry of the store's folder, hidden temporary files included.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> LogLines() {
    std::lock_guard lock(log_mutex_);
    return lines_;
  }

  test::TempFolder folder_{"store-tickets"};
  std::atomic<int64_t> now_{kT0};
  std::mutex log_mutex_;
  std::vector<std::string> lines_;
  ServerLog log_{[this](const std::string& line) {
    std::lock_guard lock(log_mutex_);
    lines_.push_back(line);
  }};
  std::unique_ptr<FileStore> store_;
};

// The name the store answered with ("/rest/dl/NAME\n" -> NAME); empty for another form.
std::string StoredName(const httplib::Result& res) {
  if (!res || res->body.rfind("/rest/dl/", 0) != 0 || res->body.back() != '\n') return {};
  return res->body.substr(9, res->body.size() - 10);
}

// 32 lower-case hexadecimal digits, a "-", then exactly the name asked for.
bool HasUnguessablePrefix(const std::string& stored, const std::string& asked) {
  if (stored.size() != kTicketUploadPrefix + asked.size() || stored[32] != '-') return false;
  return stored.substr(0, 32).find_first_not_of("0123456789abcdef") == std::string::npos &&
         stored.substr(kTicketUploadPrefix) == asked;
}

TEST_F(TicketStoreTest, RefusedTicketsGet401AndLeaveNothingBehind) {
  const std::string good = MemberTicket(100);
  struct Case {
    const char* what;
    std::optional<std::string> authorization;
    const char* why;  // as the log says it
  };
  const std::vector<Case> cases = {
      {"none", std::nullopt, "missing"},
      {"empty bearer", "Bearer ", "missing"},
      {"another scheme", "Basic " + good, "missing"},
      {"bad signature",
       "Bearer " +
           test::SignedTicket(std::string(40, 'x'), JWT_ALG_HS256, test::TicketClaimsJson(100, 1001, 0, kT0 + 60)),
       "bad signature"},
      {"alg none", "Bearer " + test::SignedTicket("", JWT_ALG_NONE, test::TicketClaimsJson(100, 1001, 0, kT0 + 60)),
       "algorithm not allowed"},
      {"HS512",
       "Bearer " + test::SignedTicket(kAccessKey, JWT_ALG_HS512, test::TicketClaimsJson(100, 1001, 0, kT0 + 60)),
       "algorithm not allowed"},
      {"RS256 header", "Bearer " + test::WithRs256Header(good), "algorithm not allowed"},
      {"expired", "Bearer " + MemberTicket(100, 1001, 0, kT0 - 31), "expired"},
      {"not yet valid", "Bearer " + MemberTicket(100, 1001, 0, kT0 + 3600, "\"nbf\":" + std::to_string(kT0 + 100)),
       "not yet valid"},
      {"garbage", "Bearer not.a.ticket", "malformed"},
      {"oversized", "Bearer " + good + std::string(kMaxTicketBytes, 'A'), "oversized"},
  };
  const char* previous_why = "";
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (c.authorization) headers.emplace("Authorization", *c.authorization);
    auto res = Post(headers, "homework.png", "picture");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 401) << c.what;
    EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer") << c.what;
    // A refusal for the reason just logged from the same address within the second is only counted.
    if (std::string_view(c.why) == previous_why) continue;
    previous_why = c.why;
    const std::vector<std::string> lines = LogLines();
    EXPECT_TRUE(lines.size() && lines.back().find(std::string("(") + c.why + ")") != std::string::npos)
        << c.what << ": " << (lines.empty() ? "no log line" : lines.back());
  }
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(RecordsIn(db()).empty());
  // No part of a ticket (header, claims, signature) reaches the log.
  for (const Case& c : cases) {
    if (!c.authorization) continue;
    for (const std::string& part : test::TicketParts(*c.authorization))
      for (const std::string& line : LogLines())
        EXPECT_EQ(line.find(part), std::string::npos) << c.what << ": " << line;
  }
}

TEST_F(TicketStoreTest, MembersUploadUnderNamesNobodyCanGuess) {
  const auto first = Post(Bearer(MemberTicket(100)), "作业.png", "homework");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 201);
  const std::string stored = StoredName(first);
  EXPECT_TRUE(HasUnguessablePrefix(stored, "作业.png")) << first->body;
  auto got = Client().Get(("/rest/dl/" + Escape(stored)).c_str());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "homework");
  EXPECT_EQ(Client().Get(("/rest/dl/" + Escape("作业.png")).c_str())->status, 404);
  // The same name again, by the same member: another file of its own.
  const std::string again = StoredName(Post(Bearer(MemberTicket(100)), "作业.png", "second"));
  EXPECT_TRUE(HasUnguessablePrefix(again, "作业.png")) << again;
  EXPECT_NE(again, stored);
  // A host's upload keeps its name: it announces that name to the room.
  EXPECT_EQ(Post(Bearer(kKey), "作业.png", "host")->body, "/rest/dl/作业.png\n");
  // The prefix counts towards the longest name a file may have.
  EXPECT_EQ(Status(Bearer(MemberTicket(100)), std::string(255 - kTicketUploadPrefix, 'n'), 1), 201);
  EXPECT_EQ(Status(Bearer(MemberTicket(100)), std::string(256 - kTicketUploadPrefix, 'n'), 1), 400);
  EXPECT_EQ(Status(Bearer(MemberTicket(100)), ".hidden", 1), 400);
}

// "bearer", "BEARER": the scheme's name is case-insensitive (RFC 7235), for the key and for tickets.
TEST_F(TicketStoreTest, TheSchemeNameIsReadInAnyCase) {
  for (const std::string scheme : {"bearer", "BEARER", "bEaReR"}) {
    const auto by_ticket = Post({{"Authorization", scheme + " " + MemberTicket(100)}}, "a.png", "x");
    ASSERT_TRUE(by_ticket);
    EXPECT_EQ(by_ticket->status, 201) << scheme;
    EXPECT_TRUE(HasUnguessablePrefix(StoredName(by_ticket), "a.png")) << scheme;
    EXPECT_EQ(Status({{"Authorization", scheme + " " + kKey}}, "host-" + scheme + ".png", 1), 201) << scheme;
  }
}

// Nothing half-written: no file, no temporary file, no record, and no allowance kept.
TEST_F(TicketStoreTest, AllowanceIsPerHolderOverARollingDay) {
  EXPECT_EQ(Status(Bearer(MemberTicket(100)), "a.bin", 600), 201);
  now_ = kT0 + 10 * 3600;
  auto over = Post(Bearer(MemberTicket(100)), "b.bin", std::string(401, 'u'));
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 507);
  EXPECT_EQ(over->body, "upload quota reached\n");
  EXPECT_EQ(Status(Bearer(MemberTicket(100)), "c.bin", 400), 201);  // exactly the allowance
  // Counted by user id, whatever room or role the ticket is for.
  EXPECT_EQ(Status(Bearer(MemberTicket(100, 2002, 1)), "d.bin", 1), 507);
  EXPECT_EQ(Status(Bearer(MemberTicket(200)), "e.bin", kDayAllowance), 201);
  EXPECT_EQ(Status(Bearer(kKey), "host.bin", kDayAllowance), 201);  // hosts have no allowance
  // A day after the first upload, its bytes are free again; those of ten hours later are not.
  now_ = kT0 + 24 * 3600 + 1;
  EXPECT_EQ(Status(Bearer(MemberTicket(100)), "f.bin", 601), 507);
  EXPECT_EQ(Status(Bearer(MemberTicket(100)), "g.bin", 600), 201);
  std::vector<std::string> asked;
  for (const std::string& name : Files())
    asked.push_back(name.size() > kTicketUploadPrefix && name[32] == '-' ? name.substr(kTicketUploadPrefix) : name);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"a.bin", "c.bin", "e.bin", "g.bin", "host.bin"}));
  EXPECT_EQ(RecordsIn(db()).size(), 4u);
}

TEST_F(TicketStoreTest, BodyWithoutALengthStopsAtTheAllowance) {
  const std::string body(1500, 'c');
  auto res = Client().Post(
      "/rest/ul?name=long.bin", Bearer(MemberTicket(100)),
      [&](size_t offset, httplib::DataSink& sink) {
        if (offset < body.size()) sink.write(body.data() + offset, 300);
        else sink.done();
        return true;
      },
      "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 507);
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(RecordsIn(db()).empty());
  // What the refused body had taken is given back.
  EXPECT_EQ(Status(Bearer(MemberTicket(100)), "whole.bin", kDayAllowance), 201);
}

// Two uploads at once cannot both pass what is left of a day.
TEST_F(TicketStoreTest, UploadsInFlightHoldTheirPartOfTheAllowance) {
  RawHttp slow(store_->port());
  ASSERT_TRUE(slow.Send("POST /rest/ul?name=slow.bin HTTP/1.1\r\nHost: store\r\nAuthorization: Bearer " +
                        MemberTicket(100) + "\r\nContent-Length: 600\r\nConnection: close\r\n\r\n" +
                        std::string(10, 's')));
  // The store has taken the slow upload once its temporary file is there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Files().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(Files().size(), 1u);
  EXPECT_EQ(Status(Bearer(MemberTicket(100)), "fast.bin", 401), 507);
  ASSERT_TRUE(slow.Send(std::string(590, 's')));
  EXPECT_EQ(StatusOf(slow.Read(std::chrono::seconds(5))), 201);
  EXPECT_EQ(Status(Bearer(MemberTicket(100)), "rest.bin", 400), 201);
  EXPECT_EQ(Status(Bearer(MemberTicket(100)), "more.bin", 1), 507);
}

TEST_F(TicketStoreTest, RecordsSayWhoUploadedWhatAndOutliveARestart) {
  const std::string stored = StoredName(Post(Bearer(MemberTicket(100, 1001, 0)), "page.jpg", std::string(300, 'p')));
  ASSERT_FALSE(stored.empty());
  now_ = kT0 + 5;
  const std::string other = StoredName(Post(Bearer(MemberTicket(7, 2002, 1)), "slide.png", "s"));
  ASSERT_EQ(Status(Bearer(kKey), "host.png", 10), 201);  // a host's upload is no member's
  const std::vector<UploadRecord> records = RecordsIn(db());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].userid, 100u);
  EXPECT_EQ(records[0].room, 1001u);
  EXPECT_EQ(records[0].name, stored);
  EXPECT_EQ(records[0].size, 300u);
  EXPECT_EQ(records[0].at, kT0);
  EXPECT_EQ(records[1].userid, 7u);
  EXPECT_EQ(records[1].room, 2002u);
  EXPECT_EQ(records[1].name, other);
  EXPECT_EQ(records[1].size, 1u);
  EXPECT_EQ(records[1].at, kT0 + 5);
  // A restart keeps the day's count.
  store_->Stop();
  StartStore();
  EXPECT_EQ(Status(Bearer(MemberTicket(100)), "next.jpg", kDayAllowance - 299), 507);
  EXPECT_EQ(Status(Bearer(MemberTicket(100)), "next.jpg", kDayAllowance - 300), 201);
  EXPECT_EQ(RecordsIn(db()).size(), 3u);
}

// dodori-server hands its access key, allowance and database to the store.
TEST(LocalStore, TicketsUploadOnlyWithTheServersAccessKey) {
  for (const bool keyed : {false, true}) {
    test::TempFolder folder("local-store-tickets");
    ServerOptions options;
    options.run_centre = false;
    options.run_stat = false;
    options.db_path = folder.path() + "/server.db";
    options.access_key = keyed ? kAccessKey : "";
    options.upload_user_limit = 10;
    options.log = [](const std::string&) {};
    LocalServers servers;
    std::string error;
    ASSERT_TRUE(servers.Start(options, &error)) << error;
    httplib::Client client("127.0.0.1", servers.store_port());
    const std::string ticket =
        test::SignedTicket(kAccessKey, JWT_ALG_HS256, test::TicketClaimsJson(100, 1001, 0, test::Now() + 3600));
    auto post = [&](size_t size) {
      auto res = client.Post("/rest/ul?name=a.png", Bearer(ticket), std::string(size, 'x'), "image/png");
      return res ? res->status : -1;
    };
    EXPECT_EQ(post(11), keyed ? 507 : 401) << keyed;
    EXPECT_EQ(post(10), keyed ? 201 : 401) << keyed;
    EXPECT_EQ(client.Post("/rest/ul?name=a.png", Bearer(servers.store_upload_key()), "x", "image/png")->status, 201);
    servers.Stop();
    EXPECT_EQ(RecordsIn(options.db_path).size(), keyed ? 1u : 0u);
  }
}

}  // namespace
}  // namespace dodori::servers
