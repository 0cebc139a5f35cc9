#include "Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace dodori;

namespace fs = std::filesystem;

namespace {

const std::string kPassword = "Abcdefghij0123456789!?";  // 22 printable characters

class SettingsFile : public ::testing::Test {
protected:
  void SetUp() override {
    // A parameterised test's name contains a slash, as in
    // IsRefusedNamingKeyAndOrigin/short_password, so this can be a nested path; create_directories
    // makes the levels in between.
    dir_ = fs::temp_directory_path() /
           ("dodori-settings-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_ / "dodori");
    env_ = {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", dir_.string()}};
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before Load reads it.
  void Write(const std::string& text) { std::ofstream(Ini()) << text; }
  std::string Ini() const { return (dir_ / "dodori" / "dodori.ini").string(); }
  Settings Load() { return Settings::Load(Settings::DefaultIniPath(env_), env_); }

  fs::path dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(SettingsFile, DefaultsWithoutFileOrVariables) {
  Settings s = Load();
  EXPECT_EQ(s.centre_password, "");
  EXPECT_EQ(s.data_dir, "/home/ann/Documents/wbdata/wblive");
  EXPECT_EQ(s.log_dir, "/home/ann/.local/state/dodori");
  EXPECT_FALSE(s.log_level.has_value());
}

TEST_F(SettingsFile, DocumentsFolderFromXdg) {
  env_["XDG_DOCUMENTS_DIR"] = "/data/docs";
  EXPECT_EQ(Load().data_dir, "/data/docs/wbdata/wblive");
}

TEST_F(SettingsFile, FileValuesAndEnvironmentOverride) {
  Write("; comment\n[dodori]\ncentre_password = " + kPassword +
        "\nstat_url = http://10.0.0.2:8080/\nstore_url=https://files.example\nlog_level = debug\n");
  env_["DODORI_STORE_URL"] = "http://127.0.0.1:9000";
  Settings s = Load();
  EXPECT_EQ(s.centre_password, kPassword);
  // The slash that ends the address in the file is gone from the loaded value.
  EXPECT_EQ(s.stat_url, "http://10.0.0.2:8080");
  EXPECT_EQ(s.store_url, "http://127.0.0.1:9000");
  EXPECT_EQ(s.log_level, 10000);
}

struct Bad {
  const char* name;
  const char* key;
  const char* value;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in place of the
// struct's raw bytes.
void PrintTo(const Bad& b, std::ostream* os) { *os << b.name; }

class MalformedValue : public SettingsFile, public ::testing::WithParamInterface<Bad> {};

TEST_P(MalformedValue, IsRefusedNamingKeyAndOrigin) {
  Write(std::string(GetParam().key) + " = " + GetParam().value + "\n");
  try {
    Load();
    FAIL() << "accepted " << GetParam().value;
  } catch (const SettingsError& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find(GetParam().key), std::string::npos) << msg;
    EXPECT_NE(msg.find(Ini()), std::string::npos) << msg;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedValue,
                         ::testing::Values(Bad{"short_password", "centre_password", "tooshort"},
                                           Bad{"long_password", "centre_password", "12345678901234567890123"},
                                           Bad{"non_ascii_password", "centre_password", "密码密码密码密码密码密码密"},
                                           Bad{"ftp_address", "stat_url", "ftp://host"},
                                           Bad{"address_with_path", "store_url", "http://host/files"},
                                           Bad{"bad_port", "store_url", "http://host:99999"},
                                           Bad{"unknown_level", "log_level", "LOUD"},
                                           Bad{"unknown_key", "centre_pasword", "x"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, EnvironmentErrorNamesTheVariableAndHidesThePassword) {
  // 21 characters, one short of the accepted length.
  const std::string secret = "almost-a-password-21c";
  env_["DODORI_CENTRE_PASSWORD"] = secret;
  try {
    Load();
    FAIL();
  } catch (const SettingsError& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find("DODORI_CENTRE_PASSWORD"), std::string::npos) << msg;
    EXPECT_EQ(msg.find(secret), std::string::npos) << msg;
  }
}

TEST_F(SettingsFile, OversizedFileIsRefusedAfterABoundedRead) {
  Write(std::string(100 * 1024, 'x'));
  try {
    Load();
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find(Ini()), std::string::npos) << e.what();
  }
}

TEST(SettingsEndless, ADeviceWithoutEndIsRefused) {
  // /dev/zero never reports end of file, so Load returns only if it limits the read itself.
  EXPECT_THROW(Settings::Load("/dev/zero", {{"HOME", "/home/ann"}}), SettingsError);
}

TEST(LogLevel, NamesAndNumbers) {
  EXPECT_EQ(ParseLogLevel("TRACE"), 0);
  EXPECT_EQ(ParseLogLevel("warn"), 30000);
  EXPECT_EQ(ParseLogLevel("OFF"), 60000);
  EXPECT_EQ(ParseLogLevel("20000"), 20000);
  // Above OFF, the highest named level here at 60000.
  EXPECT_EQ(ParseLogLevel("70000"), std::nullopt);
  EXPECT_EQ(ParseLogLevel("-1"), std::nullopt);
}

}  // namespace
