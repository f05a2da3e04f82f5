// A saved API key whose protecting key is out of reach (the keyring that held it is locked
// or gone; here: the key file is missing), seen through the commands.

#include <gtest/gtest.h>

#include <string>

#include "commands/api_key.hpp"
#include "fixture.hpp"

namespace kelvora {
namespace {

using testing::CommandFixture;
using testing::read_file;
using Kind = CommandOutcome::Kind;

constexpr const char* kOldKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kNewKey = "fedcba9876543210FEDCBA9876543210";

std::string settings_args(const std::string& key, const std::string& theme = "dark") {
  return R"({"input":{"steamId":"76561198000000001","apiKey":")" + key + R"(","theme":")" + theme +
         R"(","valueThreshold":2,"proxyUrl":"","autoEnrich":false}})";
}

// The "apiKey" value of the data file as written.
std::string stored_key_text(const std::filesystem::path& dataFile) {
  const std::string text = read_file(dataFile);
  const std::string marker = "\"apiKey\": \"";
  const auto at = text.find(marker);
  if (at == std::string::npos) return {};
  const auto from = at + marker.size();
  return text.substr(from, text.find('"', from) - from);
}

// Saves kOldKey, then restarts with its protecting key gone.
struct SealedFixture : CommandFixture {
  std::string sealed;

  SealedFixture() {
    auto saved = call("save_settings", settings_args(kOldKey));
    if (saved.kind != Kind::Ok) throw std::runtime_error(saved.json);
    sealed = stored_key_text(data_file());
    const auto keyFile = tmp / "config" / platform::FileKeyProtector::kKeyFileName;
    std::filesystem::remove(keyFile);
    secrets = std::make_shared<platform::FileKeyProtector>(keyFile);
    start();
  }
};

TEST(SealedApiKey, SteamCommandsSayTheKeyIsUnavailableAndTheFileStaysAsItWas) {
  SealedFixture f;
  ASSERT_TRUE(f.sealed.starts_with("kv1:")) << f.sealed;
  const std::string before = read_file(f.data_file());
  const std::string expected = api_key_unavailable().to_json();

  for (const auto& [cmd, args] :
       {std::pair{"sync_library", "{}"},
        std::pair{"test_connection", R"({"steamId":"76561198000000001"})"},
        std::pair{"test_connection", R"({"steamId":"76561198000000001","apiKey":"  "})"}}) {
    auto r = f.call(cmd, args);
    EXPECT_EQ(r.kind, Kind::Failed) << cmd;
    EXPECT_EQ(r.json, expected) << cmd << ' ' << args;
  }
  EXPECT_NE(expected.find(R"("code":"IO_ERROR")"), std::string::npos);
  EXPECT_NE(expected.find("系统密钥环已锁定或不可用"), std::string::npos);

  // The view says a key is saved, and that it cannot be used now.
  auto view = f.call("get_bootstrap");
  ASSERT_EQ(view.kind, Kind::Ok) << view.json;
  EXPECT_NE(view.json.find(R"("hasApiKey":true,"apiKeyUnavailable":true)"), std::string::npos);

  // Saving other settings writes the stored text back unchanged, never a new key file.
  auto other = f.call("save_settings", settings_args("", "light"));
  ASSERT_EQ(other.kind, Kind::Ok) << other.json;
  EXPECT_EQ(stored_key_text(f.data_file()), f.sealed);
  EXPECT_NE(read_file(f.data_file()), before);  // the theme did change
  EXPECT_FALSE(
      std::filesystem::exists(f.tmp / "config" / platform::FileKeyProtector::kKeyFileName));
  EXPECT_EQ(read_file(f.data_file()).find(kOldKey), std::string::npos);
}

TEST(SealedApiKey, ANewKeyReplacesTheUnavailableOne) {
  SealedFixture f;
  auto r = f.call("save_settings", settings_args(kNewKey));
  ASSERT_EQ(r.kind, Kind::Ok) << r.json;
  EXPECT_NE(r.json.find(R"("hasApiKey":true,"apiKeyUnavailable":false)"), std::string::npos);
  const std::string stored = stored_key_text(f.data_file());
  EXPECT_TRUE(stored.starts_with("kv1:"));
  EXPECT_NE(stored, f.sealed);
  EXPECT_EQ(read_file(f.data_file()).find(kNewKey), std::string::npos);

  f.start();
  EXPECT_EQ(f.snapshot().settings.apiKey, kNewKey);
  EXPECT_TRUE(f.snapshot().settings.sealedApiKey.empty());
}

TEST(SealedApiKey, ClearingRemovesIt) {
  SealedFixture f;
  auto r = f.call("save_settings",
                  R"({"input":{"steamId":"","clearApiKey":true,"theme":"dark","valueThreshold":2,)"
                  R"("proxyUrl":"","autoEnrich":false}})");
  ASSERT_EQ(r.kind, Kind::Ok) << r.json;
  EXPECT_NE(r.json.find(R"("hasApiKey":false,"apiKeyUnavailable":false)"), std::string::npos);
  EXPECT_EQ(stored_key_text(f.data_file()), "");
}

TEST(SealedApiKey, OpensOnceItsKeyIsBack) {
  // The protecting key returns while the program runs (a keyring unlocked meanwhile): the
  // next Steam command opens the saved key instead of failing.
  CommandFixture f;
  ASSERT_EQ(f.call("save_settings", settings_args(kOldKey)).kind, Kind::Ok);
  const auto keyFile = f.tmp / "config" / platform::FileKeyProtector::kKeyFileName;
  const std::string keyBytes = read_file(keyFile);
  std::filesystem::remove(keyFile);
  f.secrets = std::make_shared<platform::FileKeyProtector>(keyFile);
  f.start();
  ASSERT_FALSE(f.snapshot().settings.sealedApiKey.empty());

  testing::write_file(keyFile, keyBytes);
  auto r = f.call("test_connection", R"({"steamId":"76561198000000001"})");
  // The key opened, so the command went on to the (unreachable) Steam address.
  EXPECT_EQ(r.kind, Kind::Failed);
  EXPECT_EQ(r.json.find("IO_ERROR"), std::string::npos) << r.json;
  EXPECT_EQ(f.snapshot().settings.apiKey, kOldKey);
  EXPECT_TRUE(f.snapshot().settings.sealedApiKey.empty());
}

}  // namespace
}  // namespace kelvora
