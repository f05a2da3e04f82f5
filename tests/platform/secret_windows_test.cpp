#include "platform/secret.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "store/codec.hpp"
#include "store/persistence.hpp"
#include "support/temp_dir.hpp"

namespace kelvora::platform {
namespace {

constexpr const char* kKey = "0123456789ABCDEF0123456789ABCDEF";

// A DPAPI blob of this user's that was not sealed by us (no entropy, as most programs do).
std::string someone_elses_blob(std::string_view plain) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return {};
  }
  std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return std::string(DpapiProtector::kPrefix) + base64_encode(blob);
}

// `sealed` with the last byte of its blob changed (a blob ends with its signature): what
// another account's blob, or a damaged one, looks like to this user.
std::string damaged(const std::string& sealed) {
  std::string blob =
      *base64_decode(std::string_view(sealed).substr(DpapiProtector::kPrefix.size()));
  blob.back() = static_cast<char>(blob.back() ^ 0x5a);
  return std::string(DpapiProtector::kPrefix) + base64_encode(blob);
}

TEST(DpapiProtector, RoundTripForThisUser) {
  DpapiProtector p;
  for (const std::string& plain :
       {std::string(kKey), std::string("密钥 with ünïcode"), std::string("a\0b", 3)}) {
    auto sealed = p.protect(plain);
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_TRUE(sealed->starts_with("kvd1:")) << *sealed;
    EXPECT_EQ(sealed->find(plain), std::string::npos);
    EXPECT_TRUE(p.is_protected(*sealed));
    EXPECT_EQ(p.unprotect(*sealed), plain);
    // Sealed afresh each time, and another instance opens it: nothing is kept in memory.
    auto again = p.protect(plain);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *sealed);
    EXPECT_EQ(DpapiProtector().unprotect(*again), plain);
  }
}

TEST(DpapiProtector, WhatItCannotOpenIsProtectedDataNeverAPlainKey) {
  DpapiProtector p;
  auto sealed = p.protect(kKey);
  ASSERT_TRUE(sealed) << sealed.error();
  const std::string foreign = someone_elses_blob(kKey);
  ASSERT_FALSE(foreign.empty());

  const struct {
    const char* what;
    std::string stored;
    bool isProtected;
  } cases[] = {
      {"damaged blob", damaged(*sealed), true},
      {"another program's blob", foreign, true},
      {"truncated blob", sealed->substr(0, sealed->size() - 8), true},
      {"not base64", "kvd1:not base64!", true},
      {"prefix alone", "kvd1:", true},
      {"protected on Linux", "kv1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", true},
      {"plain key", kKey, false},
      {"empty", "", false},
      {"prefix without colon", "kvd1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.unprotect(c.stored), std::nullopt) << c.what;
    EXPECT_EQ(p.is_protected(c.stored), c.isProtected) << c.what;
  }
}

TEST(DpapiProtector, IsWhatTheCurrentUserGets) {
  auto p = protector_for_current_user();
  ASSERT_TRUE(std::dynamic_pointer_cast<DpapiProtector>(p));
}

// A key this user cannot open (sealed under another account, damaged, or sealed on Linux)
// takes the store's "key unavailable" path: kept byte for byte through loads and saves,
// never taken for a plain key, and replaced by a key typed anew.
TEST(DpapiProtector, AKeyThisUserCannotOpenIsKeptUntilANewOneIsTyped) {
  DpapiProtector secrets;
  auto sealed = secrets.protect(kKey);
  ASSERT_TRUE(sealed) << sealed.error();
  const FixedClock clock{1'765'432'100};
  for (const std::string& stored :
       {damaged(*sealed), std::string("kv1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")}) {
    kelvora::testing::TempDir tmp;
    const auto data = tmp / "kelvora-data.json";
    PersistedStore s = fresh_store(clock.now_unix());
    s.settings.steamId = "76561198000000001";
    const std::string doc = encode_store(s, stored);
    kelvora::testing::write_file(data, doc);

    auto loaded = load_store(data, clock, secrets);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->settings.apiKey, "") << stored;
    EXPECT_EQ(loaded->settings.sealedApiKey, stored);
    ASSERT_TRUE(save_store(data, *loaded, clock, secrets));
    EXPECT_EQ(kelvora::testing::read_file(data), doc) << stored;

    loaded->settings.apiKey = "fedcba9876543210FEDCBA9876543210";
    ASSERT_TRUE(save_store(data, *loaded, clock, secrets));
    auto reloaded = load_store(data, clock, secrets);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->settings.apiKey, "fedcba9876543210FEDCBA9876543210");
    EXPECT_EQ(kelvora::testing::read_file(data).find(stored), std::string::npos);
  }
}

}  // namespace
}  // namespace kelvora::platform
