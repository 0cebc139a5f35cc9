// Every committed input of every fuzz target, seeds and the inputs of crashes
// found and fixed, run through the target's entry function: a fault that comes
// back stops this test as it stopped the fuzzer.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzTargets.h"

namespace {

// Each row of the table becomes one parameterised test, which gathers the files under corpus/ and
// then regressions/, loads each into memory and hands it to the row's entry function. All files of
// a target run in one process, so whatever an entry keeps in function statics carries from one
// file to the next.
struct Target {
  const char* name;  // its folder under corpus/ and regressions/
  int (*entry)(const uint8_t*, size_t);
};

// The name is also the test's suffix, so gtest needs it unique and made of letters, digits and
// underscores.
const Target kTargets[] = {
    {"ext_payload", FuzzExtPayload},         {"settings", FuzzSettings},
    {"server_config", FuzzServerConfig},     {"voice_file", FuzzVoiceFile},
    {"chatroom_server", FuzzChatRoomServer}, {"centre_server", FuzzCentreServer},
    {"file_store", FuzzFileStore},           {"stat_replies", FuzzStatReplies},
    {"stat_service", FuzzStatService},       {"chat_client", FuzzChatClient},
    {"centre_client", FuzzCentreClient},     {"access_ticket", FuzzAccessTicket},
};

// gtest finds this by argument-dependent lookup; without it, the parameter would be printed as raw
// bytes.
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

std::vector<std::filesystem::path> Inputs(const std::string& kind, const std::string& target) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir = std::filesystem::path(DODORI_FUZZ_INPUTS) / kind / target;
  // A target without regressions simply adds no files, while a missing corpus folder fails the
  // seed check in the test.
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  // Directory iteration has no specified order; sorting makes runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzInputs : public testing::TestWithParam<Target> {};

TEST_P(FuzzInputs, EveryCommittedInputRunsClean) {
  const Target& t = GetParam();
  const auto seeds = Inputs("corpus", t.name);
  // Not an ASSERT, so the regressions still run when the seeds are missing.
  EXPECT_FALSE(seeds.empty()) << "no seed for " << t.name;
  auto all = seeds;
  const auto crashes = Inputs("regressions", t.name);
  all.insert(all.end(), crashes.begin(), crashes.end());
  for (const auto& file : all) {
    SCOPED_TRACE(file.string());
    const std::vector<uint8_t> bytes = Bytes(file);
    EXPECT_EQ(t.entry(bytes.data(), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
