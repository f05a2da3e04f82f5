#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "steam/steam_client.hpp"
#include "support.hpp"
#include "support/thread_state.hpp"

namespace kelvora::testing {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr double kApi = 0.42;
constexpr double kStore = 0.9;

// The server sees when a request arrived, not when the pacer let it go; an arrival
// gap can be shorter than the spacing by however long the earlier request took to
// reach the server, and on a loaded sanitizer build that is not small. So the lower
// bounds are taken from an instant the test knows to precede the pacer's first turn
// (just before that request was asked for): the n-th request after it arrives at
// least n spacings later, on any machine.
double since(Steady::time_point t, const HttpRequest& r) {
  return std::chrono::duration<double>(r.receivedAt - t).count();
}

// Upper bounds catch a pacer that waits far longer than its spacing; scheduling on a
// busy machine can add a good part of a second, so they leave that much room.
constexpr double kLate = 1.0;

std::vector<SteamClient> clients(TestApp& app, const std::string& base, int n) {
  std::vector<SteamClient> out;
  for (int i = 0; i < n; ++i) {
    auto c = build_steam_client(app.state->pacers, app.state->clock, "", loopback_options(base));
    if (!c) throw std::runtime_error(c.error().message());
    out.push_back(std::move(*c));
  }
  return out;
}

TEST(Pacing, SameKindRequestsAreSpacedAcrossClients) {
  TestApp app;
  ScriptedServer s;
  const std::string base = s.server.base_url();
  // A new client for each request, all sharing the process's pacers.
  auto c = clients(app, base, 4);
  const auto apiAsked = Steady::now();
  ASSERT_TRUE(fetch_bytes(c[0], base + "/api1", "L", ServiceKind::WebApi));
  ASSERT_TRUE(fetch_bytes(c[1], base + "/api2", "L", ServiceKind::WebApi));
  const auto storeAsked = Steady::now();
  ASSERT_TRUE(fetch_bytes(c[2], base + "/store1", "L", ServiceKind::Storefront));
  ASSERT_TRUE(fetch_bytes(c[3], base + "/store2", "L", ServiceKind::Storefront));
  auto reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_GE(since(apiAsked, reqs[1]), kApi);
  EXPECT_LT(gap(reqs[0], reqs[1]), kApi + kLate);
  // The store's first request did not wait for the Web API pacer: behind it, it could
  // not have gone before the Web API's next turn, two spacings after apiAsked.
  EXPECT_LT(since(apiAsked, reqs[2]), 2 * kApi);
  EXPECT_GE(since(storeAsked, reqs[3]), kStore);
  EXPECT_LT(gap(reqs[2], reqs[3]), kStore + kLate);
}

TEST(Pacing, OneOfEachKindAtOnceBothStartImmediately) {
  TestApp app;
  ScriptedServer s;
  const std::string base = s.server.base_url();
  auto c = clients(app, base, 2);
  const auto asked = Steady::now();
  std::thread a([&] { EXPECT_TRUE(fetch_bytes(c[0], base + "/api", "L", ServiceKind::WebApi)); });
  std::thread b(
      [&] { EXPECT_TRUE(fetch_bytes(c[1], base + "/store", "L", ServiceKind::Storefront)); });
  a.join();
  b.join();
  auto reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // Sharing one pacer, the second would have gone a whole spacing after `asked`.
  for (const auto& r : reqs) EXPECT_LT(since(asked, r), kApi) << r.path;
}

TEST(Pacing, WaitingRequestsGoInArrivalOrder) {
  TestApp app;
  ScriptedServer s;
  const std::string base = s.server.base_url();
  // Clients are built up front so that each thread goes straight to the pacer.
  auto c = clients(app, base, 5);
  // Occupy the pacer so that the next four all have to queue.
  const auto asked = Steady::now();
  ASSERT_TRUE(fetch_bytes(c[4], base + "/first", "L", ServiceKind::WebApi));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // They ask in the order 0, 1, 2, 3: each one is asleep in the pacer (its turn
    // taken) before the next one starts.
    bool queued = false;
    threads.push_back(start_until_asleep(
        [&, i] {
          EXPECT_TRUE(fetch_bytes(c[static_cast<std::size_t>(i)], base + "/q" + std::to_string(i),
                                  "L", ServiceKind::WebApi));
        },
        queued));
    EXPECT_TRUE(queued) << "request " << i << " never waited in the pacer";
  }
  for (auto& t : threads) t.join();
  auto reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    const auto& r = reqs[static_cast<std::size_t>(i) + 1];
    EXPECT_EQ(r.path, "/q" + std::to_string(i));
    EXPECT_GE(since(asked, r), (i + 1) * kApi) << r.path;
  }
}

TEST(Pacing, RetriesPassThePacerToo) {
  TestApp app;
  ScriptedServer s;
  s.script.push(action_reply(HttpReply::Action::CloseWithoutReply), 2);
  auto timer = std::make_shared<RecordingTimer>();  // no back-off sleeps: only the pacer waits
  auto client = build_steam_client(app.state->pacers, app.state->clock, "",
                                   loopback_options(s.server.base_url(), timer));
  ASSERT_TRUE(client);
  const auto asked = Steady::now();
  auto r = fetch_bytes(*client, s.server.base_url() + "/r", "L", ServiceKind::Storefront);
  ASSERT_TRUE(r) << r.error().message();
  auto reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_GE(since(asked, reqs[1]), kStore);
  EXPECT_GE(since(asked, reqs[2]), 2 * kStore);
}

}  // namespace
}  // namespace kelvora::testing
