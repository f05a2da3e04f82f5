// The bootstrap view where Linux shows through: a path is bytes, and get_bootstrap under the
// store lock is timed by the thread states in /proc.

#include "commands/bootstrap.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/app_state.hpp"
#include "lib/clock.hpp"
#include "support/direct_call.hpp"
#include "support/temp_dir.hpp"
#include "support/thread_state.hpp"

namespace kelvora {
namespace {

constexpr std::int64_t kNow = 1'760'000'000;

TEST(Bootstrap, PathTextReplacesInvalidBytes) {
  EXPECT_EQ(path_display_text(std::filesystem::path("/home/用户/kelvora-data.json")),
            "/home/用户/kelvora-data.json");
  // A stray byte and a sequence that breaks off each become one replacement character.
  EXPECT_EQ(path_display_text(std::filesystem::path("/a\xFF"
                                                    "b/\xE4\xBD/\xED\xA0\x80")),
            "/a\xEF\xBF\xBD"
            "b/\xEF\xBF\xBD/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(GetBootstrap, UsesTheStateAndWaitsForTheStoreLock) {
  testing::TempDir dir;
  AppState state;
  state.dataPath = dir / "kelvora-data.json";
  state.appVersion = "1.0.0";
  state.clock = std::make_shared<FixedClock>(kNow + 7);
  state.store = fresh_store(kNow);
  testing::write_file(state.dataPath, "{}");

  std::atomic<bool> done{false};
  std::string result;
  std::thread reader;
  {
    StoreLock lock(state);
    bool asleep = false;
    reader = testing::start_until_asleep(
        [&] {
          testing::DirectCall call(state);
          auto payload = get_bootstrap(call.ctx);
          if (payload) result = bootstrap_json(*payload);
          done = true;
        },
        asleep);
    EXPECT_TRUE(asleep);
    EXPECT_FALSE(done);  // still waiting for the lock
    lock->rankingFilter.excludeNeverPlayed = true;
  }
  reader.join();
  EXPECT_NE(result.find(R"("excludeNeverPlayed":true)"), std::string::npos);
  EXPECT_NE(result.find(R"("generatedAt":1760000007})"), std::string::npos);
  EXPECT_NE(result.find(R"("dataBytes":2},"dataPath":")" + state.dataPath.string() +
                        R"(","demoMode":false,"appVersion":"1.0.0","enrichment":)"),
            std::string::npos);
}

}  // namespace
}  // namespace kelvora
