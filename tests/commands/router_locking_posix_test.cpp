// The router's commands queued on the store lock in order, timed by the thread states
// Linux shows in /proc.

#include <gtest/gtest.h>

#include <thread>

#include "commands/router.hpp"
#include "fixture.hpp"
#include "support/thread_state.hpp"

namespace kelvora {
namespace {

using testing::CommandFixture;
using testing::game;
using Kind = CommandOutcome::Kind;

TEST(RouterLocking, ReadWaitsForTheSaveAndSeesItsResult) {
  CommandFixture f;
  f.seed({game(7, "A"), game(42, "B")});
  CommandOutcome saved;
  CommandOutcome read;
  std::thread saver;
  std::thread reader;
  {
    // Hold the store so the save queues first and the read queues behind it; each thread
    // is asleep on the lock before the next one starts.
    StoreLock hold(*f.state);
    bool queued = false;
    saver = testing::start_until_asleep(
        [&] { saved = f.call("save_ranking_filter", R"({"input":{"excludedAppIds":[42]}})"); },
        queued);
    EXPECT_TRUE(queued) << "the save never waited for the store";
    reader = testing::start_until_asleep([&] { read = f.call("get_bootstrap"); }, queued);
    EXPECT_TRUE(queued) << "the read never waited for the store";
  }
  saver.join();
  reader.join();
  ASSERT_EQ(saved.kind, Kind::Ok) << saved.json;
  ASSERT_EQ(read.kind, Kind::Ok) << read.json;
  EXPECT_NE(read.json.find(R"("excludedAppIds":[42])"), std::string::npos);
  // The read's view was built after the save had replaced the file.
  const auto at = read.json.find(R"("dataBytes":)");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(std::stoull(read.json.substr(at + 12)), std::filesystem::file_size(f.data_file()));
}

}  // namespace
}  // namespace kelvora
