// A whole-library run against a store that refuses more than 20 requests per 30 seconds
// from one address: the run has to find that rate by itself, without turning games into
// failures, and finish close to the time the limit allows. Minutes long, so it runs in the
// release build only (label ratelimit).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "commands/enrich.hpp"
#include "steam_fixture.hpp"
#include "support.hpp"
#include "support/direct_call.hpp"

namespace kelvora::testing {
namespace {

using testserver::FixtureConfig;
using testserver::FixtureDetails;
using testserver::FixturePrice;
using testserver::FixtureRateLimit;
using testserver::SteamTestServer;

constexpr std::int64_t kNow = 1'750'000'000;
constexpr std::uint32_t kGames = 120;
constexpr std::uint32_t kAllowed = 20;
constexpr double kWindowSeconds = 30.0;

class RateLimitedStore : public ::testing::TestWithParam<bool> {};

TEST_P(RateLimitedStore, ALongRunSettlesOnTheAllowedRateWithoutFailures) {
  const bool retryAfter = GetParam();
  TestApp app(kNow);  // the program's own pacers: the store's spacing, adaptive
  FixtureConfig c;
  {
    auto lock = app.state->lock_store();
    for (std::uint32_t id = 1; id <= kGames; ++id) {
      FixtureDetails d;
      d.genres = {"动作"};
      d.price = FixturePrice{1000, 1000, 0, "CNY"};
      c.details[id] = d;
      lock->games.push_back(StoredGame{id, "游戏" + std::to_string(id), 60, 0, kNow, 1});
    }
  }
  c.rateLimit = FixtureRateLimit{"details", kAllowed, kWindowSeconds, retryAfter};
  SteamTestServer steam(c);

  DirectCall call(*app.state, loopback_options(steam.base_url()));
  const auto started = std::chrono::steady_clock::now();
  auto r = enrich_library(call.ctx, EnrichLibraryArgs{});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(r) << r.error().message();

  // The limit lets 20 through at once, then 20 per 30 s: 120 games take 150 s at best;
  // the bound is 35 % over the plain rate of 120 / 20 × 30 s.
  const double allowedRate = kGames / static_cast<double>(kAllowed) * kWindowSeconds;
  std::printf("Retry-After %s: %u games in %.1f s (%.2f × %.0f s), %llu refusals, spacing %.2f s\n",
              retryAfter ? "sent" : "absent", kGames, seconds, seconds / allowedRate, allowedRate,
              static_cast<unsigned long long>(steam.fixture().rate_limited()),
              std::chrono::duration<double>(app.state->pacers.storefront->spacing()).count());
  EXPECT_EQ(r->run.failed, 0u) << (r->run.errors.empty() ? "" : r->run.errors.front());
  EXPECT_EQ(r->run.updated, kGames);
  EXPECT_EQ(r->remaining, 0u);
  EXPECT_LE(seconds, 1.35 * allowedRate);
  EXPECT_GT(steam.fixture().rate_limited(), 0u) << "the limit was reached at all";
}

INSTANTIATE_TEST_SUITE_P(RetryAfter, RateLimitedStore, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Sent" : "Absent";
                         });

}  // namespace
}  // namespace kelvora::testing
