/*
 * Starts the application state in temporary directories and checks what it leaves on disk, what it
 * loads and which error text comes back. Each test builds its own Fixture, with a fixed clock and
 * a key file inside the temporary directory, and passes it on through StartupOptions. The cases
 * cover a first start, damaged or unreadable data, a directory already in use, loading at lower
 * priority and the default directory from the environment.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "store/persistence.hpp"
#include "support/temp_dir.hpp"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;

// The clock stands still, so timestamps and the name of a set-aside file can be predicted. tmp is
// declared before secrets because the key path is built from it.
struct Fixture {
  TempDir tmp;
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(1'700'000'000);
  std::shared_ptr<platform::FileKeyProtector> secrets =
      std::make_shared<platform::FileKeyProtector>(tmp / "config/secret.key");

  StartupOptions options(const std::filesystem::path& dir) const {
    return StartupOptions{dir, clock, secrets};
  }
};

TEST(Startup, FirstStartCreatesTheDirectoryButNoFile) {
  Fixture f;
  const auto dir = f.tmp / "a/b/com.kelvora.assistant";
  auto state = start_app_state(f.options(dir));
  ASSERT_TRUE(state) << state.error().text;
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ((*state)->dataPath, dir / "kelvora-data.json");
  // Starting alone saves nothing; the data file is still absent although the store is already
  // usable in memory.
  EXPECT_FALSE(std::filesystem::exists((*state)->dataPath));
  EXPECT_EQ((*state)->appVersion, "1.0.0");
  EXPECT_EQ((*state)->pacers.webApi->spacing(), 420ms);
  EXPECT_EQ((*state)->pacers.storefront->spacing(), 900ms);
  StoreLock lock(**state);
  // Equality with a fresh store works only because both carry the fixed clock's time.
  EXPECT_EQ(lock.store(), fresh_store(1'700'000'000));
}

TEST(Startup, FirstRequestThroughEachPacerDoesNotWait) {
  Fixture f;
  auto state = start_app_state(f.options(f.tmp / "d"));
  ASSERT_TRUE(state);
  const auto t0 = std::chrono::steady_clock::now();
  (*state)->pacers.webApi->wait_turn();
  (*state)->pacers.storefront->wait_turn();
  // Either pacer waiting out its spacing first would take 420 ms at least.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 400ms);
}

TEST(Startup, EmptyDataFileIsSetAsideAndStartContinues) {
  Fixture f;
  const auto dir = f.tmp / "d";
  std::filesystem::create_directories(dir);
  write_file(dir / "kelvora-data.json", "");
  auto state = start_app_state(f.options(dir));
  ASSERT_TRUE(state) << state.error().text;
  // The empty file is moved, not replaced: the old name is free afterwards, and the new one is
  // derived from the clock's time.
  EXPECT_FALSE(std::filesystem::exists(dir / "kelvora-data.json"));
  EXPECT_TRUE(std::filesystem::exists(dir / corrupt_file_name(1'700'000'000)));
}

TEST(Startup, UnreadableDataFileStopsWithTheComposedText) {
  Fixture f;
  const auto dir = f.tmp / "d";
  // A directory in place of the file: it exists, but reading it fails (even for root).
  std::filesystem::create_directories(dir / "kelvora-data.json");
  auto state = start_app_state(f.options(dir));
  ASSERT_FALSE(state);
  // Each layer puts its own prefix in front, and the system's text for the failed read comes last.
  EXPECT_EQ(state.error().text,
            "加载本地数据失败: 本地数据读写失败：读取本地数据失败: Is a directory");
}

TEST(Startup, DirectoryThatCannotBeCreatedGivesTheSystemTextAlone) {
  Fixture f;
  // A regular file stands where a parent directory is needed, so creating "file/sub" must fail.
  write_file(f.tmp / "file", "x");
  auto state = start_app_state(f.options(f.tmp / "file/sub"));
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().text, "Not a directory");
}

// The lock comes before the data file is read: a second process must change nothing,
// not even set a damaged file aside.
TEST(Startup, ADirectoryInUseIsRefusedBeforeItsFileIsRead) {
  Fixture f;
  const auto dir = f.tmp / "d";
  auto first = start_app_state(f.options(dir));
  ASSERT_TRUE(first) << first.error().text;
  // Written after the first start has loaded, so the first state is unaffected and only a later
  // start can come across the damage.
  write_file(dir / "kelvora-data.json", "{ damaged");

  auto second = start_app_state(f.options(dir));
  ASSERT_FALSE(second);
  ASSERT_TRUE(second.error().error);
  EXPECT_EQ(*second.error().error, data_dir_in_use());
  EXPECT_EQ(second.error().text, "本地数据读写失败：数据目录正被另一个 Kelvora 使用。");
  // Unchanged content shows that the refused start did not touch the file.
  EXPECT_EQ(testing::read_file(dir / "kelvora-data.json"), "{ damaged");

  // Destroying the first state gives the directory free; the third start then gets far enough to
  // read the damaged file.
  first->reset();
  auto third = start_app_state(f.options(dir));
  ASSERT_TRUE(third) << third.error().text;
  EXPECT_FALSE(std::filesystem::exists(dir / "kelvora-data.json"));  // set aside now
}

TEST(Startup, LoadingBelowNormalPriorityGivesTheSameOutcome) {
  // The window loads on a lower-priority thread; what it gets, store or error, is the same.
  for (bool below : {false, true}) {
    SCOPED_TRACE(below ? "below normal priority" : "normal priority");
    Fixture f;
    const auto dir = f.tmp / "d";
    std::filesystem::create_directories(dir);
    // The saved time differs from the fixture's clock, so a store made fresh during the start
    // would not compare equal.
    PersistedStore saved = fresh_store(1'600'000'000);
    saved.settings.steamId = "76561198000000001";
    saved.settings.theme = "light";
    ASSERT_TRUE(save_store(dir / "kelvora-data.json", saved, *f.clock, *f.secrets));
    StartupOptions options = f.options(dir);
    options.loadBelowNormalPriority = below;
    auto state = start_app_state(options);
    ASSERT_TRUE(state) << state.error().text;
    {
      StoreLock lock(**state);
      EXPECT_EQ(lock.store(), saved);
    }
    state->reset();

    const auto broken = f.tmp / "broken";
    // The same trick as in the unreadable-file test, here to compare the error path at both
    // priorities.
    std::filesystem::create_directories(broken / "kelvora-data.json");
    options.dataDir = broken;
    auto failed = start_app_state(options);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text,
              "加载本地数据失败: 本地数据读写失败：读取本地数据失败: Is a directory");
  }
}

TEST(Startup, DataDirectoryFollowsXdgDataHome) {
  Fixture f;
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied because the pointer from getenv may no longer be valid once setenv has run.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", (f.tmp / "xdg").c_str(), 1);
  // Without a data directory in the options, the start has to work one out from the environment.
  auto state = start_app_state(StartupOptions{std::nullopt, f.clock, f.secrets});
  // Restored before the assertions, since a failing ASSERT_TRUE leaves the test at once and would
  // pass the changed variable on to later tests.
  if (old) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  ASSERT_TRUE(state) << state.error().text;
  EXPECT_EQ((*state)->dataPath, f.tmp / "xdg/com.kelvora.assistant/kelvora-data.json");
}

}  // namespace
}  // namespace kelvora
