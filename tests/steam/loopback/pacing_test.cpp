#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "steam/steam_client.hpp"
#include "support.hpp"

namespace kelvora::testing {
namespace {

using namespace std::chrono_literals;

// Arrival gaps at the server can be shorter than the gaps at which the pacer let the
// requests go: each request still has to open its connection and be scheduled, and on a
// busy machine the first one can lose tens of milliseconds there. Without pacing the gap
// would be a few milliseconds, so this slack still proves the wait.
constexpr double kSlack = 0.05;

Result<std::string> get(TestApp& app, const std::string& base, const std::string& path,
                        ServiceKind kind) {
  auto client = build_steam_client(*app.state, "", loopback_options(base));
  if (!client) return std::unexpected(client.error());
  return fetch_bytes(*client, base + path, "L", kind);
}

TEST(Pacing, SameKindRequestsAreSpacedAcrossClients) {
  TestApp app;
  ScriptedServer s;
  const std::string base = s.server.base_url();
  ASSERT_TRUE(get(app, base, "/api1", ServiceKind::WebApi));
  ASSERT_TRUE(get(app, base, "/api2", ServiceKind::WebApi));  // a new client, same pacer
  ASSERT_TRUE(get(app, base, "/store1", ServiceKind::Store));
  ASSERT_TRUE(get(app, base, "/store2", ServiceKind::Store));
  auto reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_GE(gap(reqs[0], reqs[1]), 0.42 - kSlack);
  EXPECT_LT(gap(reqs[0], reqs[1]), 0.42 + 0.5);
  // The store's first request did not wait for the Web API pacer.
  EXPECT_LT(gap(reqs[1], reqs[2]), 0.35);
  EXPECT_GE(gap(reqs[2], reqs[3]), 0.9 - kSlack);
  EXPECT_LT(gap(reqs[2], reqs[3]), 0.9 + 0.5);
}

TEST(Pacing, OneOfEachKindAtOnceBothStartImmediately) {
  TestApp app;
  ScriptedServer s;
  const std::string base = s.server.base_url();
  std::thread a([&] { EXPECT_TRUE(get(app, base, "/api", ServiceKind::WebApi)); });
  std::thread b([&] { EXPECT_TRUE(get(app, base, "/store", ServiceKind::Store)); });
  a.join();
  b.join();
  auto reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_LT(std::abs(gap(reqs[0], reqs[1])), 0.35);  // well under the 0.42 s spacing
}

TEST(Pacing, WaitingRequestsGoInArrivalOrder) {
  TestApp app;
  ScriptedServer s;
  const std::string base = s.server.base_url();
  // Clients are built up front so that each thread goes straight to the pacer.
  std::vector<SteamClient> clients;
  for (int i = 0; i < 4; ++i) {
    auto c = build_steam_client(*app.state, "", loopback_options(base));
    ASSERT_TRUE(c);
    clients.push_back(std::move(*c));
  }
  // Occupy the pacer so that the next four all have to queue.
  ASSERT_TRUE(get(app, base, "/first", ServiceKind::WebApi));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      auto& client = clients[static_cast<std::size_t>(i)];
      EXPECT_TRUE(fetch_bytes(client, base + "/q" + std::to_string(i), "L", ServiceKind::WebApi));
    });
    // They ask in the order 0, 1, 2, 3; each is still queued when the next one asks.
    std::this_thread::sleep_for(150ms);
  }
  for (auto& t : threads) t.join();
  auto reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(reqs[static_cast<std::size_t>(i) + 1].path, "/q" + std::to_string(i));
    EXPECT_GE(gap(reqs[static_cast<std::size_t>(i)], reqs[static_cast<std::size_t>(i) + 1]),
              0.42 - kSlack);
  }
}

TEST(Pacing, RetriesPassThePacerToo) {
  TestApp app;
  ScriptedServer s;
  s.script.push(action_reply(HttpReply::Action::CloseWithoutReply), 2);
  auto timer = std::make_shared<RecordingTimer>();  // no back-off sleeps: only the pacer waits
  auto client = build_steam_client(*app.state, "", loopback_options(s.server.base_url(), timer));
  ASSERT_TRUE(client);
  auto r = fetch_bytes(*client, s.server.base_url() + "/r", "L", ServiceKind::Store);
  ASSERT_TRUE(r) << r.error().message();
  auto reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_GE(gap(reqs[0], reqs[1]), 0.9 - kSlack);
  EXPECT_GE(gap(reqs[1], reqs[2]), 0.9 - kSlack);
}

}  // namespace
}  // namespace kelvora::testing
