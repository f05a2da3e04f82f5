// Documents nested far deeper than any real one, fed to every reader of outside input:
// each answers with the error it gives for malformed input, writes nothing and keeps its
// stack. The deepest nesting the reader allows still reads.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "commands/demo.hpp"
#include "commands/fixture.hpp"
#include "http_server.hpp"
#include "lib/app_error.hpp"
#include "lib/json_reader.hpp"
#include "titles/title_library.hpp"

namespace kelvora::testing {
namespace {

using testserver::HttpReply;
using testserver::HttpRequest;
using testserver::HttpServer;

constexpr char kSteamId[] = "76561198000000001";
constexpr char kKey[] = "0123456789abcdef0123456789abcdef";
constexpr std::size_t kHostileDepth = 100'000;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A value `levels` arrays and objects deep, in one of three shapes.
enum class Shape { Arrays, Objects, ArrayObjectMix };

std::string nested(Shape shape, std::size_t levels) {
  std::string open, close;
  switch (shape) {
    case Shape::Arrays:
      return std::string(levels, '[') + std::string(levels, ']');
    case Shape::Objects:
      for (std::size_t i = 0; i < levels; ++i) open += R"({"a":)";
      return open + "0" + std::string(levels, '}');
    case Shape::ArrayObjectMix:
      // `[{"":` repeated: two levels per repeat; an odd level count ends on an array.
      for (std::size_t i = 0; i < levels / 2; ++i) {
        open += R"([{"":)";
        close += "}]";
      }
      if (levels % 2) return open + "[]" + close;
      return open + "0" + close;
  }
  return {};
}

const char* shape_name(Shape s) {
  switch (s) {
    case Shape::Arrays:
      return "arrays";
    case Shape::Objects:
      return "objects";
    case Shape::ArrayObjectMix:
      return "[{\"\": mix";
  }
  return "";
}

// `doc` (a JSON object) with `member` added as its first, unknown, member: the whole
// document then nests one level more than `member`.
std::string with_unknown_member(const std::string& doc, const std::string& member) {
  const std::size_t brace = doc.find('{');
  return doc.substr(0, brace + 1) + R"("zzz":)" + member + "," + doc.substr(brace + 1);
}

constexpr char kPlayerBody[] =
    R"({"response":{"players":[{"steamid":"76561198000000001","personaname":"测试者"}]}})";
constexpr char kOwnedBody[] =
    R"({"response":{"game_count":1,"games":[{"appid":570,"name":"Dota 2","playtime_forever":100}]}})";
constexpr char kDetailsBody[] =
    R"({"570":{"success":true,"data":{"type":"game","name":"Dota 2","is_free":true,"genres":[{"id":"1","description":"动作"}]}}})";

// A loopback Steam whose three answers can be replaced one at a time.
struct LoopbackSteam {
  std::mutex m;
  std::string player = kPlayerBody, owned = kOwnedBody, details = kDetailsBody;
  HttpServer server{[this](const HttpRequest& r) {
    std::lock_guard g(m);
    if (r.path == "/ISteamUser/GetPlayerSummaries/v2/") return HttpReply::json(player);
    if (r.path == "/IPlayerService/GetOwnedGames/v1/") return HttpReply::json(owned);
    return HttpReply::json(details);
  }};
};

// One reader under test: feeds `doc` where that reader meets outside input and returns its
// error text, or "" when the document was read. Checks on its own that nothing was written
// when it failed.
using Reader = std::function<std::string(const std::string& doc)>;

struct ReaderRow {
  std::string name;
  std::string validDoc;  // a document this reader accepts
  Reader read;
  std::string expectPrefix;  // the start of the error text for a malformed document
};

// A fixture with one game saved and the loopback Steam behind it.
struct LoopbackFixture {
  CommandFixture f;
  LoopbackSteam steam;
  LoopbackFixture() {
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                          "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      unsetenv(v);
    }
    f.steam.endpoints.webApiBase = steam.server.base_url();
    f.steam.endpoints.storefrontBase = steam.server.base_url();
    f.steam.systemProxy = [] { return std::optional<std::string>(); };
    {
      StoreLock lock(*f.state);
      lock->settings.steamId = kSteamId;
      lock->settings.apiKey = kKey;
    }
    f.seed({game(570, "Dota 2", 100)});
  }
};

// The outcome's text: the result JSON when it succeeded, else the error or rejection.
std::string failure_text(const CommandOutcome& out) {
  switch (out.kind) {
    case CommandOutcome::Kind::Ok:
      return "";
    case CommandOutcome::Kind::Failed:
      return out.error->message();
    case CommandOutcome::Kind::Rejected:
      return out.text;
  }
  return "?";
}

// The answer a malformed Steam document gets: the "not JSON" row of the failure table.
std::string steam_format_error(const std::string& label) {
  return AppError::steam_error(label + " 返回格式异常，可能被网关拦截。").message();
}

std::vector<ReaderRow> readers() {
  std::vector<ReaderRow> rows;

  // The data file at start-up: a damaged file is moved aside and the library starts empty.
  {
    CommandFixture seed;
    seed.seed({game(570, "Dota 2", 100)});
    rows.push_back({"data file", slurp(seed.data_file()),
                    [](const std::string& doc) -> std::string {
                      CommandFixture f;
                      f.seed({game(570, "Dota 2", 100)});
                      {
                        std::ofstream out(f.data_file(), std::ios::binary | std::ios::trunc);
                        out << doc;
                      }
                      f.start();
                      const bool loaded = f.snapshot().games.size() == 1;
                      std::string aside;
                      for (const auto& e : std::filesystem::directory_iterator(f.tmp / "data")) {
                        const std::string n = e.path().filename().string();
                        if (n.starts_with("kelvora-data.corrupt-")) aside = n;
                      }
                      if (loaded && aside.empty()) return "";
                      EXPECT_TRUE(f.snapshot().games.empty()) << "damaged file half read";
                      EXPECT_EQ(slurp(f.tmp / "data" / aside), doc) << "set-aside copy differs";
                      return aside.empty() ? "loaded partly" : "moved aside";
                    },
                    "moved aside"});
  }

  // Command arguments, through the router.
  rows.push_back(
      {"command arguments",
       R"({"input":{"excludeFreeGames":false,"excludeNeverPlayed":true,"excludedAppIds":[570]}})",
       [](const std::string& doc) -> std::string {
         CommandFixture f;
         f.seed({game(570, "Dota 2", 100)});
         const std::string before = slurp(f.data_file());
         const std::string text = failure_text(f.call("save_ranking_filter", doc));
         if (!text.empty()) EXPECT_EQ(slurp(f.data_file()), before);
         return text;
       },
       "invalid args "});

  // The three Steam answers, each through the command that reads it.
  auto steam_row = [&](std::string name, std::string valid, std::string command, std::string args,
                       std::string LoopbackSteam::*answer, std::string expect) {
    rows.push_back({std::move(name), std::move(valid),
                    [command, args, answer](const std::string& doc) -> std::string {
                      LoopbackFixture s;
                      {
                        std::lock_guard g(s.steam.m);
                        s.steam.*answer = doc;
                      }
                      const std::string before = slurp(s.f.data_file());
                      const PersistedStore storeBefore = s.f.snapshot();
                      const CommandOutcome out = s.f.call(command, args);
                      std::string text = failure_text(out);
                      // Enrichment reports a game's failure inside its result.
                      if (command == "enrich_games" && out.kind == CommandOutcome::Kind::Ok) {
                        json::read_document(out.json, [&](json::ValueReader& v) {
                          v.object([&](json::ObjectReader& o) {
                            o.field("errors", false, [&](json::ValueReader& e) {
                              e.array([&](json::ValueReader& x) { text = x.read_string(); });
                            });
                          });
                        });
                      }
                      if (!text.empty()) {
                        EXPECT_EQ(slurp(s.f.data_file()), before);
                        EXPECT_TRUE(s.f.snapshot() == storeBefore);
                      }
                      return text;
                    },
                    std::move(expect)});
  };
  const std::string connArgs =
      std::string(R"({"steamId":")") + kSteamId + R"(","apiKey":")" + kKey + R"("})";
  steam_row("player summary", kPlayerBody, "test_connection", connArgs, &LoopbackSteam::player,
            steam_format_error("Steam 玩家资料"));
  steam_row("owned games", kOwnedBody, "sync_library", "{}", &LoopbackSteam::owned,
            steam_format_error("Steam 游戏库"));
  steam_row("app details", kDetailsBody, "enrich_games", R"({"appIds":[570],"force":true})",
            &LoopbackSteam::details, "Dota 2: " + steam_format_error("商店 AppID 570"));

  // The title and demo libraries (compiled in, but read by the same layer).
  rows.push_back({"title library", std::string(embedded_title_library_text()),
                  [](const std::string& doc) -> std::string {
                    auto r = parse_title_library(doc);
                    return r ? "" : r.error().message;
                  },
                  ""});
  rows.push_back({"demo library", std::string(embedded_demo_text()),
                  [](const std::string& doc) -> std::string {
                    auto r = parse_demo(doc);
                    return r ? "" : r.error();
                  },
                  ""});
  return rows;
}

TEST(DeepNesting, EveryReaderRefusesHostileDepthAndReadsTheDeepestAllowed) {
  const std::vector<ReaderRow> rows = readers();
  for (const ReaderRow& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(row.read(row.validDoc), "") << "the plain document must read";

    for (Shape shape : {Shape::Arrays, Shape::Objects, Shape::ArrayObjectMix}) {
      SCOPED_TRACE(shape_name(shape));
      const std::string hostile = nested(shape, kHostileDepth);
      // Inside an unknown member (the skipping path) and as the whole document.
      for (const std::string& doc : {with_unknown_member(row.validDoc, hostile), hostile}) {
        const std::string text = row.read(doc);
        EXPECT_FALSE(text.empty()) << "a " << kHostileDepth << "-deep document was accepted";
        EXPECT_TRUE(text.starts_with(row.expectPrefix)) << text.substr(0, 300);
      }
      // The member adds one level to the document around it.
      const std::string deepest =
          with_unknown_member(row.validDoc, nested(shape, json::kMaxDepth - 1));
      EXPECT_EQ(row.read(deepest), "") << "a document " << json::kMaxDepth << " levels deep";
      const std::string tooDeep = with_unknown_member(row.validDoc, nested(shape, json::kMaxDepth));
      EXPECT_TRUE(row.read(tooDeep).starts_with(row.expectPrefix));
      EXPECT_NE(row.read(tooDeep), "");
    }
  }
}

}  // namespace
}  // namespace kelvora::testing
