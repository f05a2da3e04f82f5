// The headless runner as a separate process: its exit codes, its one JSON document on
// stdout, events and opener lines on stderr, and a whole session against a pretend Steam.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "steam_fixture.hpp"
#include "support/child_env.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace kelvora {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// What one finished process left behind. The exit code stays -1 when the process could not be
// started or was ended by a signal.
struct CmdRun {
  int exit = -1;
  std::string out;
  std::string err;
};

// Runs the real program and hands back its exit code and output. start() spawns a child whose
// three standard streams are files in the temporary folder, wait() reaps it and reads those files,
// and run() does both in turn. Runs under the same name share their output files, so processes
// that overlap need different names.
class KelvoraCmd : public ::testing::Test {
 protected:
  TempDir tmp;

  // Runs kelvora-cmd with `args`; `input` becomes its standard input. The user's own
  // config and data folders are replaced by temporary ones.
  CmdRun run(std::vector<std::string> args, const std::string& input = "") {
    return wait(start(std::move(args), input));
  }

  struct Started {
    pid_t pid = -1;
    std::string name;  // its output files: <name>.stdout, <name>.stderr
  };

  // Starts kelvora-cmd without waiting for it.
  Started start(std::vector<std::string> args, const std::string& input = "",
                const std::string& name = "run") {
    // Standard input comes from a file, not a pipe, so a large input needs nobody to feed it while
    // the child runs.
    write_file(tmp / "stdin", input);
    // envp holds pointers into these strings, so env has to stay alive and unchanged until the
    // spawn.
    std::vector<std::string> env = testing::child_env(tmp.path(), tmp / "xdg-data");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The program path goes in before the pointers are collected, since inserting can move the
    // strings. The null pointer added at the end marks where the list stops, as for envp.
    args.insert(args.begin(), KELVORA_CMD_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, (tmp / "stdin").c_str(), O_RDONLY, 0);
    const auto out = tmp / (name + ".stdout");
    const auto err = tmp / (name + ".stderr");
    // O_TRUNC lets a later run under the same name start with empty files, so no old output is
    // read as new.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Started started{-1, name};
    // posix_spawn returns the error number itself instead of setting errno. It takes argv[0] as a
    // path and does not search PATH.
    int rc = posix_spawn(&started.pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
      ADD_FAILURE() << "spawn failed: " << rc;
      // The pid is unspecified after a failed spawn; -1 tells wait() that there is no child to
      // wait for.
      started.pid = -1;
    }
    return started;
  }

  // Waits for a started kelvora-cmd; exit -1 when a signal ended it.
  CmdRun wait(const Started& started) {
    CmdRun r;
    if (started.pid < 0) return r;
    int status = 0;
    // Blocks until the child has ended, so the output files are complete when they are read below.
    waitpid(started.pid, &status, 0);
    // WEXITSTATUS means something only after a normal exit, hence the check first.
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(tmp / (started.name + ".stdout"));
    r.err = read_file(tmp / (started.name + ".stderr"));
    return r;
  }

  std::string data_dir() const { return (tmp / "data").string(); }

  // Options shared by a test's runs, followed by one run's command and arguments.
  static std::vector<std::string> joined(std::vector<std::string> base,
                                         const std::vector<std::string>& rest) {
    // base is a copy, so the caller's shared options stay as they were for the next run.
    base.insert(base.end(), rest.begin(), rest.end());
    return base;
  }
};

// Exit 0 is a command that succeeded and 1 a command that ran and failed, with code and message as
// JSON. Exit 2 is a request that was not accepted as given: a missing key, no command, or a server
// address that is not allowed. In each case stdout carries the answer.
TEST_F(KelvoraCmd, ThreeExitPaths) {
  CmdRun ok = run({"--data-dir", data_dir(), "--now", "1793704031", "get_bootstrap"});
  EXPECT_EQ(ok.exit, 0) << ok.err;
  EXPECT_TRUE(ok.out.starts_with(R"({"settings":{"steamId":"")")) << ok.out;
  EXPECT_TRUE(ok.out.ends_with("}\n"));
  EXPECT_EQ(ok.err, "");

  // The arguments are valid, but the new data directory holds no games, so the lookup itself
  // fails.
  CmdRun failed = run({"--data-dir", data_dir(), "update_game_details", R"({"appId":620})"});
  EXPECT_EQ(failed.exit, 1);
  EXPECT_EQ(failed.out, "{\"code\":\"NOT_FOUND\",\"message\":\"未找到该游戏。\"}\n");

  CmdRun rejected = run({"--data-dir", data_dir(), "save_settings"});
  EXPECT_EQ(rejected.exit, 2);
  EXPECT_EQ(rejected.out, "\"command save_settings missing required key input\"\n");

  CmdRun usage = run({"--data-dir", data_dir()});
  EXPECT_EQ(usage.exit, 2);
  EXPECT_TRUE(usage.out.starts_with("\"usage: kelvora-cmd")) << usage.out;

  // No data directory is given here; the replaced environment set up by start() keeps the run away
  // from the user's own folders.
  CmdRun foreign = run({"--steam-api-base", "https://example.com", "get_bootstrap"});
  EXPECT_EQ(foreign.exit, 2);
  EXPECT_NE(foreign.out.find("127.0.0.1"), std::string::npos) << foreign.out;

  // Nothing was saved by any of these.
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/kelvora-data.json"));
}

TEST_F(KelvoraCmd, ArgumentsFromStandardInput) {
  // A CSV too large for one command-line argument travels through stdin.
  std::string csv(3 * 1024 * 1024, 'x');
  const std::string path = (tmp / "out/big.csv").string();
  // The lone dash makes the program read its arguments from stdin. The 3 MiB of contents would not
  // fit in one argument, which Linux caps at 128 KiB. The path goes into the JSON unescaped, so it
  // must not contain quotes or backslashes.
  CmdRun r = run({"--data-dir", data_dir(), "export_csv", "-"},
                 R"({"path":")" + path + R"(","contents":")" + csv + R"("})");
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "\"" + path + "\"\n");
  EXPECT_EQ(std::filesystem::file_size(path), csv.size());
}

TEST_F(KelvoraCmd, NoLaunchPrintsWhatWouldOpen) {
  // The address that would open goes to stderr, so stdout still holds just the command's own
  // result, null. Spaces in the game name become plus signs in the query.
  CmdRun r = run({"--data-dir", data_dir(), "--no-launch", "open_external",
                  R"({"kind":"tieba","gameName":"Left 4 Dead 2"})"});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, "null\n");
  EXPECT_EQ(r.err,
            "{\"open\":\"https://tieba.baidu.com/f/search/res?ie=utf-8&qw=Left+4+Dead+2\"}\n");

  CmdRun folder = run({"--data-dir", data_dir(), "--no-launch", "open_data_folder"});
  EXPECT_EQ(folder.exit, 0);
  EXPECT_EQ(folder.err, "{\"open\":\"" + data_dir() + "\"}\n");
}

TEST_F(KelvoraCmd, LoadDemoIsDeterministicAndWritesNothing) {
  CmdRun a = run({"--data-dir", data_dir(), "--now", "1793704031", "load_demo"});
  // The same --now must give the same bytes, so the demo data can depend on neither the real time
  // nor an unseeded random source.
  CmdRun b = run({"--data-dir", data_dir(), "--now", "1793704031", "load_demo"});
  ASSERT_EQ(a.exit, 0) << a.out;
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out.find(R"("demoMode":true)"), std::string::npos);
  EXPECT_NE(a.out.find(R"("dataPath":"本地演示数据（未写入磁盘）")"), std::string::npos);
  EXPECT_NE(a.out.find(R"("generatedAt":1793704031)"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/kelvora-data.json"));

  // One second later the output has to differ, which shows that --now really reaches the demo
  // data.
  CmdRun later = run({"--data-dir", data_dir(), "--now", "1793704032", "load_demo"});
  ASSERT_EQ(later.exit, 0);
  EXPECT_NE(later.out, a.out);
  EXPECT_NE(later.out.find(R"("generatedAt":1793704032)"), std::string::npos);
}

// Two processes on one data directory would each write their own copy of the store back
// over the other's changes. The second is refused before it reads anything; a holder
// that is killed leaves nothing behind.
TEST_F(KelvoraCmd, OneProcessPerDataDirectory) {
  testserver::FixtureConfig config;
  config.apiKey = "0123456789abcdef0123456789abcdef";
  config.player = testserver::FixturePlayer{"76561198000000001", "Tester", "", ""};
  config.games = {{620, "Portal 2", 600, 30, 1793000000}};
  config.delay = std::chrono::seconds(60);  // each answer: the sync holds the directory
  testserver::SteamTestServer steam(config);
  const std::vector<std::string> base = {"--data-dir", data_dir(),         "--now",
                                         "1793704031", "--steam-api-base", steam.base_url()};
  auto with = [&](std::vector<std::string> rest) { return joined(base, rest); };
  CmdRun saved = run(with(
      {"save_settings",
       R"({"input":{"steamId":"76561198000000001","apiKey":"0123456789abcdef0123456789abcdef","theme":"dark","valueThreshold":2,"proxyUrl":"","autoEnrich":false}})"}));
  ASSERT_EQ(saved.exit, 0) << saved.out;
  // The exact bytes of the file, compared again after the refused commands and after the kill.
  const std::string before = read_file(tmp / "data/kelvora-data.json");

  // A name of its own keeps the holder's output files apart from those of the runs below, which
  // start while it is still alive.
  Started holder = start(with({"sync_library"}), "", "holder");
  // The holder has the directory once its first request reaches the server.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Any request ends this loop, so it relies on the save_settings run above having sent none. The
  // deadline keeps a sync that never asks from hanging the test.
  while (steam.http().requests().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(steam.http().requests().empty()) << "the sync never asked Steam";

  const std::string inUse =
      "{\"code\":\"IO_ERROR\",\"message\":\"本地数据读写失败：数据目录正被另一个 Kelvora "
      "使用。\"}\n";
  // One command that only reads and one that would empty the store: both are refused, so reading
  // gets no exception.
  for (const char* command : {"get_bootstrap", "clear_cache"}) {
    CmdRun second = run(with({command}));
    EXPECT_EQ(second.exit, 1) << command;
    EXPECT_EQ(second.out, inUse) << command;
  }
  EXPECT_EQ(read_file(tmp / "data/kelvora-data.json"), before);

  // SIGKILL: no stale lock, and the data file as it was.
  ASSERT_EQ(::kill(holder.pid, SIGKILL), 0);
  // Reaping the holder before the next run makes sure that it has really ended and its hold on the
  // directory is gone. The -1 confirms that the signal ended it, not a normal exit.
  EXPECT_EQ(wait(holder).exit, -1);
  CmdRun after = run(with({"get_bootstrap"}));
  EXPECT_EQ(after.exit, 0) << after.out;
  EXPECT_EQ(read_file(tmp / "data/kelvora-data.json"), before);
}

// The steps build on each other through the data file, since each run is a new process: the
// settings supply the account and key, the sync stores the games, the enrichment adds details to
// one of them, and clearing removes what was fetched.
TEST_F(KelvoraCmd, SessionAgainstAPretendSteam) {
  testserver::FixtureConfig config;
  config.apiKey = "0123456789abcdef0123456789abcdef";
  config.player = testserver::FixturePlayer{"76561198000000001", "Tester", "", ""};
  config.games = {{620, "Portal 2", 600, 30, 1793000000}, {570, "Dota 2", 0, std::nullopt, 0}};
  testserver::FixtureDetails portal;
  portal.genres = {"Action", "Adventure"};
  portal.shortDescription = "Puzzles with portals.";
  portal.price = testserver::FixturePrice{3700, 3700, 0, "CNY"};
  config.details[620] = portal;
  testserver::SteamTestServer steam(config);
  const std::vector<std::string> base = {"--data-dir",   data_dir(),         "--now",
                                         "1793704031",   "--steam-api-base", steam.base_url(),
                                         "--store-base", steam.base_url()};
  auto with = [&](std::vector<std::string> rest) { return joined(base, rest); };

  CmdRun saved = run(with(
      {"save_settings",
       R"({"input":{"steamId":"76561198000000001","apiKey":"0123456789abcdef0123456789abcdef","theme":"system","valueThreshold":2,"proxyUrl":"","autoEnrich":true}})"}));
  ASSERT_EQ(saved.exit, 0) << saved.out;
  // The key must not appear as plain text in the data file.
  EXPECT_EQ(read_file(tmp / "data/kelvora-data.json").find("0123456789abcdef0123456789abcdef"),
            std::string::npos);

  // With a null apiKey the command has to fall back on the saved key, so this also shows that a
  // later process can read it back.
  CmdRun test = run(with({"test_connection", R"({"steamId":"76561198000000001","apiKey":null})"}));
  ASSERT_EQ(test.exit, 0) << test.out;
  EXPECT_NE(test.out.find(R"("personaName":"Tester")"), std::string::npos) << test.out;

  CmdRun sync = run(with({"sync_library"}));
  ASSERT_EQ(sync.exit, 0) << sync.out;
  EXPECT_NE(sync.out.find(R"("name":"Portal 2")"), std::string::npos);
  // --now is the clock of everything the command writes.
  EXPECT_NE(sync.out.find(R"("lastSyncAt":1793704031)"), std::string::npos) << sync.out;

  CmdRun enrich = run(with({"enrich_games", R"({"appIds":[620]})"}));
  ASSERT_EQ(enrich.exit, 0) << enrich.out << enrich.err;
  EXPECT_TRUE(enrich.err.starts_with(
      R"({"event":"enrich-progress","payload":{"done":1,"total":1,"appId":620)"))
      << enrich.err;
  // One requested game gives one progress event on one line, and nothing else may be written to
  // stderr.
  EXPECT_EQ(std::count(enrich.err.begin(), enrich.err.end(), '\n'), 1);
  const std::string file = read_file(tmp / "data/kelvora-data.json");
  EXPECT_NE(file.find("Puzzles with portals."), std::string::npos);
  // The data file has a space after the colon, unlike the compact JSON on stdout, so the two need
  // different search texts.
  EXPECT_NE(file.find(R"("fetchedAt": 1793704031)"), std::string::npos);

  CmdRun cleared = run(with({"clear_cache"}));
  ASSERT_EQ(cleared.exit, 0);
  EXPECT_NE(cleared.out.find(R"("games":[])"), std::string::npos);
  // Clearing drops the games but keeps the settings, so the key is still there.
  EXPECT_NE(cleared.out.find(R"("hasApiKey":true)"), std::string::npos);
}

}  // namespace
}  // namespace kelvora
