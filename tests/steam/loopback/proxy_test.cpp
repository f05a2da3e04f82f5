/*
 * Checks which proxy the Steam client picks and what its errors then say, by sending requests
 * through a real tinyproxy to a loopback server. The proxy can come from the user's setting, the
 * system lookup or the environment. Whether a request took that way is read from the Via header
 * the server received. The fixture starts a proxy for each test and skips where tinyproxy is
 * missing; the last test needs none and runs regardless.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "steam/steam_client.hpp"
#include "support.hpp"

namespace kelvora::testing {
namespace {

using namespace std::chrono_literals;

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or fatal failure here keeps the test body from running, so the tests can use `proxy_`
    // without checking it; TearDown still runs.
    if (::access(kTinyproxy, X_OK) != 0) GTEST_SKIP() << "tinyproxy is not installed";
    proxy_ = std::make_unique<Tinyproxy>();
    ASSERT_TRUE(proxy_->running());
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a variable left set would leak into later
    // tests.
    for (const char* v : {"http_proxy", "no_proxy", "NO_PROXY"}) unsetenv(v);
  }

  // A pointer, so that the process starts in SetUp after the check for the program, not when the
  // fixture is constructed.
  std::unique_ptr<Tinyproxy> proxy_;
};

// The proxy is configured to write kViaName into Via; a request that came directly lacks it.
bool via_proxy(const HttpRequest& r) {
  return r.header("via").find(kViaName) != std::string::npos;
}

TEST_F(ProxyTest, SettingSendsRequestsThroughTheProxy) {
  TestApp app;
  ScriptedServer s;
  // The spaces around the address check that the setting is trimmed before use.
  auto client = build_steam_client(app.state->pacers, app.state->clock, "  " + proxy_->url() + "  ",
                                   loopback_options(s.server.base_url()));
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_TRUE(client->proxy_in_use());
  auto r = fetch_bytes(*client, s.server.base_url() + "/through", "L", ServiceKind::WebApi);
  ASSERT_TRUE(r) << r.error().message();
  auto reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_TRUE(via_proxy(reqs[0]));
}

TEST_F(ProxyTest, ExplicitProxyIgnoresNoProxyFromTheEnvironment) {
  TestApp app;
  ScriptedServer s;
  // Set after TestApp, whose constructor clears the proxy variables. The list covers the loopback
  // server, so obeying it would bypass the proxy.
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  auto client = build_steam_client(app.state->pacers, app.state->clock, proxy_->url(),
                                   loopback_options(s.server.base_url()));
  ASSERT_TRUE(client);
  ASSERT_TRUE(fetch_bytes(*client, s.server.base_url() + "/x", "L", ServiceKind::WebApi));
  ASSERT_EQ(s.server.requests().size(), 1u);
  EXPECT_TRUE(via_proxy(s.server.requests()[0]));
}

TEST_F(ProxyTest, SystemProxyCountsAsProxyInUse) {
  TestApp app;
  ScriptedServer s;
  SteamClientOptions o = loopback_options(s.server.base_url(), std::make_shared<RecordingTimer>());
  // Replaces the lookup from loopback_options, which reports no system proxy; the empty setting
  // lets this one count.
  o.systemProxy = [&] { return std::optional<std::string>(proxy_->url()); };
  auto client = build_steam_client(app.state->pacers, app.state->clock, "", o);
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->proxy_in_use());
  ASSERT_TRUE(fetch_bytes(*client, s.server.base_url() + "/sys", "L", ServiceKind::WebApi));
  EXPECT_TRUE(via_proxy(s.server.requests().at(0)));

  // A system proxy that does not answer: the connect text with the proxy note.
  o.systemProxy = [] {
    return std::optional<std::string>("http://127.0.0.1:" + std::to_string(closed_port()));
  };
  auto dead = build_steam_client(app.state->pacers, app.state->clock, "", o);
  ASSERT_TRUE(dead);
  // The target server is still up, so the failure can only come from the dead proxy.
  auto r = fetch_bytes(*dead, s.server.base_url() + "/sys", "Steam 游戏库", ServiceKind::WebApi);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "无法连接 Steam：Steam 游戏库: 无法建立连接（网络或代理不可用）（已使用代理）");
}

TEST_F(ProxyTest, EnvironmentProxyIsUsedWithoutTheNote) {
  TestApp app;
  ScriptedServer s;
  // One dropped connection for each of the client's three attempts.
  s.script.push(action_reply(HttpReply::Action::CloseWithoutReply), 3);
  // libcurl reads http_proxy by itself. The client is told of no proxy, so proxy_in_use() stays
  // false although the request goes through one.
  setenv("http_proxy", proxy_->url().c_str(), 1);
  auto client =
      build_steam_client(app.state->pacers, app.state->clock, "",
                         loopback_options(s.server.base_url(), std::make_shared<RecordingTimer>()));
  ASSERT_TRUE(client);
  EXPECT_FALSE(client->proxy_in_use());
  auto r =
      fetch_bytes(*client, s.server.base_url() + "/env", "Steam 游戏库", ServiceKind::Storefront);
  ASSERT_FALSE(s.server.requests().empty());
  EXPECT_TRUE(via_proxy(s.server.requests()[0]));
  // Whatever the proxy made of the dropped connection, no proxy note claims otherwise.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().find("（已使用代理）"), std::string::npos) << r.error().message();
}

TEST(ProxyChoice, UnreachableProxySettingAndRefusedSettings) {
  TestApp app;
  ScriptedServer s;
  auto o = loopback_options(s.server.base_url(), std::make_shared<RecordingTimer>());
  auto client = build_steam_client(app.state->pacers, app.state->clock,
                                   "http://127.0.0.1:" + std::to_string(closed_port()), o);
  ASSERT_TRUE(client);
  auto r = fetch_bytes(*client, s.server.base_url() + "/x", "Steam 游戏库", ServiceKind::WebApi);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "无法连接 Steam：Steam 游戏库: 无法建立连接（网络或代理不可用）（已使用代理）");
  // The client does not fall back to a direct connection: the server is up and would have
  // answered.
  EXPECT_TRUE(s.server.requests().empty());

  // Unusable settings are refused when the client is built, before anything is sent.
  EXPECT_EQ(build_steam_client(app.state->pacers, app.state->clock, "socks5://127.0.0.1:1080", o)
                .error()
                .message(),
            "代理仅支持 http:// 或 https:// 地址。");
  EXPECT_EQ(build_steam_client(app.state->pacers, app.state->clock, "127.0.0.1:7890", o)
                .error()
                .message(),
            "代理地址格式不正确。");
  EXPECT_EQ(build_steam_client(app.state->pacers, app.state->clock, "proxy.local:8080", o)
                .error()
                .message(),
            "代理仅支持 http:// 或 https:// 地址。");
}

}  // namespace
}  // namespace kelvora::testing
