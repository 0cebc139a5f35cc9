/*
 * Runs CLog against real files and checks what ends up in dodori.log. The fixture gives each of
 * its tests an empty folder; the test sets a level, logs, and reads the file back as lines. The
 * log is still open at that point, so a message must have reached the file by the time its call
 * returns. The last test goes through the global g_log pointer instead of calling the object
 * directly.
 */
#include "log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace dodori;

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives no lines, just like an empty one, so a test that cares about
// the difference checks that the file exists.
std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class LogFile : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and test name keep test programs running at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("dodori-log-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path File() const { return dir_ / "dodori.log"; }
  fs::path dir_;
};

TEST_F(LogFile, DefaultConfigurationWritesNothing) {
  CLog log(dir_.string());
  log.Trace("%s", "hidden");
  log.Fatal("%s", "hidden too");
  EXPECT_TRUE(fs::exists(File()));  // opened and created, but empty
  EXPECT_TRUE(Lines(File()).empty());
}

TEST_F(LogFile, TraceLevelAppendsOneLineInThePattern) {
  CLog log(dir_.string());
  log.SetLevel(0);
  log.Trace("%s:%d %s", "ChatDlg.cpp", 42, "Connect()");
  auto lines = Lines(File());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex(R"(\d{6} \d{2}:\d{2}:\d{2}\.\d{3} TRACE ChatDlg\.cpp:42 Connect\(\))")))
      << lines[0];
}

TEST_F(LogFile, InfoLevelDropsTraceAndDebugButKeepsInfoAndChat) {
  CLog log(dir_.string());
  // The threshold is inclusive: Info passes at 20000 while Trace and Debug do not. Chat lines are
  // written as INFO, so three of the five calls remain.
  log.SetLevel(20000);
  log.Trace("t");
  log.Debug("d");
  log.Info("i");
  log.Chat("c");
  log.Warning("w");
  auto lines = Lines(File());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" INFO i"), std::string::npos);
  EXPECT_NE(lines[1].find(" INFO c"), std::string::npos);
  EXPECT_NE(lines[2].find(" WARN w"), std::string::npos);
}

// The inner braces close the stream, so the earlier line is on disk before CLog opens the file.
TEST_F(LogFile, AppendsToAnExistingFile) {
  { std::ofstream(File()) << "earlier\n"; }
  CLog log(dir_.string());
  log.SetLevel(0);
  log.Error("later");
  auto lines = Lines(File());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier");
}

TEST_F(LogFile, MessageLongerThanTheBufferIsCut) {
  CLog log(dir_.string());
  log.SetLevel(0);
  const std::string big(200 * 1024, 'x');
  EXPECT_EQ(log.Info("%s", big.c_str()), 0);
  auto lines = Lines(File());
  ASSERT_EQ(lines.size(), 1u);
  // The 6 is the length of " INFO ", so what remains is the count of x characters after the time
  // and level.
  const size_t xs = lines[0].size() - lines[0].find(" INFO ") - 6;
  EXPECT_EQ(xs, CLog::kMaxMessage - 1);
}

TEST(Log, MissingFolderStopsNothingAndCreatesNoFolder) {
  const fs::path missing = fs::temp_directory_path() / "dodori-no-such-folder" / "chat";
  // Removing the parent leaves both folder levels missing, whatever an earlier run left behind.
  fs::remove_all(missing.parent_path());
  CLog log(missing.string());
  log.SetLevel(0);
  EXPECT_EQ(log.Trace("nobody hears this"), 0);
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(LogFile, TraceCallNamesTheFileWithoutFolders) {
  CLog log(dir_.string());
  log.SetLevel(0);
  g_log = &log;
  TraceCall("/src/chatwindow/ChatDlg.cpp", 7, "Close()");
  // g_log points at a local object, so it must be cleared before the test ends. The next call then
  // covers the null case, which must write nothing.
  g_log = nullptr;
  TraceCall("/src/ChatDlg.cpp", 8, "not logged: no instance");
  auto lines = Lines(File());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" TRACE ChatDlg.cpp:7 Close()"), std::string::npos);
}

}  // namespace
