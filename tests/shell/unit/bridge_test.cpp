/*
 * Tests the path of a page command: CommandBridge checks the message, posts the work to a runner,
 * calls the router there and passes its reply to a callback, while events go to a sink. The bridge
 * tests replace router, runner and sink with recording fakes, and the runner works on the calling
 * thread, so every result is there when submit returns. The real WorkerPool is tested separately
 * with threads, for independence between tasks and for draining on shutdown. The last test covers
 * the command-line options that point the program at loopback servers.
 */
#include "shell/core/bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/core/test_options.hpp"
#include "shell/core/worker_pool.hpp"

namespace kelvora::shell {
namespace {

// Runs each task before post returns, which makes the tests single-threaded and lets them read
// results at once. The counter shows whether a message got as far as being dispatched.
struct InlineRunner final : TaskRunner {
  int posted = 0;
  void post(std::function<void()> task) override {
    ++posted;
    task();
  }
};

struct RecordingSink final : EventSink {
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> events;
  void emit(std::string_view name, std::string_view payload) override {
    std::lock_guard lock(m);
    // Builds owned strings from the two views, so the record does not depend on the emitter's
    // buffers.
    events.emplace_back(name, payload);
  }
};

// Stands in for the router: echoes what it was given, fails on request.
struct FakeRouter final : CommandHandler {
  std::vector<std::pair<std::string, std::string>> calls;
  BridgeReply call(std::string_view cmd, std::string_view args, EventSink& events) override {
    // Recorded before any branch can fail or throw, so the list counts every command that arrived
    // and not just those that succeeded.
    calls.emplace_back(cmd, args);
    if (cmd == "enrich_games") {
      events.emit("enrich-progress", R"({"done":1,"total":2})");
      events.emit("enrich-progress", R"({"done":2,"total":2})");
    }
    if (cmd == "update_game_details")
      return BridgeReply::failure(R"({"code":"NOT_FOUND","message":"未找到该游戏。"})");
    if (cmd == "clear_cache") throw std::runtime_error("boom");
    return BridgeReply::success("{\"cmd\":\"" + std::string(cmd) + "\"}");
  }
};

class Bridge : public ::testing::Test {
 protected:
  // The callback writes to locals by reference, which works only because InlineRunner finishes the
  // task inside submit. With a threaded runner this would have to wait for the answer before
  // returning.
  BridgeReply send(BridgeMessage message) {
    BridgeReply out{};
    bool answered = false;
    bridge.submit(std::move(message), [&](BridgeReply r) {
      out = std::move(r);
      answered = true;
    });
    // Without this check, a bridge that never answered would look like one that returned a default
    // reply.
    EXPECT_TRUE(answered);
    return out;
  }
  // The last field is false for a well-formed message. The tests for malformed input set it to
  // true.
  static BridgeMessage msg(std::string cmd, std::optional<std::string> args = std::nullopt) {
    return BridgeMessage{std::move(cmd), std::move(args), false};
  }

  FakeRouter router;
  InlineRunner runner;
  RecordingSink sink;
  // Must stay below the three fakes: members are built in declaration order and destroyed in
  // reverse, so the bridge never outlives what it was given.
  CommandBridge bridge{router, runner, sink};
};

TEST_F(Bridge, EveryCommandReachesTheRouterOffTheCaller) {
  for (std::string_view name : kCommandNames) {
    BridgeReply r = send(msg(std::string(name), R"({"k":1})"));
    // The two names allowed to fail are the ones FakeRouter answers with an error or an exception;
    // they must still reach it.
    EXPECT_TRUE(r.ok || name == "update_game_details" || name == "clear_cache") << name;
  }
  EXPECT_EQ(router.calls.size(), kCommandNames.size());
  EXPECT_EQ(runner.posted, static_cast<int>(kCommandNames.size()));
  EXPECT_EQ(router.calls.front(),
            (std::pair<std::string, std::string>{"get_bootstrap", R"({"k":1})"}));
}

TEST_F(Bridge, RefusesAnythingElseBeforeDispatch) {
  // Names must match exactly: a different case, a trailing space or newline, an added suffix, and
  // words with a meaning in JavaScript are all refused.
  for (const char* name : {"", "Get_bootstrap", "get_bootstrap ", "get_bootstrap\n", "read_file",
                           "eval", "__proto__", "constructor", "export_csv2", "open_external;rm"}) {
    BridgeReply r = send(msg(name));
    EXPECT_FALSE(r.ok) << name;
    // rfind with position 0 is a prefix test. The leading quote shows that the refusal is a JSON
    // string rather than an object.
    EXPECT_EQ(r.json.rfind("\"unknown command `", 0), 0u) << r.json;
  }
  EXPECT_TRUE(router.calls.empty());
  EXPECT_EQ(runner.posted, 0);
  // A very long name is not echoed whole.
  BridgeReply r = send(msg(std::string(10000, 'x')));
  EXPECT_LT(r.json.size(), 200u);
}

TEST_F(Bridge, MalformedMessagesAreRefusedWithPlainText) {
  // The flag with no command means the whole message was not an object. With a command set, as in
  // badArgs below, the same flag means that only the arguments were wrong, and the reply names the
  // command.
  BridgeReply notObject = send(BridgeMessage{std::nullopt, std::nullopt, true});
  EXPECT_FALSE(notObject.ok);
  EXPECT_EQ(notObject.json, R"("invalid message: expected an object {cmd, args}")");
  BridgeReply noCmd = send(BridgeMessage{std::nullopt, R"({})", false});
  EXPECT_FALSE(noCmd.ok);
  EXPECT_EQ(noCmd.json.front(), '"');
  BridgeReply badArgs = send(BridgeMessage{"save_settings", std::nullopt, true});
  EXPECT_FALSE(badArgs.ok);
  EXPECT_EQ(badArgs.json,
            R"("invalid args for command `save_settings`: expected an object or null")");
  EXPECT_TRUE(router.calls.empty());
}

TEST_F(Bridge, NullArgsBecomeAnEmptyObjectAndRepliesPassUnchanged) {
  BridgeReply ok = send(msg("get_bootstrap"));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.json, R"({"cmd":"get_bootstrap"})");
  // The router always sees an object here: absent arguments arrive as "{}".
  EXPECT_EQ(router.calls.back().second, "{}");

  BridgeReply appError = send(msg("update_game_details", R"({"appId":1})"));
  EXPECT_FALSE(appError.ok);
  // The router's own error stays a JSON object, unlike the bridge's refusals, which are plain
  // strings.
  EXPECT_EQ(appError.json, R"({"code":"NOT_FOUND","message":"未找到该游戏。"})");
}

TEST_F(Bridge, EventsReachTheSinkInOrderAndAThrowingHandlerStillAnswers) {
  send(msg("enrich_games", R"({"appIds":[1,2]})"));
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[0].second, R"({"done":1,"total":2})");
  EXPECT_EQ(sink.events[1].second, R"({"done":2,"total":2})");

  BridgeReply thrown = send(msg("clear_cache"));
  EXPECT_FALSE(thrown.ok);
  // The exception's text is carried to the page inside a plain string, and the callback is still
  // called.
  EXPECT_EQ(thrown.json, R"("command `clear_cache` failed: boom")");
}

TEST(WorkerPool, SlowCommandDoesNotHoldUpAQuickOne) {
  WorkerPool pool(4);
  std::promise<void> quickDone;
  std::promise<void> slowMayFinish;
  auto slowGate = slowMayFinish.get_future().share();
  std::promise<void> slowDone;
  // Posted first and held at the gate, so the quick task can finish only if another worker picks
  // it up.
  pool.post([&] {
    slowGate.wait();
    slowDone.set_value();
  });
  pool.post([&] { quickDone.set_value(); });
  // The quick one finishes in microseconds; the bound only ends a test whose quick
  // command waits for the slow one, which never finishes without the gate.
  constexpr auto kBound = std::chrono::seconds(60);
  EXPECT_EQ(quickDone.get_future().wait_for(kBound), std::future_status::ready);
  // The gate has to open before the wait on slowDone, which is set only after it.
  slowMayFinish.set_value();
  EXPECT_EQ(slowDone.get_future().wait_for(kBound), std::future_status::ready);
}

TEST(WorkerPool, ShutdownRunsWhatIsQueued) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(2);
    for (int i = 0; i < 50; ++i) {
      // Fifty tasks of at least 200 microseconds on two workers need at least 5 ms, so shutdown is
      // very likely to be called while work is still queued.
      pool.post([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++ran;
      });
    }
    pool.shutdown();
    // Read straight after shutdown with no further waiting, so shutdown itself must block until
    // the queue has been run.
    EXPECT_EQ(ran.load(), 50);
    EXPECT_EQ(pool.busy(), 0u);
  }
}

TEST(TestOptions, ParsesTheTestHooksAndRefusesOutsideAddresses) {
  auto ok = parse_test_options({"--automation", "--data-dir=/x/y",
                                "--steam-api-base=http://127.0.0.1:8123",
                                "--steam-store-base=http://localhost:9/store"});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->automation);
  EXPECT_EQ(ok->dataDir, "/x/y");
  EXPECT_EQ(ok->steamApiBase, "http://127.0.0.1:8123");
  EXPECT_EQ(ok->steamStorefrontBase, "http://localhost:9/store");
  EXPECT_FALSE(parse_test_options({}).value().automation);

  // Covers a public host, a host that merely starts with the loopback address, user-info placed
  // before the real host, a non-HTTP scheme, an empty value, an unknown option, and a value given
  // to a plain switch.
  for (const char* bad :
       {"--steam-api-base=https://api.steampowered.com",
        "--steam-api-base=http://127.0.0.1.evil.com",
        "--steam-store-base=http://user@127.0.0.1@evil.com", "--steam-api-base=file:///etc",
        "--data-dir=", "--unknown", "--automation=1"}) {
    EXPECT_FALSE(parse_test_options({bad})) << bad;
  }
  EXPECT_TRUE(is_loopback_url("http://[::1]:80/x"));
  EXPECT_FALSE(is_loopback_url("http://[::2]:80/x"));
  EXPECT_FALSE(is_loopback_url("http://localhost.example"));
}

}  // namespace
}  // namespace kelvora::shell
