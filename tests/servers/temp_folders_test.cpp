// Temporary folders named for their owner process, and the clean-up of those a killed run left.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempFolders.h"

namespace dodori::test {
namespace {

namespace fs = std::filesystem;

// A pid that belonged to a process that has exited and been reaped.
pid_t DeadPid() {
  const pid_t child = fork();
  // _exit skips the exit handlers and stdio buffers copied from the test process, which would
  // otherwise run or be flushed twice.
  if (child == 0) _exit(0);
  // Until it is reaped, an exited child is a zombie that still holds its pid and would look alive.
  waitpid(child, nullptr, 0);
  return child;
}

class TempFoldersTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dodori-tempfolders-test-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path Folder(const std::string& name, bool with_file = true) {
    fs::create_directories(root_ / name);
    // A file inside makes a plain rmdir fail, so removal has to be recursive.
    if (with_file) std::ofstream(root_ / name / "upload.png") << "x";
    return root_ / name;
  }
  fs::path root_;
};

TEST_F(TempFoldersTest, AFolderOfItsOwnNamesThisProcess) {
  const std::string dir = servers::MakeOwnedTempFolder(root_, "dodori-store");
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(fs::path(dir).filename().string().rfind("dodori-store-" + std::to_string(getpid()) + "-", 0), 0u);
  EXPECT_NE(servers::MakeOwnedTempFolder(root_, "dodori-store"), dir);
  // A missing parent gives an empty path; it is not created on the way.
  EXPECT_TRUE(servers::MakeOwnedTempFolder(root_ / "missing", "dodori-store").empty());
}

TEST_F(TempFoldersTest, OnlyFoldersOfGoneProcessesOfOurShapeAreRemoved) {
  const std::string dead = std::to_string(DeadPid());
  const fs::path abandoned = Folder("dodori-store-" + dead + "-aB3xYz");
  const fs::path empty_abandoned = Folder("dodori-store-" + dead + "-Qq1111", false);
  const fs::path ours = Folder("dodori-store-" + std::to_string(getpid()) + "-Cc2222");
  // An ordinary user who signals pid 1 gets a permission error. That still means the process
  // exists, so the folder stays.
  const fs::path live = Folder("dodori-store-1-Dd3333");  // init never exits
  const fs::path other_prefix = Folder("dodori-cache-" + dead + "-Ee4444");
  // The part after the prefix is no number, so there is no owner to check.
  const fs::path old_shape = Folder("dodori-store-aB3xYz");
  const fs::path no_suffix = Folder("dodori-store-" + dead);
  std::ofstream(root_ / ("dodori-store-" + dead + "-file")) << "a plain file";
  // A link to someone else's data is never followed, nor removed.
  const fs::path target = Folder("precious");
  fs::create_directory_symlink(target, root_ / ("dodori-store-" + dead + "-Link01"));

  // Exactly the two abandoned folders count; skipped entries must not raise the total.
  EXPECT_EQ(servers::RemoveAbandonedTempFolders(root_, "dodori-store"), 2u);
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_FALSE(fs::exists(empty_abandoned));
  for (const fs::path& kept : {ours, live, other_prefix, old_shape, no_suffix, target / "upload.png"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::exists(root_ / ("dodori-store-" + dead + "-file")));
  // is_symlink looks at the link itself, where exists would follow it to the target.
  EXPECT_TRUE(fs::is_symlink(root_ / ("dodori-store-" + dead + "-Link01")));
}

TEST_F(TempFoldersTest, FoldersOfAnotherUserAreLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  // The name and the dead pid both qualify for removal, and root could delete it, so only the
  // check of the owner keeps it.
  const fs::path theirs = Folder("dodori-store-" + std::to_string(DeadPid()) + "-Ff5555");
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  EXPECT_EQ(servers::RemoveAbandonedTempFolders(root_, "dodori-store"), 0u);
  EXPECT_TRUE(fs::exists(theirs / "upload.png"));
}

TEST_F(TempFoldersTest, AMissingRootRemovesNothing) {
  // Reports 0 where iterating a missing directory would by default throw.
  EXPECT_EQ(servers::RemoveAbandonedTempFolders(root_ / "missing", "dodori-store"), 0u);
}

}  // namespace
}  // namespace dodori::test
