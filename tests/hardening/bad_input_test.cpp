// Hostile arguments through the router and through the headless runner: each gets its
// clear answer, and neither the store nor the data file changes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "commands/fixture.hpp"
#include "commands/openers.hpp"
#include "commands/url.hpp"
#include "support/child_env.hpp"

extern char** environ;

namespace kelvora::testing {
namespace {

// Reads in binary so the comparison is byte for byte. A file that cannot be opened yields an empty
// string, not an error.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One hostile call, shared by the in-process test and the runner test so that both expect the same
// answers.
struct Case {
  std::string label;
  std::string command;
  std::string args;
  // Rejected by the router: the text starts with this. Otherwise the AppError's message.
  bool rejected;
  // For a rejected call this is only a prefix, which leaves out any detail after the colon; for a
  // failed call it is the whole message.
  std::string expect;
};

// Each case is answered with its clear text; `csvDir` is where the export cases aim.
std::vector<Case> hostile_cases(const std::string& csvDir) {
  // The brackets balance, so this is well-formed JSON of 10,000 characters whose nesting goes 5000
  // levels deep.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  return {
      {"huge Steam64ID", "save_settings",
       R"({"input":{"steamId":")" + std::string(1 << 20, '7') +
           R"(","theme":"dark","valueThreshold":2,"proxyUrl":"","autoEnrich":true}})",
       false, "Steam64ID 应为 17 位纯数字（通常以 7656119 开头）。"},
      {"control characters only", "open_external",
       R"({"kind":"guide","gameName":"\u0001\u0002\r \u007f\u0085"})", false, "缺少游戏名称。"},
      {"invalid UTF-8", "open_external", "{\"kind\":\"guide\",\"gameName\":\"\xff\xfe\"}", true,
       "invalid args"},
      {"u32 out of range", "update_game_details", R"({"appId":4294967296})", true,
       "invalid args `appId` for command `update_game_details`: "},
      {"negative AppID", "enrich_games", R"({"appIds":[570,-1]})", true,
       "invalid args `appIds` for command `enrich_games`: "},
      {"deeply nested", "get_bootstrap", deep, true, "invalid args for command `get_bootstrap`: "},
      {"nested inside a key", "save_ranking_filter", R"({"input":{"excludedAppIds":)" + deep + "}}",
       true, "invalid args `input` for command `save_ranking_filter`: "},
      {"CSV of 20 MiB + 1", "export_csv",
       R"({"path":")" + csvDir + R"(/big.csv","contents":")" +
           std::string(20 * 1024 * 1024 + 1, 'a') + R"("})",
       false, "CSV 超过 20MB，请缩小导出范围。"},
      {"NUL inside the CSV path", "export_csv",
       R"({"path":")" + csvDir + R"(/x\u0000.csv","contents":"a"})", false,
       "导出文件必须使用 .csv 扩展名。"},
      {"NUL inside the proxy", "save_settings",
       R"({"input":{"steamId":"","theme":"dark","valueThreshold":2,"proxyUrl":"http://127.0.0.1:7890\u0000@x","autoEnrich":true}})",
       false, "代理地址格式不正确。"},
      {"SOCKS proxy", "save_settings",
       R"({"input":{"steamId":"","theme":"dark","valueThreshold":2,"proxyUrl":"socks5://127.0.0.1:1080","autoEnrich":true}})",
       false, "代理仅支持 http:// 或 https:// 地址。"},
      {"threshold not a number", "save_settings",
       R"({"input":{"steamId":"","theme":"dark","valueThreshold":"2","proxyUrl":"","autoEnrich":true}})",
       true, "invalid args `input` for command `save_settings`: "},
      {"price out of range", "update_game_details", R"({"appId":570,"purchasePrice":1000000.01})",
       false, "入手价必须是 0 到 1,000,000 之间的数字。"},
      {"date with a trailing part", "update_game_details",
       R"({"appId":570,"purchaseDate":"2024-06-21T00:00"})", false,
       "购买日期格式应为 YYYY-MM-DD。"},
      {"kind in capitals", "open_external", R"({"kind":"Store","appId":570})", false,
       "未知的跳转类型。"},
      {"duplicate key", "open_external", R"({"kind":"store","kind":"apikey","appId":570})", true,
       "invalid args"},
  };
}

// Runs the cases in one process and one fixture without resetting between them: as no case may
// change anything, each one starts from the same seeded state.
TEST(BadInput, HostileArgumentsChangeNothing) {
  CommandFixture f;
  f.seed({game(570, "Dota 2", 100)});
  const std::string csvDir = (f.tmp / "export").string();
  const std::vector<Case> cases = hostile_cases(csvDir);

  // Both baselines are taken after seeding, because the seeded game must be part of what stays
  // unchanged.
  const std::string fileBefore = read_file(f.data_file());
  const PersistedStore storeBefore = f.snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CommandOutcome out = f.call(c.command, c.args);
    if (c.rejected) {
      // The output is cut to 300 characters because some payloads run to megabytes and could flood
      // the log.
      ASSERT_EQ(out.kind, CommandOutcome::Kind::Rejected) << out.json.substr(0, 300);
      EXPECT_TRUE(out.text.starts_with(c.expect)) << out.text;
    } else {
      // This has to be a fatal check: the next line dereferences `error`, which is only relied on
      // for a failed outcome.
      ASSERT_EQ(out.kind, CommandOutcome::Kind::Failed) << out.json.substr(0, 300);
      EXPECT_EQ(out.error->message(), c.expect);
    }
    // Disk and memory are compared inside the loop, so a change is reported under the label of the
    // case that caused it.
    EXPECT_EQ(read_file(f.data_file()), fileBefore);
    EXPECT_TRUE(f.snapshot() == storeBefore);
  }
  // A path cut at its NUL byte, as a C string would be, would have created a file called `x` here.
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "export" / "x"));
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "export" / "big.csv"));
  // The `open_external` cases must be refused before the opener is reached, not merely answered
  // with an error.
  EXPECT_TRUE(f.opener.opened.empty());
}

// The exit code stays -1 when the runner could not be started or was ended by a signal, so it
// matches neither expected code.
struct RunnerResult {
  int exit = -1;
  std::string out;
};

// Runs kelvora-cmd on `dataDir` with the arguments on standard input, as a script would
// for a payload too big for one command-line argument.
RunnerResult run_runner(const std::filesystem::path& work, const std::filesystem::path& dataDir,
                        const std::string& command, const std::string& args) {
  {
    // The inner block closes the stream, which flushes the arguments to disk before the child
    // opens the file as its standard input.
    std::ofstream in(work / "stdin", std::ios::binary | std::ios::trunc);
    in << args;
  }
  // `env` and `argv_s` own the text that the pointer arrays below refer to, so neither may be
  // changed or go out of scope before the spawn.
  std::vector<std::string> env = child_env(work, work / "xdg-data");
  std::vector<std::string> argv_s = {KELVORA_CMD_PATH, "--data-dir",  dataDir.string(), "--now",
                                     "1793704031",     "--no-launch", command,          "-"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  // Both arrays must end with a null pointer, since posix_spawn takes no lengths.
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, (work / "stdin").c_str(), O_RDONLY, 0);
  // Truncation matters because all cases share one work directory: a shorter answer would
  // otherwise keep the tail of the previous one.
  posix_spawn_file_actions_addopen(&fa, 1, (work / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Standard error is dropped, so the captured text is standard output alone.
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  RunnerResult r;
  // posix_spawn returns the error number itself, so `rc` is reported directly and errno is not
  // consulted.
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    ADD_FAILURE() << "spawn failed: " << rc;
    return r;
  }
  int status = 0;
  // Waiting comes before reading, so the output file is complete by then.
  waitpid(pid, &status, 0);
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(work / "stdout");
  return r;
}

// Repeats the cases in a separate process for each one, so only exit code, printed text and data
// file can be checked, not the store in memory.
TEST(BadInput, HostileArgumentsThroughTheRunnerChangeNothingOnDisk) {
  CommandFixture f;
  f.seed({game(570, "Dota 2", 100)});
  const std::filesystem::path dataFile = f.data_file();
  const std::filesystem::path dataDir = dataFile.parent_path();
  // The runner is the data directory's one user from here on.
  f.router.reset();
  // The state goes after the router, which works on it.
  f.state.reset();
  const std::string csvDir = (f.tmp / "export").string();
  // Read only after the reset, so anything written while the state shuts down belongs to the
  // baseline.
  const std::string fileBefore = read_file(dataFile);
  for (const Case& c : hostile_cases(csvDir)) {
    SCOPED_TRACE(c.label);
    const RunnerResult r = run_runner(f.tmp.path(), dataDir, c.command, c.args);
    if (c.rejected) {
      // The router's own text, as one JSON string.
      EXPECT_EQ(r.exit, 2) << r.out.substr(0, 300);
      // The leading quote shows that the output is a JSON string; the closing one is not checked
      // because only a prefix is known.
      EXPECT_TRUE(r.out.starts_with("\"" + c.expect)) << r.out.substr(0, 300);
    } else {
      // Exit code 1 means the command ran and failed, while 2 above means the router refused the
      // call.
      EXPECT_EQ(r.exit, 1) << r.out.substr(0, 300);
      EXPECT_NE(r.out.find("\"message\":\"" + c.expect + "\""), std::string::npos)
          << r.out.substr(0, 300);
    }
    EXPECT_EQ(read_file(dataFile), fileBefore);
  }
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "export" / "x"));
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "export" / "big.csv"));
}

// Names and forum texts that try to leave the allowed hosts stay inside a query value.
TEST(BadInput, OpenedAddressesStayOnTheirHosts) {
  CommandFixture f;
  // Each pair is the arguments and the exact address expected. In the first, `/`, `?` and `#`
  // become %2F, %3F and %23, so they cannot end the `kw` value. In the second, JSON turns four
  // backslashes into two, hence %5C%5C, and the space becomes `+`. In the third, the blank forum
  // name makes the command search by game name on a different path.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"kind":"tieba","tiebaForum":"x/../../evil.example/?a=1#frag"})",
       "https://tieba.baidu.com/f?kw=x%2F..%2F..%2Fevil.example%2F%3Fa%3D1%23frag&ie=utf-8"},
      {R"({"kind":"guide","gameName":"@evil.example:443/ \\\\evil"})",
       "https://so.ali213.net/s/s?sub=6&keyword=%40evil.example%3A443%2F+%5C%5Cevil"},
      {R"({"kind":"tieba","tiebaForum":" ","gameName":"https://evil.example"})",
       "https://tieba.baidu.com/f/search/res?ie=utf-8&qw=https%3A%2F%2Fevil.example"},
  };
  for (const auto& [args, url] : cases) {
    const CommandOutcome out = f.call("open_external", args);
    ASSERT_EQ(out.kind, CommandOutcome::Kind::Ok) << out.json;
    // Calling `back()` on an empty vector is undefined, so the test stops here if nothing was
    // opened.
    ASSERT_FALSE(f.opener.opened.empty());
    EXPECT_EQ(f.opener.opened.back(), url);
    // The address must also pass the program's own check for external addresses, not just equal
    // the literal.
    EXPECT_TRUE(check_external_url(f.opener.opened.back()));
  }
}

}  // namespace
}  // namespace kelvora::testing
