// The file store over HTTP: what a host uploads, a client downloads by name.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "FileStore.h"

namespace dodori::servers {
namespace {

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
    auto res = Client().Post(("/rest/ul?name=" + Escape(name)).c_str(), body,
                             "application/octet-stream");
    return res ? res->status : -1;
  }

  std::filesystem::path dir_;
  ServerLog log_{[](const std::string&) {}};
  FileStore store_{(std::filesystem::temp_directory_path() / ("dodori-store-test-" + std::to_string(getpid()))).string(),
                   1024, log_};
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
      "/rest/ul?name=big.bin",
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
  FileStore store(dir.string(), 1 << 20, log);
  ASSERT_TRUE(store.Start("127.0.0.1", 0));
  std::string body(100 * 1024, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 7);
  auto res = httplib::Client("127.0.0.1", store.port())
                 .Post("/rest/ul?name=photo.png", body, "application/x-www-form-urlencoded");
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
    auto res = Client().Post("/rest/ul?name=a.png", items);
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
    FileStore store(dir.string(), 1024, log);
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
  EXPECT_EQ(Client().Post("/rest/ul", "x", "text/plain")->status, 400);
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

}  // namespace
}  // namespace dodori::servers
