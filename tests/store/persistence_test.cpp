#include "store/persistence.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "store/codec.hpp"
#include "support/temp_dir.hpp"

namespace kelvora {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::int64_t kNow = 1'765'432'100;  // 2025-12-11 05:48:20 UTC

struct Env {
  TempDir tmp;
  FixedClock clock{kNow};
  platform::FileKeyProtector secrets{tmp / "config/secret.key"};
  std::filesystem::path dir = tmp / "data";
  std::filesystem::path data = dir / "kelvora-data.json";

  Env() { std::filesystem::create_directories(dir); }
  Result<PersistedStore> load() { return load_store(data, clock, secrets); }
  Result<void> save(PersistedStore& s) { return save_store(data, s, clock, secrets); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(LoadStore, AbsentFileGivesAFreshStoreAndWritesNothing) {
  Env env;
  auto s = env.load();
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, fresh_store(kNow));
  EXPECT_TRUE(env.files().empty());
  EXPECT_EQ(data_file_size(env.data), 0u);
}

TEST(LoadStore, EmptyObjectIsNormalised) {
  Env env;
  write_file(env.data, " \n{}\n ");
  auto s = env.load();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->version, 1u);
  EXPECT_EQ(s->createdAt, kNow);
  EXPECT_EQ(env.files(), std::vector<std::string>{"kelvora-data.json"});
}

TEST(LoadStore, FileEndingOnAPageBoundaryLoads) {
  // The parser reads a little past the end of the text; that must stay inside the buffer.
  for (std::size_t size : {std::size_t{4096}, std::size_t{8192 - 1}, std::size_t{3 * 4096}}) {
    Env env;
    std::string doc = R"({"version": 1, "createdAt": 5})";
    doc.resize(size, ' ');
    write_file(env.data, doc);
    auto s = env.load();
    ASSERT_TRUE(s) << size;
    EXPECT_EQ(s->createdAt, 5) << size;
    EXPECT_EQ(env.files(), std::vector<std::string>{"kelvora-data.json"});
  }
}

TEST(LoadStore, InvalidDocumentsAreMovedAside) {
  const char* docs[] = {
      "",
      "{",
      "{} {}",
      R"({"settings": null})",
      R"({"version": 1.5})",
      R"({"games": [{"appId": 1}]})",
      "\xEF\xBB\xBF{}",  // a byte-order mark is not part of a JSON document
  };
  for (const char* doc : docs) {
    Env env;
    write_file(env.data, doc);
    auto s = env.load();
    ASSERT_TRUE(s) << doc;
    EXPECT_EQ(*s, fresh_store(kNow)) << doc;
    EXPECT_EQ(env.files(), std::vector<std::string>{"kelvora-data.corrupt-20251211-054820.json"})
        << doc;
    EXPECT_EQ(read_file(env.dir / "kelvora-data.corrupt-20251211-054820.json"), doc);
  }
}

TEST(LoadStore, SecondDamagedFileInTheSameSecondReplacesTheFirst) {
  Env env;
  write_file(env.data, "first");
  ASSERT_TRUE(env.load());
  write_file(env.data, "second");
  ASSERT_TRUE(env.load());
  EXPECT_EQ(env.files(), std::vector<std::string>{"kelvora-data.corrupt-20251211-054820.json"});
  EXPECT_EQ(read_file(env.dir / "kelvora-data.corrupt-20251211-054820.json"), "second");
}

TEST(LoadStore, UnreadableFilesStopLoadingAndStayInPlace) {
  // Not UTF-8 wherever the bad bytes sit: inside a string, after a complete document,
  // deep in a big one, or in a file whose structure is broken as well.
  const std::string deep = "{\"games\": [" + std::string(200000, ' ') + "\"\xC3\"]}";
  for (const std::string& text :
       {std::string("{\"settings\": \"\xC3\x28\"}"), std::string("{} \xFF"), deep,
        std::string("{\"settings\": \"\xFF"), std::string("\xFE\xFF{}")}) {
    SCOPED_TRACE(text.size());
    Env env;
    write_file(env.data, text);
    auto s = env.load();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, ErrorCode::IoError);
    EXPECT_EQ(s.error().text, "读取本地数据失败: stream did not contain valid UTF-8");
    EXPECT_EQ(env.files(), std::vector<std::string>{"kelvora-data.json"});
  }
  {
    Env env;
    std::filesystem::create_directory(env.data);
    auto s = env.load();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "本地数据读写失败：读取本地数据失败: Is a directory");
  }
  if (::geteuid() != 0) {
    Env env;
    write_file(env.data, "{}");
    std::filesystem::permissions(env.data, std::filesystem::perms::none);
    auto s = env.load();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text, "读取本地数据失败: Permission denied");
  }
}

TEST(SaveStore, WritesTheFileAndLeavesNoTemporary) {
  Env env;
  PersistedStore s = fresh_store(kNow);
  s.games = {{570, "Dota 2", 10, 0, 0, 0}};
  ASSERT_TRUE(env.save(s));
  EXPECT_EQ(env.files(), std::vector<std::string>{"kelvora-data.json"});
  EXPECT_EQ(s.games[0].firstSeenAt, kNow);  // the caller's store was normalised too
  EXPECT_EQ(read_file(env.data), encode_store(s, ""));
  EXPECT_EQ(data_file_size(env.data), read_file(env.data).size());

  auto back = env.load();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

TEST(SaveStore, LargeLibraryRoundTrips) {
  // Several megabytes: the loader takes its large-buffer path.
  Env env;
  PersistedStore s = fresh_store(kNow);
  for (std::uint32_t i = 1; i <= 400; ++i) {
    s.games.push_back({i, "游戏 " + std::to_string(i), i * 10, i, kNow - i, kNow - 1000});
    auto& points = s.history[app_key(i)];
    for (std::int64_t d = 120; d >= 1; --d) points.push_back({kNow - d * 86400, i});
  }
  ASSERT_TRUE(env.save(s));
  ASSERT_GT(data_file_size(env.data), 3u << 20);
  auto back = env.load();
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, s);
}

TEST(SaveStore, CreatesMissingParentDirectories) {
  Env env;
  const auto deep = env.tmp / "x/y/kelvora-data.json";
  PersistedStore s = fresh_store(kNow);
  ASSERT_TRUE(save_store(deep, s, env.clock, env.secrets));
  EXPECT_TRUE(std::filesystem::exists(deep));

  write_file(env.tmp / "plainfile", "");
  auto r = save_store(env.tmp / "plainfile/sub/kelvora-data.json", s, env.clock, env.secrets);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "创建数据目录失败: Not a directory");
}

TEST(SaveStore, FailedSavesLeaveTheOldFileIntact) {
  Env env;
  PersistedStore s = fresh_store(kNow);
  ASSERT_TRUE(env.save(s));
  const std::string before = read_file(env.data);
  s.games = {{1, "new", 0, 0, 0, 0}};

  // The temporary file's name is taken by a directory: it cannot be created.
  std::filesystem::create_directory(temp_path_for(env.data));
  auto r = env.save(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "本地数据读写失败：创建临时数据文件失败: Is a directory");
  EXPECT_EQ(read_file(env.data), before);
  EXPECT_EQ(s.games.size(), 1u);  // the in-memory change stays
  std::filesystem::remove(temp_path_for(env.data));

  if (::geteuid() != 0) {
    write_file(temp_path_for(env.data), "old temp");
    std::filesystem::permissions(temp_path_for(env.data), std::filesystem::perms::owner_read);
    r = env.save(s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "创建临时数据文件失败: Permission denied");
    EXPECT_EQ(read_file(env.data), before);
    std::filesystem::remove(temp_path_for(env.data));
  }
}

TEST(SaveStore, FailedRenameKeepsTheTemporaryFile) {
  Env env;
  // A non-empty directory where the data file should be: the rename cannot replace it.
  std::filesystem::create_directories(env.data / "inside");
  PersistedStore s = fresh_store(kNow);
  auto r = env.save(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "替换本地数据文件失败: Is a directory");
  EXPECT_TRUE(std::filesystem::is_regular_file(temp_path_for(env.data)));
}

TEST(SaveStore, KeyProtectionFailureIsASerialisationError) {
  Env env;
  write_file(env.tmp / "blocker", "");
  platform::FileKeyProtector broken(env.tmp / "blocker/secret.key");
  PersistedStore s = fresh_store(kNow);
  s.settings.apiKey = "ABC";
  auto r = save_store(env.data, s, env.clock, broken);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("序列化本地数据失败: ")) << r.error().text;
  EXPECT_FALSE(std::filesystem::exists(env.data));
}

TEST(ApiKey, NeverInClearOnDiskAndPlainInMemory) {
  Env env;
  const std::string key = "0123456789ABCDEF0123456789ABCDEF";
  PersistedStore s = fresh_store(kNow);
  s.settings.apiKey = key;
  ASSERT_TRUE(env.save(s));
  const std::string onDisk = read_file(env.data);
  EXPECT_EQ(onDisk.find(key), std::string::npos);
  EXPECT_NE(onDisk.find("\"apiKey\": \"kv1:"), std::string::npos);
  EXPECT_EQ(s.settings.apiKey, key);

  auto back = env.load();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->settings.apiKey, key);
}

TEST(ApiKey, PlainValueIsTakenAsTheKeyAndProtectedOnNextSave) {
  Env env;
  write_file(env.data, R"({"settings": {"steamId": "", "apiKey": " PLAINKEY ", "theme": "system",
                           "valueThreshold": 2, "proxyUrl": "", "autoEnrich": true}})");
  auto s = env.load();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->settings.apiKey, "PLAINKEY");
  ASSERT_TRUE(env.save(*s));
  EXPECT_EQ(read_file(env.data).find("PLAINKEY"), std::string::npos);
  auto again = env.load();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->settings.apiKey, "PLAINKEY");
}

TEST(ApiKey, ProtectedValueThatCannotBeOpenedIsKeptByteForByte) {
  // A value in the protected form whose key is out of reach is never taken for a plain key
  // nor protected afresh: loads and saves write it back exactly as it was.
  const std::string key = "0123456789ABCDEF0123456789ABCDEF";
  TempDir other;
  platform::FileKeyProtector stranger(other / "secret.key");
  const std::string sealedElsewhere = *stranger.protect(key);
  const std::string cases[] = {
      sealedElsewhere,     // sealed with a key this store's protector does not hold
      "kv1:not*base64",    // damaged beyond opening
      "kv1:AAAAAAAAAAAA",  // too short to hold a tag
  };
  for (const std::string& stored : cases) {
    Env env;
    PersistedStore s = fresh_store(kNow);
    s.settings.steamId = "76561198000000001";
    std::string doc = encode_store(s, stored);
    write_file(env.data, doc);

    auto loaded = env.load();
    ASSERT_TRUE(loaded) << stored;
    EXPECT_EQ(loaded->settings.apiKey, "") << stored;
    EXPECT_EQ(loaded->settings.sealedApiKey, stored);
    ASSERT_TRUE(env.save(*loaded));
    EXPECT_EQ(read_file(env.data), doc) << stored;
    EXPECT_FALSE(std::filesystem::exists(env.secrets.key_file())) << "no key made for it";
    EXPECT_EQ(read_file(env.data).find(key), std::string::npos);
  }
}

TEST(Persistence, FileNames) {
  EXPECT_EQ(temp_path_for("/d/kelvora-data.json"), "/d/kelvora-data.json.tmp");
  EXPECT_EQ(corrupt_file_name(0), "kelvora-data.corrupt-19700101-000000.json");
  EXPECT_EQ(corrupt_file_name(1'709'251'199), "kelvora-data.corrupt-20240229-235959.json");
}

// The window is drawn in the saved look before a big file is loaded: what the file's start
// says must be what the full load will say, and anything unclear must wait for the load.
TEST(PeekAppearance, ReadsTheSettingsAtTheStartOrGivesUp) {
  const std::string settings =
      R"({"steamId":"1","apiKey":"kv1:x}{\"","theme":"light","accent":"forest",)"
      R"("valueThreshold":2.0,"proxyUrl":"http://p/{[","autoEnrich":true})";
  struct Case {
    std::string head;
    std::optional<SavedAppearance> want;
  };
  const Case cases[] = {
      {"{\"version\": 1, \"settings\": " + settings + ", \"games\": [",
       SavedAppearance{"light", "forest"}},
      {"\n {\"settings\":" + settings + "}", SavedAppearance{"light", "forest"}},
      // Unknown values normalise as the load does.
      {R"({"version":1,"settings":{"steamId":"","apiKey":"","theme":"neon","accent":"gold",)"
       R"("valueThreshold":2,"proxyUrl":"","autoEnrich":false},"games":[])",
       SavedAppearance{"system", "violet"}},
      // Cut inside the settings, members in another order far ahead, not an object, a broken
      // settings object, a settings object missing keys.
      {"{\"version\":1,\"settings\":" + settings.substr(0, 60), std::nullopt},
      {R"({"games":[{"appId":1}],"a":1,"b":2,"c":3,"settings":)" + settings + "}", std::nullopt},
      {"[" + settings + "]", std::nullopt},
      {R"({"version":1,"settings":{"theme":"light",}})", std::nullopt},
      {R"({"version":1,"settings":{"theme":"light","accent":"ink"}})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(peek_appearance(c.head), c.want);
  }
}

TEST(PeekAppearance, AgreesWithTheLoadOfASavedFile) {
  Env env;
  EXPECT_EQ(peek_saved_appearance(env.data), (SavedAppearance{"system", "violet"}));  // first start
  PersistedStore s = fresh_store(kNow);
  s.settings.theme = "dark";
  s.settings.accent = "wine";
  s.settings.proxyUrl = "http://user:pa\"ss@proxy:8080/}";
  for (std::uint32_t id = 1; id <= 3000; ++id) s.games.push_back(StoredGame{id, "G", 0, 0, 0, 0});
  ASSERT_TRUE(env.save(s));
  ASSERT_GT(std::filesystem::file_size(env.data), 64u * 1024u);  // more than the peek reads
  EXPECT_EQ(peek_saved_appearance(env.data), (SavedAppearance{"dark", "wine"}));
  auto loaded = env.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->settings.theme, "dark");
  EXPECT_EQ(loaded->settings.accent, "wine");

  write_file(env.data, "{\"version\":1,");  // a damaged file waits for the load
  EXPECT_EQ(peek_saved_appearance(env.data), std::nullopt);
}

}  // namespace
}  // namespace kelvora
