// Loading and saving where the file system refuses (permission bits) and where the key
// protection is the Linux key file.

#include <gtest/gtest.h>
#include <unistd.h>

#include "persistence_env.hpp"
#include "store/codec.hpp"

namespace kelvora {
namespace {

using testing::Env;
using testing::kNow;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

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
    EXPECT_FALSE(
        std::filesystem::exists(env.tmp / "config" / platform::FileKeyProtector::kKeyFileName))
        << "no key made for it";
    EXPECT_EQ(read_file(env.data).find(key), std::string::npos);
  }
}

}  // namespace
}  // namespace kelvora
