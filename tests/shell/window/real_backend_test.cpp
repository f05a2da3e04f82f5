// The real window with the real page and the real back end on a fresh data directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness.hpp"
#include "shell/backend.hpp"
#include "shell/core/app_config.hpp"
#include "shell/core/assets.hpp"
#include "shell/gtk/window.hpp"

namespace kelvora::shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Passes calls through and notes when the page's first get_bootstrap was answered.
// Like the program, the router is attached once start-up has built it.
struct TimingHandler final : CommandHandler {
  BridgeReply call(std::string_view cmd, std::string_view args, EventSink& events) override {
    BridgeReply reply = inner->call(cmd, args, events);
    if (cmd == "get_bootstrap" && bootstrapAt.load() == 0) {
      bootstrapAt = Clock::now().time_since_epoch().count();
    }
    return reply;
  }
  CommandHandler* inner = nullptr;
  std::atomic<Clock::rep> bootstrapAt{0};
};

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

TEST(RealBackEnd, StartsOnAFreshDataDirectoryAndBootstrapsThroughTheBridge) {
  fs::path root = fs::temp_directory_path() / ("kelvora-window-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::path dataDir = root / "data";
  // A timing run may start from a prepared data file instead of nothing.
  const char* seed = std::getenv("KELVORA_STARTUP_DATA");
  if (seed && *seed) {
    fs::create_directories(dataDir);
    fs::copy_file(seed, dataDir / "kelvora-data.json");
  }

  auto t0 = Clock::now();
  double wall0 =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // The same order as the program: start loading the page, run start-up, show.
  TimingHandler handler;
  ShellOptions options;
  options.assets = frontend_files();
  options.startUrl = std::string(kEntryUrl);
  Shell shell(options, handler);
  int loads = 0;
  g_signal_connect(shell.web_view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                     if (e == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(p);
                   }),
                   &loads);
  shell.load();
  TestOptions test;
  test.dataDir = dataDir.string();
  auto backEnd = start_back_end(test);
  ASSERT_TRUE(backEnd) << backEnd.error();
  auto tBackEnd = Clock::now();
  handler.inner = &(*backEnd)->handler();
  ASSERT_EQ(install_window_icon(shell), std::nullopt);
  shell.present();
  // The timings below are reported, not judged: on a shared machine, in a sanitizer build
  // too, they say little about the program, and the waits only end the test when a step
  // never happens at all.
  ASSERT_TRUE(testing::pump_until([&] { return loads > 0; }, 60)) << "page did not load";

  // First paint as the page itself records it.
  std::string paint =
      testing::run_js(shell.web_view(),
                      "const until = performance.now() + 30000;"
                      "while (performance.now() < until) {"
                      "  const p = performance.getEntriesByName('first-contentful-paint')[0] || "
                      "performance.getEntriesByName('first-paint')[0];"
                      "  if (p) return String(performance.timeOrigin + p.startTime);"
                      "  await new Promise(ok => setTimeout(ok, 10)); }"
                      "return 'none';",
                      60);
  ASSERT_TRUE(testing::pump_until([&] { return handler.bootstrapAt.load() != 0; }, 60))
      << "the page never asked for get_bootstrap";
  Clock::time_point tBootstrap{Clock::duration(handler.bootstrapAt.load())};

  std::string state = testing::run_js(
      shell.web_view(),
      "const b = JSON.parse(await window.webkit.messageHandlers.kelvora.postMessage({cmd: "
      "'get_bootstrap', args: null}));"
      "return [Array.isArray(b.games), b.games.length > 0, b.appVersion, b.demoMode].join(' ');",
      60);
  if (seed && *seed) {
    EXPECT_EQ(state, "true true 1.0.0 false");
  } else {
    EXPECT_EQ(state, "true false 1.0.0 false");
    // A fresh start creates the directory and writes nothing into it.
    EXPECT_TRUE(fs::is_directory(dataDir));
    EXPECT_FALSE(fs::exists(dataDir / "kelvora-data.json"));
  }

  // Keep a picture of the first screen once the page has drawn into its root.
  testing::run_js(
      shell.web_view(),
      "const until = performance.now() + 30000;"
      "while (!document.getElementById('root')?.children.length && performance.now() < until)"
      "  await new Promise(ok => setTimeout(ok, 10));"
      "return '';",
      60);
  testing::pump_for(0.8);
  fs::path picture = testing::artifact_dir() /
                     (seed && *seed ? "shell-first-screen-library.png" : "shell-first-screen.png");
  EXPECT_TRUE(testing::save_snapshot(shell.web_view(), picture));

  ASSERT_TRUE(!paint.empty() && paint.find_first_not_of("0123456789.") == std::string::npos)
      << "the page never reported a paint: " << paint;
  double paintMs = std::stod(paint) - wall0;
  char line[256];
  std::snprintf(line, sizeof line,
                "%s: back end %.0f ms, first paint %.0f ms, get_bootstrap answered %.0f ms\n",
                seed && *seed ? seed : "fresh data directory", ms_between(t0, tBackEnd), paintMs,
                ms_between(t0, tBootstrap));
  std::printf("%s", line);
  std::ofstream(testing::artifact_dir() / "startup-timing.txt", std::ios::app) << line;
  fs::remove_all(root);
}

}  // namespace
}  // namespace kelvora::shell
