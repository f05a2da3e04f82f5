/*
 * Drives the Steam client's fetch functions over real loopback connections and checks the returned
 * text or error, how many requests reached the server and which waits came between them. Most
 * tests go through the helper `fetch`, which builds a client with a RecordingTimer, so back-offs
 * are written down rather than slept. The server takes its answers from a queue and then repeats a
 * fallback, so one fallback can make each attempt fail alike. Tables hold the expected text word
 * for word. The last test swaps in the client's real timer and measures arrival times instead.
 */
#include <gtest/gtest.h>

#include "steam/steam_client.hpp"
#include "steam/web_api.hpp"
#include "support.hpp"

namespace kelvora::testing {
namespace {

using namespace std::chrono_literals;
using A = HttpReply::Action;

// The client puts this label into many of its error texts, so the expected messages below contain
// it literally.
constexpr const char* kLabel = "Steam 游戏库";

struct Fetch {
  Result<std::string> result;
  // Everything the server has recorded so far, not just this call's: a second fetch on the same
  // server also sees the first one's requests.
  std::vector<HttpRequest> requests;
  // Milliseconds, from the retry timer only; time spent waiting in the pacer does not show up
  // here.
  std::vector<std::int64_t> waits;
};

// One fetch_bytes call through a fresh client against `server`.
Fetch fetch(TestApp& app, HttpServer& server, ServiceKind kind = ServiceKind::WebApi,
            std::string_view label = kLabel, std::chrono::milliseconds timeout = 25s,
            std::string path = "/IPlayerService/GetOwnedGames/v1/?key=k") {
  // The test keeps its own reference to the timer, because the recorded waits are read after the
  // fetch has returned.
  auto timer = std::make_shared<RecordingTimer>();
  SteamClientOptions o = loopback_options(server.base_url(), timer);
  o.requestTimeout = timeout;
  auto client = build_steam_client(app.state->pacers, app.state->clock, "", o);
  EXPECT_TRUE(client);
  Fetch f{fetch_bytes(*client, server.base_url() + path, label, kind), {}, {}};
  f.requests = server.requests();
  f.waits = timer->sleeps();
  return f;
}

// A fetch that succeeds when it should fail gives "(success)", so the comparison fails with
// readable text instead of reaching for an error that is not there.
std::string message(const Fetch& f) {
  return f.result ? "(success)" : f.result.error().message();
}

TEST(Fetch, SendsTheFixedHeadersAndDecodesGzipAndBrotli) {
  TestApp app;
  ScriptedServer s;
  // The 3000 spaces compress very well, so the encoded bytes differ plainly from the body and
  // equality below proves that decoding took place.
  const std::string body = R"({"response":{"games":[)" + std::string(3000, ' ') + "]}}";
  HttpReply gz = HttpReply::json(body);
  gz.encoding = HttpReply::Encoding::Gzip;
  HttpReply br = HttpReply::json(body);
  br.encoding = HttpReply::Encoding::Brotli;
  // The queue, not the request's accept-encoding, decides the coding: the first fetch gets gzip,
  // the second Brotli.
  s.script.push(gz);
  s.script.push(br);
  auto first = fetch(app, s.server);
  ASSERT_TRUE(first.result) << message(first);
  EXPECT_EQ(*first.result, body);
  const HttpRequest& r = first.requests.back();
  EXPECT_EQ(r.header("user-agent"), "KelvoraAssistant/1.0 (Windows; local desktop app)");
  EXPECT_EQ(r.header("accept"), "application/json");
  EXPECT_EQ(r.header("accept-language"), "zh-CN,zh;q=0.9,en;q=0.8");
  EXPECT_NE(r.header("accept-encoding").find("gzip"), std::string::npos);
  EXPECT_NE(r.header("accept-encoding").find("br"), std::string::npos);

  // The skip leaves the test at once, so it stands after the header and gzip checks, which run
  // either way.
  if (!testserver::brotli_available()) GTEST_SKIP() << "test server built without Brotli";
  auto second = fetch(app, s.server);
  ASSERT_TRUE(second.result) << message(second);
  EXPECT_EQ(*second.result, body);
}

TEST(Fetch, TransportFailuresAfterThreeAttempts) {
  struct Case {
    const char* name;
    HttpReply reply;
    std::chrono::milliseconds timeout;
    // The time-out text carries neither label nor proxy note; the two connect texts carry both.
    std::string message;
  };
  // Only the hanging case has a short time-out, since it must run out three times; 25 s keeps the
  // others from ending in a time-out instead.
  const Case cases[] = {
      {"time-out", action_reply(A::Hang), 300ms,
       "访问 Steam 超时。请检查网络或设置本地代理后重试。"},
      {"closed without reply", action_reply(A::CloseWithoutReply), 25s,
       "无法连接 Steam：Steam 游戏库: 请求未完成（未使用代理）"},
      {"too many redirects", HttpReply::redirect("/again"), 25s,
       "无法连接 Steam：Steam 游戏库: 网络请求失败（未使用代理）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app;
    ScriptedServer s;
    s.script.set_fallback(c.reply);
    Fetch f = fetch(app, s.server, ServiceKind::WebApi, kLabel, c.timeout);
    EXPECT_EQ(message(f), c.message);
    // Three attempts have two waits between them, the second twice the first; nothing is waited
    // after the last attempt.
    EXPECT_EQ(f.waits, (std::vector<std::int64_t>{600, 1200}));  // jitter 0 from the fake clock
    // The conversion to std::string makes this compare the text rather than two pointers.
    if (std::string(c.name) == "too many redirects") {
      EXPECT_EQ(f.requests.size(), 3u * 4u);  // each attempt: the request and 3 redirects
    } else {
      EXPECT_EQ(f.requests.size(), 3u);
    }
  }
}

TEST(Fetch, RefusedConnectionAndTlsHandshakeAreConnectFailures) {
  TestApp app;
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port());
  auto timer = std::make_shared<RecordingTimer>();
  auto client =
      build_steam_client(app.state->pacers, app.state->clock, "", loopback_options(refused, timer));
  ASSERT_TRUE(client);
  auto r = fetch_bytes(*client, refused + "/x", kLabel, ServiceKind::WebApi);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "无法连接 Steam：Steam 游戏库: 无法建立连接（网络或代理不可用）（未使用代理）");
  // Read before the second fetch below, which uses the same client and would add its waits to the
  // same timer.
  EXPECT_EQ(timer->sleeps(), (std::vector<std::int64_t>{600, 1200}));

  // https to a plain-http server: the handshake fails (certificates are checked too).
  ScriptedServer s;
  const std::string tls = "https://127.0.0.1:" + std::to_string(s.server.port());
  // fetch_bytes takes a whole URL, so the client built for the refused address can be aimed at
  // another server.
  auto r2 = fetch_bytes(*client, tls + "/x", "商店 AppID 570", ServiceKind::Storefront);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().message(),
            "无法连接 Steam：商店 AppID 570: 无法建立连接（网络或代理不可用）（未使用代理）");
}

// Callers that make many requests tell a connection that is down (nothing to connect to,
// or no answer in time) from a server that answered badly; the last attempt decides.
TEST(Fetch, OnlyNoConnectionOrNoAnswerInTimeIsUnreachable) {
  TestApp app;
  // All cases share these pacers and most need three attempts, so a short spacing keeps the table
  // quick.
  app.state->pacers = SteamPacers::make(5ms);
  HttpReply hang;
  hang.action = A::Hang;
  struct Case {
    const char* what;
    std::vector<HttpReply> replies;  // one per attempt; none: nothing listens
    bool unreachable;
  };
  // The mixed rows prove that order matters: two hangs and then a 404 count as reachable, while
  // two 503s and then a hang count as unreachable.
  const std::vector<Case> cases = {
      {"refused", {}, true},
      {"no answer before the time-out", {hang, hang, hang}, true},
      {"no answer twice, then 404", {hang, hang, reply_with(404)}, false},
      {"503 twice, then no answer", {reply_with(503), reply_with(503), hang}, true},
      {"503 three times", {reply_with(503), reply_with(503), reply_with(503)}, false},
      {"closed without a reply", {action_reply(A::CloseWithoutReply)}, false},
      {"closed mid-body", {action_reply(A::CloseMidBody)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer s;
    for (const HttpReply& r : c.replies) s.script.push(r);
    // Repeating the last reply keeps one-entry cases failing if the client tries again. With no
    // replies the address is a closed port, so this server is never asked.
    s.script.set_fallback(c.replies.empty() ? reply_with(200) : c.replies.back());
    const std::string base = c.replies.empty() ? "http://127.0.0.1:" + std::to_string(closed_port())
                                               : s.server.base_url();
    SteamClientOptions o = loopback_options(base, std::make_shared<RecordingTimer>());
    o.requestTimeout = 300ms;
    auto client = build_steam_client(app.state->pacers, app.state->clock, "", o);
    ASSERT_TRUE(client);
    // fetch_body, unlike fetch_bytes, returns an error that pairs the `unreachable` flag with the
    // ordinary error.
    auto r = fetch_body(*client, base + "/x", kLabel, ServiceKind::Storefront);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().unreachable, c.unreachable) << r.error().error.message();
  }
}

// Once the answer has begun, a failure is final: one request and no waits, although the same
// fallback would serve further attempts.
TEST(Fetch, BodyReadFailuresAreNotRetried) {
  struct Case {
    const char* name;
    HttpReply reply;
    std::chrono::milliseconds timeout;
    const char* clientText;  // libcurl's description of the failure
  };
  // The time-out has to cover connecting and the first half of the answer on a loaded
  // sanitizer build, and the stall has to outlast it by far.
  HttpReply stall = action_reply(A::StallMidBody);
  stall.stall = 20s;
  HttpReply badGzip = HttpReply::json("not gzip at all");
  // The header promises gzip over plain text, so the transfer itself completes and only the
  // decoding fails.
  badGzip.headers.emplace_back("Content-Encoding", "gzip");
  const Case cases[] = {
      {"reset mid-body", action_reply(A::ResetMidBody), 25s,
       "Failure when receiving data from the peer"},
      {"closed mid-body", action_reply(A::CloseMidBody), 25s, "Transferred a partial file"},
      // A time-out while the body arrives is a read failure, not TIMEOUT.
      {"time-out mid-body", stall, 2s, "Timeout was reached"},
      {"undecodable body", badGzip, 25s, "Unrecognized or bad HTTP Content or Transfer-Encoding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app;
    ScriptedServer s;
    s.script.set_fallback(c.reply);
    Fetch f = fetch(app, s.server, ServiceKind::WebApi, kLabel, c.timeout);
    ASSERT_FALSE(f.result);
    EXPECT_EQ(f.result.error().code, ErrorCode::Network);
    // The end of the text is libcurl's own wording, so a libcurl that phrases a failure
    // differently fails this check.
    EXPECT_EQ(message(f),
              std::string("无法连接 Steam：读取 Steam 游戏库 响应失败: ") + c.clientText);
    EXPECT_EQ(f.requests.size(), 1u);
    EXPECT_TRUE(f.waits.empty());
  }
}

TEST(Fetch, StatusFailuresByKind) {
  struct Case {
    std::vector<HttpReply> replies;
    // The kind selects the wording: a 401 blames the API key for WebApi, but speaks of a refused
    // request for Storefront.
    ServiceKind kind;
    std::string label;
    std::string message;
    std::size_t requests;
    // 5xx answers wait 600 and then 1200 ms. A 429 waits its Retry-After, held between 2 and 10 s:
    // "1" gives 2000, "120" gives 10000, "+4" gives 4000, and the date form gives 2000.
    std::vector<std::int64_t> waits;
  };
  auto r = [](int status) { return reply_with(status, "<html>err</html>"); };
  // 401, 403 and 404 end the fetch at once; 429 and 5xx are tried up to three times. The last
  // answer supplies the text, so 503, 599, 502 reports 502, and 429 followed by 403 reports the
  // key.
  const Case cases[] = {
      {{r(403)}, ServiceKind::WebApi, kLabel, "Steam API Key 无效或已被吊销，请重新生成。", 1, {}},
      {{r(401)}, ServiceKind::WebApi, kLabel, "Steam API Key 无效或已被吊销，请重新生成。", 1, {}},
      {{r(401)},
       ServiceKind::Storefront,
       "商店 AppID 570",
       "商店数据暂时不可用：商店接口拒绝了本次请求（可能被限流或区域限制）。",
       1,
       {}},
      {{r(404)},
       ServiceKind::WebApi,
       kLabel,
       "Steam 返回了异常的响应：Steam 游戏库 返回 HTTP 404 Not Found",
       1,
       {}},
      {{r(404)},
       ServiceKind::Storefront,
       "商店 AppID 570",
       "商店数据暂时不可用：商店 AppID 570 返回 HTTP 404 Not Found",
       1,
       {}},
      {{r(503), r(503), r(503)},
       ServiceKind::Storefront,
       "商店 AppID 10",
       "商店数据暂时不可用：商店 AppID 10 返回 HTTP 503 Service Unavailable",
       3,
       {600, 1200}},
      {{r(503), r(599), r(502)},
       ServiceKind::WebApi,
       kLabel,
       "Steam 返回了异常的响应：Steam 游戏库 返回 HTTP 502 Bad Gateway",
       3,
       {600, 1200}},
      {{r(599), r(599), r(599)},
       ServiceKind::WebApi,
       kLabel,
       "Steam 返回了异常的响应：Steam 游戏库 返回 HTTP 599 <unknown status code>",
       3,
       {600, 1200}},
      {{reply_with(429, "", {{"Retry-After", "1"}}), reply_with(429, "", {{"Retry-After", "120"}}),
        reply_with(429, "", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}})},
       ServiceKind::Storefront,
       "商店 AppID 570",
       "Steam 请求过于频繁，已自动退避。请稍后再试。",
       3,
       {2000, 10000, 2000}},  // the wait after the third 429 happens too
      {{reply_with(429, "", {{"Retry-After", "+4"}}), r(403)},
       ServiceKind::WebApi,
       kLabel,
       "Steam API Key 无效或已被吊销，请重新生成。",
       2,
       {4000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TestApp app;
    // The program's store pacer would really wait out a Retry-After of 120 s; this table
    // checks the client's own retry schedule, so its pacers keep a fixed spacing.
    app.state->pacers = SteamPacers::make(kStorefrontSpacing);
    ScriptedServer s;
    // Behind the queue stands the default "{}" reply, so one attempt too many would succeed and
    // show up as "(success)".
    for (const auto& reply : c.replies) s.script.push(reply);
    Fetch f = fetch(app, s.server, c.kind, c.label);
    EXPECT_EQ(message(f), c.message);
    EXPECT_EQ(f.requests.size(), c.requests);
    EXPECT_EQ(f.waits, c.waits);
  }
}

TEST(Fetch, TheLastFailureIsTheOneReturned) {
  TestApp app;
  ScriptedServer s;
  // The two time-outs must leave no trace in the message; only the dropped third connection is
  // reported.
  s.script.push(action_reply(A::Hang), 2);
  s.script.push(action_reply(A::CloseWithoutReply));
  Fetch f = fetch(app, s.server, ServiceKind::WebApi, kLabel, 300ms);
  EXPECT_EQ(message(f), "无法连接 Steam：Steam 游戏库: 请求未完成（未使用代理）");
  EXPECT_EQ(f.requests.size(), 3u);
}

TEST(Fetch, FollowsUpToThreeRedirects) {
  TestApp app;
  // Declared before the server, whose handler refers to it, so that it outlives the server.
  int hops = 0;
  HttpServer server([&](const HttpRequest& req) {
    if (req.path == "/final") return HttpReply::json("\"done\"");
    ++hops;
    // The first request is sent to /hop1, that one to /hop2 and that one to /final: three
    // redirects, four requests.
    return HttpReply::redirect(hops < 3 ? "/hop" + std::to_string(hops) : "/final", 301);
  });
  Fetch f = fetch(app, server);
  ASSERT_TRUE(f.result) << message(f);
  EXPECT_EQ(*f.result, "\"done\"");
  EXPECT_EQ(f.requests.size(), 4u);
}

// The real waits: two back-offs between 503, 503 and 200, and a 429 wait. The exact
// lengths are checked above with a recording timer; here the lower bounds prove that
// the real timer sleeps them, and the upper bounds, which leave a second for scheduling
// on a busy machine, that it does not sleep far longer.
TEST(Fetch, RealBackoffAndRateLimitWaits) {
  // The random part the client may add to a back-off. It only lengthens the wait, so the lower
  // bounds below leave it out.
  constexpr double kJitter = 0.25;
  constexpr double kLate = 1.0;
  TestApp app;
  ScriptedServer s;
  s.script.push(reply_with(503), 2);
  s.script.push(HttpReply::json("\"ok\""));
  // No timer is passed here, so the client really sleeps.
  auto client = build_steam_client(app.state->pacers, app.state->clock, "",
                                   loopback_options(s.server.base_url()));
  ASSERT_TRUE(client);
  const auto started = std::chrono::steady_clock::now();
  auto r = fetch_bytes(*client, s.server.base_url() + "/a", kLabel, ServiceKind::WebApi);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "\"ok\"");
  auto reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_GE(gap(reqs[0], reqs[1]), 0.6);
  EXPECT_LT(gap(reqs[0], reqs[1]), 0.6 + kJitter + kLate);
  EXPECT_GE(gap(reqs[1], reqs[2]), 1.2);
  EXPECT_LT(gap(reqs[1], reqs[2]), 1.2 + kJitter + kLate);
  // Two back-offs with jitter and a second of slack for each of three requests: 5.3 s in all.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
            0.6 + 1.2 + 2 * kJitter + 3 * kLate);

  // Without this the first three requests would still be in the list, and reqs[0] would not be the
  // 429.
  s.server.clear_requests();
  s.script.push(reply_with(429, "", {{"Retry-After", "1"}}));
  s.script.push(HttpReply::json("\"later\""));
  auto r2 = fetch_bytes(*client, s.server.base_url() + "/b", kLabel, ServiceKind::WebApi);
  ASSERT_TRUE(r2) << r2.error().message();
  reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_GE(gap(reqs[0], reqs[1]), 2.0);  // Retry-After 1 is raised to 2 s
  // The limit is 3 s, with no jitter allowance: that applies to back-offs, not to a Retry-After
  // wait.
  EXPECT_LT(gap(reqs[0], reqs[1]), 2.0 + kLate);
}

}  // namespace
}  // namespace kelvora::testing
