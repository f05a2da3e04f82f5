// Hostile arguments through the router: each gets its clear answer, and neither the
// store nor the data file changes.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/fixture.hpp"
#include "commands/openers.hpp"
#include "commands/url.hpp"

namespace kelvora::testing {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Case {
  std::string label;
  std::string command;
  std::string args;
  // Rejected by the router: the text starts with this. Otherwise the AppError's message.
  bool rejected;
  std::string expect;
};

TEST(BadInput, HostileArgumentsChangeNothing) {
  CommandFixture f;
  f.seed({game(570, "Dota 2", 100)});
  const std::string csvDir = (f.tmp / "export").string();
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  const std::vector<Case> cases = {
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
       R"({"path":")" + csvDir + R"(/big.csv","contents":")" + std::string(20 * 1024 * 1024 + 1, 'a') +
           R"("})",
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
       R"({"appId":570,"purchaseDate":"2024-06-21T00:00"})", false, "购买日期格式应为 YYYY-MM-DD。"},
      {"kind in capitals", "open_external", R"({"kind":"Store","appId":570})", false,
       "未知的跳转类型。"},
      {"duplicate key", "open_external", R"({"kind":"store","kind":"apikey","appId":570})", true,
       "invalid args"},
  };

  const std::string fileBefore = read_file(f.data_file());
  const PersistedStore storeBefore = f.snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CommandOutcome out = f.call(c.command, c.args);
    if (c.rejected) {
      ASSERT_EQ(out.kind, CommandOutcome::Kind::Rejected) << out.json.substr(0, 300);
      EXPECT_TRUE(out.text.starts_with(c.expect)) << out.text;
    } else {
      ASSERT_EQ(out.kind, CommandOutcome::Kind::Failed) << out.json.substr(0, 300);
      EXPECT_EQ(out.error->message(), c.expect);
    }
    EXPECT_EQ(read_file(f.data_file()), fileBefore);
    EXPECT_TRUE(f.snapshot() == storeBefore);
  }
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "export" / "x"));
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "export" / "big.csv"));
  EXPECT_TRUE(f.opener.opened.empty());
}

// Names and forum texts that try to leave the allowed hosts stay inside a query value.
TEST(BadInput, OpenedAddressesStayOnTheirHosts) {
  CommandFixture f;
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
    ASSERT_FALSE(f.opener.opened.empty());
    EXPECT_EQ(f.opener.opened.back(), url);
    EXPECT_TRUE(check_external_url(f.opener.opened.back()));
  }
}

}  // namespace
}  // namespace kelvora::testing
