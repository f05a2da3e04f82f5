/*
 * Tests saving the settings at two levels. The first tests call check_settings_input and
 * round_threshold directly, for the order of the checks, the limits and the fallbacks. The others
 * run the save_settings command and compare its answer, the data file and the store in memory. An
 * accepted input is trimmed and rounded before it is stored, and a refused one leaves both file
 * and memory as they were.
 */
#include "commands/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixture.hpp"

namespace kelvora {
namespace {

using testing::CommandFixture;
using Kind = CommandOutcome::Kind;

// 32 hexadecimal digits in mixed case, so that both cases are seen to be accepted and stored as
// given.
constexpr const char* kKey = "0123456789abcdefABCDEF0123456789";

// Passes every check as it stands, so in the table below an error can only come from what the
// row's edit changed.
SettingsInput base_input() {
  SettingsInput in;
  in.steamId = "76561198000000001";
  in.theme = "dark";
  in.accent = "forest";
  in.valueThreshold = 2.5;
  in.proxyUrl = "";
  in.autoEnrich = false;
  return in;
}

// The order is Steam64ID, proxy, threshold, key. Rows that break two fields at once pin it: the
// message must be that of the earlier check.
TEST(SaveSettingsChecks, FirstFailingCheckWins) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*edit)(SettingsInput&);
    const char* error;  // INVALID_SETTINGS text; nullptr = accepted
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Static, because a lambda can use a static variable without capturing it.
  static double sNan = nan;
  const Case cases[] = {
      {"all good", [](SettingsInput&) {}, nullptr},
      {"empty Steam64ID clears it", [](SettingsInput& i) { i.steamId = "  "; }, nullptr},
      {"Steam64ID of 16 digits", [](SettingsInput& i) { i.steamId = "7656119800000000"; },
       "Steam64ID 应为 17 位纯数字（通常以 7656119 开头）。"},
      {"Steam64ID with letters", [](SettingsInput& i) { i.steamId = "7656119800000000x"; },
       "Steam64ID 应为 17 位纯数字（通常以 7656119 开头）。"},
      {"Steam64ID checked before the proxy",
       [](SettingsInput& i) {
         i.steamId = "1";
         i.proxyUrl = "127.0.0.1:7890";
       },
       "Steam64ID 应为 17 位纯数字（通常以 7656119 开头）。"},
      {"IP and port without scheme", [](SettingsInput& i) { i.proxyUrl = "127.0.0.1:7890"; },
       "代理地址格式不正确。"},
      {"host name and port without scheme", [](SettingsInput& i) { i.proxyUrl = "localhost:7890"; },
       "代理仅支持 http:// 或 https:// 地址。"},
      {"socks5", [](SettingsInput& i) { i.proxyUrl = "socks5://127.0.0.1:1080"; },
       "代理仅支持 http:// 或 https:// 地址。"},
      {"capital scheme", [](SettingsInput& i) { i.proxyUrl = " HTTP://127.0.0.1:7890 "; }, nullptr},
      {"blank proxy", [](SettingsInput& i) { i.proxyUrl = " \t "; }, nullptr},
      {"proxy checked before the threshold",
       [](SettingsInput& i) {
         i.proxyUrl = "ftp://x";
         i.valueThreshold = sNan;
       },
       "代理仅支持 http:// 或 https:// 地址。"},
      {"threshold not finite", [](SettingsInput& i) { i.valueThreshold = sNan; },
       "性价比阈值必须是有效数字。"},
      {"threshold checked before the key",
       [](SettingsInput& i) {
         i.valueThreshold = std::numeric_limits<double>::infinity();
         i.apiKey = "short";
       },
       "性价比阈值必须是有效数字。"},
      {"bad key", [](SettingsInput& i) { i.apiKey = "0123456789abcdef0123456789abcdeg"; },
       "Steam Web API Key 应为 32 位十六进制字符串。"},
      {"blank key keeps the stored one", [](SettingsInput& i) { i.apiKey = "   "; }, nullptr},
      {"clearing ignores a malformed key",
       [](SettingsInput& i) {
         i.apiKey = "nonsense";
         i.clearApiKey = true;
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh input for each row, so that edits do not add up.
    SettingsInput in = base_input();
    c.edit(in);
    auto r = check_settings_input(in);
    if (!c.error) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), AppError::invalid_settings(c.error));
    }
  }
}

TEST(SaveSettingsChecks, ThresholdRoundsTheBinaryProduct) {
  // Two decimals, held between 0.1 and 4.99. 1.005 goes down to 1.0 because 1.005 * 100 is
  // 100.49999999999999 in a double, while 2.345 goes up to 2.35. 1e308 times 100 overflows to
  // infinity, and the result must still be 4.99.
  const std::pair<double, double> cases[] = {
      {0.05, 0.1}, {7.0, 4.99}, {2.345, 2.35}, {1.005, 1.0},  {5.0, 4.99},
      {0.0, 0.1},  {-3.0, 0.1}, {2.0, 2.0},    {1.234, 1.23}, {1e308, 4.99},
  };
  for (auto [in, out] : cases) EXPECT_EQ(round_threshold(in), out) << in;
}

TEST(SaveSettingsChecks, UnknownThemeAndAccentFallBack) {
  SettingsInput in = base_input();
  // Unlike the other fields, theme and accent are not refused when unknown. Names are compared
  // exactly, so "Dark" counts as unknown and becomes "system".
  in.theme = "Dark";
  in.accent = "teal";
  auto r = check_settings_input(in);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->theme, "system");
  EXPECT_EQ(r->accent, "violet");
}

// Takes the members of the input object without its braces.
std::string settings_args(const std::string& inner) {
  return R"({"input":{)" + inner + "}}";
}

TEST(SaveSettingsCommand, SavesAndAnswersWithTheViewWithoutTheKey) {
  CommandFixture f;
  auto r = f.call(
      "save_settings",
      settings_args(
          R"("steamId":" 76561198000000001 ","apiKey":")" + std::string(kKey) +
          R"( ","theme":"light","valueThreshold":2.345,"proxyUrl":"  HTTP://127.0.0.1:7890 ","autoEnrich":false)"));
  ASSERT_EQ(r.kind, Kind::Ok) << r.json;
  EXPECT_EQ(r.json.find(kKey), std::string::npos);
  EXPECT_NE(r.json.find(R"("hasApiKey":true)"), std::string::npos);
  EXPECT_NE(r.json.find(R"("accent":"violet")"), std::string::npos);  // missing accent
  EXPECT_NE(r.json.find(R"("demoMode":false)"), std::string::npos);

  PersistedStore disk = f.on_disk();
  EXPECT_EQ(disk.settings.steamId, "76561198000000001");
  // on_disk gives back the readable key, while the raw text of the file, checked below, must not
  // contain it.
  EXPECT_EQ(disk.settings.apiKey, kKey);
  EXPECT_EQ(disk.settings.theme, "light");
  EXPECT_EQ(disk.settings.accent, "violet");
  EXPECT_EQ(disk.settings.valueThreshold, 2.35);
  EXPECT_EQ(disk.settings.proxyUrl, "HTTP://127.0.0.1:7890");  // as typed, trimmed
  EXPECT_FALSE(disk.settings.autoEnrich);
  // The key is not in the file in clear.
  EXPECT_EQ(testing::read_file(f.data_file()).find(kKey), std::string::npos);

  // A blank key keeps it; clearApiKey removes it; an empty Steam64ID clears that.
  auto keep = f.call(
      "save_settings",
      settings_args(
          R"("steamId":"","apiKey":"  ","theme":"dark","valueThreshold":1,"proxyUrl":"","autoEnrich":true)"));
  ASSERT_EQ(keep.kind, Kind::Ok) << keep.json;
  EXPECT_EQ(f.on_disk().settings.apiKey, kKey);
  EXPECT_EQ(f.on_disk().settings.steamId, "");
  // The key "bad" would be refused by itself; clearApiKey makes the check skip it.
  auto clear = f.call(
      "save_settings",
      settings_args(
          R"("steamId":"","apiKey":"bad","clearApiKey":true,"theme":"dark","valueThreshold":1,"proxyUrl":"","autoEnrich":true)"));
  ASSERT_EQ(clear.kind, Kind::Ok) << clear.json;
  EXPECT_EQ(f.on_disk().settings.apiKey, "");
  EXPECT_NE(clear.json.find(R"("hasApiKey":false)"), std::string::npos);
}

TEST(SaveSettingsCommand, RefusedInputChangesNothing) {
  CommandFixture f;
  auto r = f.call(
      "save_settings",
      settings_args(
          R"("steamId":"","theme":"dark","valueThreshold":1,"proxyUrl":"127.0.0.1:7890","autoEnrich":true)"));
  ASSERT_EQ(r.kind, Kind::Failed);
  EXPECT_EQ(r.json, R"({"code":"INVALID_SETTINGS","message":"代理地址格式不正确。"})");
  // The fixture starts without a data file, so finding one would mean that the refused input was
  // saved.
  EXPECT_FALSE(std::filesystem::exists(f.data_file()));
  // Memory must be unchanged as well: the checks run before the store is touched, unlike a save
  // that fails on disk, which keeps its change in memory.
  EXPECT_EQ(f.snapshot().settings, PersistedSettings{});
}

}  // namespace
}  // namespace kelvora
