// kelvora-cmd.exe under Wine: the same commands, JSON and exit codes as the Linux build,
// over WinHTTP to the loopback test server, with the data file in Windows paths.
//
// KELVORA_WINDOWS_BUILD names the Windows build folder (its bin/kelvora-cmd.exe and its
// Wine prefix); the Linux kelvora-cmd of this build is the reference.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>

#include "steam_fixture.hpp"
#include "support.hpp"

namespace kelvora::testing {
namespace {

using namespace std::chrono_literals;
using testserver::FixtureConfig;
using testserver::FixtureDetails;
using testserver::FixtureGame;
using testserver::FixturePlayer;
using testserver::FixturePrice;
using testserver::FixtureRateLimit;
using testserver::SteamTestServer;

// The tests share one account, one key and one clock. The fixtures expect the same key that
// settings_input() saves, and kNow goes in through --now so that both builds work from the same
// time and their output can be compared.
constexpr const char* kSteamId = "76561198000000001";
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr std::int64_t kNow = 1'750'000'000;

// Gives an empty path when the variable is unset; SetUp() fails the test on that before a program
// path is built from it.
std::filesystem::path windows_build() {
  const char* dir = std::getenv("KELVORA_WINDOWS_BUILD");
  return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// A Linux path as the Windows program reaches it: Wine's drive Z: is the root folder.
std::string win_path(const std::filesystem::path& p) {
  // For example, "/tmp/a b/data" becomes "Z:\tmp\a b\data". The path must be absolute, because the
  // drive letter is simply put in front of it.
  std::string s = "Z:" + p.string();
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// The text of the first "dataPath" string in a JSON document, unescaped; and the document
// with that value emptied.
std::string data_path_of(const std::string& json) {
  const std::string key = R"("dataPath":")";
  const auto at = json.find(key);
  if (at == std::string::npos) return {};
  std::string value;
  for (std::size_t i = at + key.size(); i < json.size() && json[i] != '"'; ++i) {
    if (json[i] == '\\' && i + 1 < json.size()) ++i;
    value += json[i];
  }
  return value;
}
std::string without_data_path(std::string json) {
  const std::string key = R"("dataPath":")";
  const auto at = json.find(key);
  if (at == std::string::npos) return json;
  // An escape counts as two characters, so an escaped quote inside the path does not end the value
  // early. The key and both quotes stay, which means a build that left the member out would still
  // differ in a comparison.
  std::size_t end = at + key.size();
  while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
  json.erase(at + key.size(), end - at - key.size());
  return json;
}

// The text of `key`'s string value in a JSON document (written compact or indented), and
// the document with every such value emptied.
std::pair<std::size_t, std::size_t> value_span(const std::string& json, const std::string& key,
                                               std::size_t from = 0) {
  // The compact spelling is looked for first and the indented one only if the compact one is not
  // found after `from`. The value is taken to end at the next quote, with no regard to escapes, so
  // this suits only values that hold no escaped quote.
  for (const std::string quoted : {"\"" + key + "\":\"", "\"" + key + "\": \""}) {
    const auto at = json.find(quoted, from);
    if (at != std::string::npos) {
      const auto begin = at + quoted.size();
      return {begin, json.find('"', begin)};
    }
  }
  return {std::string::npos, std::string::npos};
}
std::string string_value(const std::string& json, const std::string& key) {
  const auto [begin, end] = value_span(json, key);
  return begin == std::string::npos ? std::string() : json.substr(begin, end - begin);
}
std::string without_string(std::string json, const std::string& key) {
  for (std::size_t from = 0;;) {
    const auto [begin, end] = value_span(json, key, from);
    if (begin == std::string::npos) return json;
    json.erase(begin, end - begin);
    // The search goes on from the emptied value's closing quote, so each round finds a later
    // occurrence and the loop ends when none is left.
    from = begin;
  }
}
// The document with every number under `key` emptied.
std::string without_number(std::string json, const std::string& key) {
  const std::string quoted = "\"" + key + "\":";
  // Only the run of digits is removed: "durationMs": 125, becomes "durationMs": , with its space
  // and comma kept. A sign, a fraction or a string value is left in place and still counts in a
  // comparison.
  for (auto at = json.find(quoted); at != std::string::npos; at = json.find(quoted, at + 1)) {
    auto begin = at + quoted.size();
    while (begin < json.size() && json[begin] == ' ') ++begin;
    auto end = begin;
    while (end < json.size() && (std::isdigit(static_cast<unsigned char>(json[end])) != 0)) ++end;
    json.erase(begin, end - begin);
  }
  return json;
}

// What one finished run left behind. `seconds` is wall time from before the spawn until the exit,
// so on the Windows side it includes Wine's own start.
struct CmdRun {
  int exit = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};

// A process ended by a signal gives -1, which cannot be mistaken for a real exit code, as those
// lie between 0 and 255.
int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One home folder per program run side, so the two builds never share a file.
class Side {
 public:
  // The prefix matters only to the Windows side, where spawn() passes it on as WINEPREFIX.
  Side(bool windows, std::string prefix) : windows_(windows), prefix_(std::move(prefix)) {}

  std::filesystem::path data_dir() const { return home_ / "data"; }
  std::string data_file_text() const { return read_file(data_dir() / "kelvora-data.json"); }

  // `dataDir` has three cases: left out, the program gets this side's own data folder; an empty
  // string, it gets no --data-dir at all and picks its default folder; any other text is passed on
  // unchanged, so a Windows path must already be in Windows form.
  pid_t spawn(std::vector<std::string> args, std::optional<std::string> dataDir = {},
              std::vector<std::string> extraEnv = {}) {
    std::vector<std::string> all;
    if (windows_) {
      all = {KELVORA_WINE_RUN, (windows_build() / "bin" / "kelvora-cmd.exe").string()};
      extraEnv.push_back("WINEPREFIX=" + prefix_);
    } else {
      all = {KELVORA_CMD_PATH};
    }
    if (!dataDir) dataDir = windows_ ? win_path(data_dir()) : data_dir().string();
    // The option has to come before `args`: kelvora-cmd stops looking for options at the first
    // positional argument, so a --data-dir after the command would be taken as one more
    // positional.
    if (!dataDir->empty()) {
      all.push_back("--data-dir");
      all.push_back(*dataDir);
    }
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = spawn_as_user(home_.path(), std::move(all), extraEnv);
    EXPECT_GE(pid, 0);
    return pid;
  }

  // Blocks until the program ends, and only then reads the `out` and `err` files in the home
  // folder, so both are complete. A test that must act during a run calls spawn() and wait_exit()
  // itself.
  CmdRun run(std::vector<std::string> args, std::optional<std::string> dataDir = {},
             std::vector<std::string> extraEnv = {}) {
    const auto start = std::chrono::steady_clock::now();
    CmdRun r;
    r.exit = wait_exit(spawn(std::move(args), std::move(dataDir), std::move(extraEnv)));
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.out = read_file(home_ / "out");
    r.err = read_file(home_ / "err");
    return r;
  }

  // Waits until the running command has written `n` event lines.
  bool wait_for_events(std::size_t n) {
    // The limit is generous because a start under Wine can be slow; a run that writes too few
    // events gives false instead of blocking the test for good.
    const auto until = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < until) {
      const std::string err = read_file(home_ / "err");
      // kelvora-cmd ends each event with a newline, so counting newlines leaves out a line that is
      // still being written.
      if (static_cast<std::size_t>(std::count(err.begin(), err.end(), '\n')) >= n) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  const TempDir& home() const { return home_; }

 private:
  bool windows_;
  std::string prefix_;
  TempDir home_;
};

// Both base addresses point at the one test server, and all options are placed ahead of the
// command and its JSON, as kelvora-cmd's parser requires.
std::vector<std::string> steam_args(const SteamTestServer& steam, std::vector<std::string> more) {
  std::vector<std::string> all = {"--now",          std::to_string(kNow), "--steam-api-base",
                                  steam.base_url(), "--store-base",       steam.base_url()};
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// The proxy is pasted into the JSON without escaping, so it must not contain quotes or
// backslashes. The default empty string saves settings with an empty proxyUrl.
std::string settings_input(const std::string& proxy = "") {
  return std::string(R"({"input":{"steamId":")") + kSteamId + R"(","apiKey":")" + kKey +
         R"(","theme":"system","valueThreshold":2,"proxyUrl":")" + proxy +
         R"(","autoEnrich":true}})";
}

// Three games that take different paths: 10 has full store data and a price, 20 has none, and 30
// is free and has only a genre. The times are counted back from kNow, one day and forty days, so
// they stay fixed relative to the clock the programs are given.
FixtureConfig small_library() {
  FixtureConfig c;
  c.apiKey = kKey;
  c.player =
      FixturePlayer{kSteamId, "玩家甲", "https://a/m.jpg", "https://steamcommunity.com/id/a/"};
  c.games = {{10, "Alpha", 100, 20, kNow - 86'400},
             {20, "Beta", 0, std::nullopt, 0},
             {30, "Gamma", 50, std::nullopt, kNow - 40 * 86'400}};
  FixtureDetails alpha;
  alpha.name = "阿尔法";
  alpha.genres = {"动作", "冒险"};
  alpha.categories = {"单人"};
  alpha.shortDescription = "第一款。";
  alpha.releaseDate = "2020 年 1 月 1 日";
  alpha.developers = {"Dev A"};
  alpha.publishers = {"Pub A"};
  // The three numbers agree with each other: 4800 is 9600 less 50 percent.
  alpha.price = FixturePrice{4800, 9600, 50, "CNY"};
  FixtureDetails gamma;
  gamma.genres = {"策略"};
  gamma.isFree = true;
  c.details[10] = alpha;
  c.details[30] = gamma;  // 20 has no store data in this region
  return c;
}

// Every text field, both lists of makers and the price are filled in; only the name depends on the
// id.
FixtureDetails complete_details(std::uint32_t id) {
  FixtureDetails d;
  d.name = "游戏" + std::to_string(id);
  d.genres = {"动作"};
  d.categories = {"单人"};
  d.shortDescription = "简介";
  d.releaseDate = "2020 年 1 月 1 日";
  d.developers = {"Dev"};
  d.publishers = {"Pub"};
  d.price = FixturePrice{1000, 2000, 50, "CNY"};
  return d;
}

// Ids run from 1 to `games`, and each game gets its store details in the same pass, so tests can
// compare the number of details served with the size of the library.
FixtureConfig library_of(std::uint32_t games) {
  FixtureConfig c;
  c.apiKey = kKey;
  for (std::uint32_t id = 1; id <= games; ++id) {
    c.details[id] = complete_details(id);
    c.games.push_back({id, "游戏" + std::to_string(id), 30, std::nullopt, kNow - 86'400});
  }
  return c;
}

// An unset build folder or a missing program fails each test here rather than skipping it, so a
// wrong setup cannot pass for a clean run.
class WindowsCmd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(windows_build().empty())
        << "KELVORA_WINDOWS_BUILD must name the Windows build folder";
    ASSERT_TRUE(std::filesystem::exists(windows_build() / "bin" / "kelvora-cmd.exe"));
    prefix_ = (windows_build() / "wineprefix").string();
  }

  // Each call makes a Side with a temporary home of its own, so nothing saved in one test reaches
  // the next. The Windows sides do share the build folder's Wine prefix.
  Side linux_side() { return Side(false, ""); }
  Side windows_side() { return Side(true, prefix_); }

  std::string prefix_;
};

// Both commands run on the same pair of sides, so get_bootstrap meets whatever data load_demo left
// there. The fixed --now keeps the clock from causing differences.
TEST_F(WindowsCmd, DemoAndBootstrapAnswerAsOnLinuxByteForByte) {
  Side lin = linux_side();
  Side win = windows_side();
  const std::vector<std::string> at = {"--now", std::to_string(kNow)};
  for (const char* command : {"load_demo", "get_bootstrap"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = at;
    args.push_back(command);
    const CmdRun l = lin.run(args);
    const CmdRun w = win.run(args);
    ASSERT_EQ(l.exit, 0) << l.out;
    ASSERT_EQ(w.exit, 0) << w.out << w.err;
    EXPECT_EQ(without_data_path(w.out), without_data_path(l.out));
    // Only the bootstrap answer is allowed to differ in its path, and that path must be the
    // Windows form of the side's own data file. The load_demo answer has to match in full, with
    // nothing cut out.
    if (std::string_view(command) == "get_bootstrap") {
      EXPECT_EQ(data_path_of(w.out), win_path(win.data_dir() / "kelvora-data.json"));
    } else {
      EXPECT_EQ(w.out, l.out);
    }
  }
}

// The steps build on each other through the data folder: the saved id and key serve the sync, and
// the sync's games serve the enrichment. The exit codes are compared before the texts, and the
// saved files once at the end.
TEST_F(WindowsCmd, SyncAndEnrichmentGiveTheLinuxResultsAndDataFile) {
  const std::vector<std::vector<std::string>> steps = {
      {"save_settings", settings_input()},
      {"sync_library"},
      {"enrich_games", R"({"appIds":[10,20,30]})"},
      {"get_bootstrap"},
  };
  // Each build against a server of its own, step by step.
  SteamTestServer steamL(small_library());
  SteamTestServer steamW(small_library());
  Side lin = linux_side();
  Side win = windows_side();
  for (const auto& step : steps) {
    SCOPED_TRACE(step[0]);
    const CmdRun l = lin.run(steam_args(steamL, step));
    const CmdRun w = win.run(steam_args(steamW, step));
    ASSERT_EQ(w.exit, l.exit) << w.out << w.err;
    // The protected key is longer on Windows, so the data file's size differs; the time a
    // request took is the machine's.
    auto same = [](const std::string& json) {
      return without_number(without_number(without_data_path(json), "dataBytes"), "durationMs");
    };
    // The results go to stdout and the events to stderr, so the two streams are compared
    // separately with the same fields blanked.
    EXPECT_EQ(same(w.out), same(l.out));
    EXPECT_EQ(same(w.err), same(l.err)) << "the progress events";
    std::printf("[ timing ] %-14s linux %.2f s, windows (wine) %.2f s\n", step[0].c_str(),
                l.seconds, w.seconds);
  }
  const std::string fileL = lin.data_file_text();
  const std::string fileW = win.data_file_text();
  auto sameFile = [](const std::string& file) {
    // The stored key is cut out of both files because each platform protects it differently; it is
    // checked on its own below. Everything else, apart from durations, must be the same text.
    return without_number(without_string(file, "apiKey"), "durationMs");
  };
  EXPECT_EQ(sameFile(fileW), sameFile(fileL));
  const std::string keyW = string_value(fileW, "apiKey");
  EXPECT_FALSE(keyW.empty());
  EXPECT_EQ(keyW.find(kKey), std::string::npos) << "never in clear";
  EXPECT_FALSE(keyW.starts_with("kv1:")) << "Windows protects the key its own way";
  EXPECT_NE(fileW.find("阿尔法"), std::string::npos);
}

// The three runs share one data folder, so enrich_library finds the settings and games the first
// two saved. Only the "details" requests are limited.
TEST_F(WindowsCmd, RateLimitedStoreIsWaitedOutAndEveryGameCompletes) {
  FixtureConfig c = library_of(8);
  c.rateLimit = FixtureRateLimit{"details", 3, 4.0, true};
  SteamTestServer steam(c);
  Side win = windows_side();
  ASSERT_EQ(win.run(steam_args(steam, {"save_settings", settings_input()})).exit, 0);
  ASSERT_EQ(win.run(steam_args(steam, {"sync_library"})).exit, 0);
  const CmdRun r = win.run(steam_args(steam, {"enrich_library", "{}"}));
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(R"("failed":0)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("remaining":0)"), std::string::npos) << r.out;
  // Without this check the test would also pass if the limit had never been reached and no waiting
  // had taken place.
  EXPECT_GE(steam.fixture().rate_limited(), 1u) << "the store's limit was reached";
  const auto served = steam.fixture().served_details();
  // Counts distinct ids, since a game may be served more than once when a request is repeated; all
  // eight must appear.
  EXPECT_EQ(std::set<std::uint32_t>(served.begin(), served.end()).size(), 8u);
}

// Without tinyproxy the test is skipped. Both runs talk to the same server, whose request log is
// then searched for the mark the proxy leaves in the Via header.
TEST_F(WindowsCmd, ProxySettingCarriesEveryRequest) {
  if (::access(kTinyproxy, X_OK) != 0) GTEST_SKIP() << "tinyproxy is not installed";
  Tinyproxy proxy;
  ASSERT_TRUE(proxy.running());
  SteamTestServer steam(small_library());
  Side win = windows_side();
  // Wine's WinHTTP garbles the request line when the proxy's host name equals the
  // target's, so the proxy goes by "localhost" and the server by 127.0.0.1.
  const std::string proxyUrl = "http://localhost:" + std::to_string(proxy.port());
  ASSERT_EQ(win.run(steam_args(steam, {"save_settings", settings_input(proxyUrl)})).exit, 0);
  const CmdRun r = win.run(steam_args(steam, {"sync_library"}));
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  const auto requests = steam.http().requests();
  // An empty log would let the loop below pass without having checked a single request.
  ASSERT_FALSE(requests.empty());
  for (const auto& req : requests) {
    // The test server stores header names in lower case and compares them exactly, so the name
    // must be written "via" here.
    EXPECT_NE(req.header("via").find(kViaName), std::string::npos) << req.path;
  }
}

// The delay on the server's replies keeps the enrichment of twelve games going long enough for the
// signal to arrive in the middle of it.
TEST_F(WindowsCmd, CtrlCCancelsTheRunAndStillPrintsTheResult) {
  FixtureConfig c = library_of(12);
  c.delay = 300ms;
  SteamTestServer steam(c);
  Side win = windows_side();
  ASSERT_EQ(win.run(steam_args(steam, {"save_settings", settings_input()})).exit, 0);
  ASSERT_EQ(win.run(steam_args(steam, {"sync_library"})).exit, 0);
  const pid_t pid = win.spawn(steam_args(steam, {"enrich_library", "{}"}));
  // Two event lines show that the enrichment is under way, so the signal tests cancelling a run in
  // progress and not a stop during start-up.
  ASSERT_TRUE(win.wait_for_events(2));
  const auto sent = std::chrono::steady_clock::now();
  // Wine turns SIGINT into the console's Ctrl+C event.
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  // A cancelled run still counts as a successful command, so the code is 0; a process killed by
  // the signal would give -1 from wait_exit().
  EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
  const std::string out = read_file(win.home() / "out");
  EXPECT_NE(out.find(R"("cancelled":true)"), std::string::npos) << out.substr(0, 300);
  // Fewer than twelve details served shows that the run really stopped early and did not just
  // report a cancel at its end.
  EXPECT_LT(steam.fixture().served_details().size(), 12u);
}

TEST_F(WindowsCmd, ChinesePathsAndAChineseUserName) {
  // A Chinese folder given on the command line (Wine hands argv over in code page 1252).
  Side win = windows_side();
  const auto chinese = win.home().path() / "数据 目录" / "玩家";
  const CmdRun saved = win.run({"--now", std::to_string(kNow), "save_settings",
                                R"({"input":{"steamId":"","apiKey":"","theme":"dark",)"
                                R"("valueThreshold":2,"proxyUrl":"","autoEnrich":false}})"},
                               win_path(chinese));
  ASSERT_EQ(saved.exit, 0) << saved.out << saved.err;
  // The file is looked up through the Linux path, so this fails if the program garbled the name
  // and wrote to some other folder.
  EXPECT_TRUE(std::filesystem::exists(chinese / "kelvora-data.json"));
  const CmdRun boot = win.run({"--now", std::to_string(kNow), "get_bootstrap"}, win_path(chinese));
  ASSERT_EQ(boot.exit, 0) << boot.out;
  EXPECT_EQ(data_path_of(boot.out), win_path(chinese / "kelvora-data.json"));

  // No --data-dir: the roaming AppData folder of a Windows user with a Chinese name, in a
  // Wine prefix of that user's own.
  TempDir prefix;
  const std::vector<std::string> env = {"USER=玩家乙"};
  // The prefix is new and empty, so Wine sets it up during the first run with the user name from
  // `env`; both runs need the same `env` to end up in the same user folder.
  Side user(true, prefix.path().string());
  const CmdRun first = user.run({"--now", std::to_string(kNow), "save_settings",
                                 R"({"input":{"steamId":"","apiKey":"","theme":"light",)"
                                 R"("valueThreshold":2,"proxyUrl":"","autoEnrich":false}})"},
                                "", env);
  const CmdRun again = user.run({"--now", std::to_string(kNow), "get_bootstrap"}, "", env);
  // Wine's server for this prefix is stopped before the temporary folder is removed. It comes
  // ahead of the exit code checks because a failed ASSERT returns at once and would skip it.
  const std::string stop = "WINEPREFIX=" + prefix.path().string() + " wineserver -k";
  EXPECT_EQ(std::system(stop.c_str()), 0);
  ASSERT_EQ(first.exit, 0) << first.out << first.err;
  ASSERT_EQ(again.exit, 0) << again.out;
  // The path is checked from both ends: as the program reports it, and below as the real file
  // inside the prefix's drive_c folder.
  EXPECT_EQ(data_path_of(again.out),
            "C:\\users\\玩家乙\\AppData\\Roaming\\com.kelvora.assistant\\kelvora-data.json");
  EXPECT_TRUE(std::filesystem::exists(prefix.path() / "drive_c/users/玩家乙/AppData/Roaming" /
                                      "com.kelvora.assistant/kelvora-data.json"));
}

}  // namespace
}  // namespace kelvora::testing
