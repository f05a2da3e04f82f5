/*
 * Exercises sealing with a key kept in a file, and the fallback to that file when no secret
 * service answers. protect makes the key file on first use, private to its owner, and returns
 * prefixed text; unprotect reads the same file and gives nullopt for what it can't open, without
 * making a key. The last test points the session bus at a dead address, which has to be in place
 * before its first keyring lookup.
 */
#include "platform/secret.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/keyring.hpp"
#include "support/temp_dir.hpp"

namespace kelvora::platform {
namespace {

using testing::TempDir;

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Keeps the permission bits and drops the file type: a regular file's 0100600 becomes 0600. If
  // stat failed, the zeroed struct gives 0, which matches no expected mode.
  return st.st_mode & 0777;
}

TEST(FileKeyProtector, RoundTripWithAPrivateKeyFile) {
  TempDir tmp;
  const auto keyFile = tmp / "cfg/com.kelvora.assistant/secret.key";
  FileKeyProtector p(keyFile);
  const std::string plain = "0123456789ABCDEF0123456789ABCDEF";
  auto sealed = p.protect(plain);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_TRUE(sealed->starts_with(FileKeyProtector::kPrefix));
  EXPECT_EQ(sealed->find(plain), std::string::npos);
  EXPECT_EQ(p.unprotect(*sealed), plain);

  EXPECT_EQ(mode_of(keyFile), 0600u);
  EXPECT_EQ(mode_of(keyFile.parent_path()), 0700u);
  EXPECT_EQ(std::filesystem::file_size(keyFile), 32u);

  // A fresh nonce every time, and another instance on the same key file reads it.
  auto again = p.protect(plain);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *sealed);
  FileKeyProtector other(keyFile);
  EXPECT_EQ(other.unprotect(*again), plain);
}

TEST(FileKeyProtector, RejectsWhatItDidNotSeal) {
  TempDir tmp;
  FileKeyProtector p(tmp / "k/secret.key");
  auto sealed = p.protect("secret-key");
  ASSERT_TRUE(sealed);

  std::string tampered = *sealed;
  // Twenty base64 characters stand for 15 bytes, so this changes the byte at offset 15 of the
  // sealed data. One letter replaces another, so the text is still valid base64 and the refusal
  // must come from the authentication tag.
  const std::size_t mid = FileKeyProtector::kPrefix.size() + 20;
  tampered[mid] = tampered[mid] == 'A' ? 'B' : 'A';

  FileKeyProtector stranger(tmp / "other/secret.key");
  ASSERT_TRUE(stranger.protect("x"));  // gives it a different key

  const std::string rejected[] = {
      "0123456789ABCDEF0123456789ABCDEF",  // a plain key
      "",
      "kv1:",
      "kv1:not base64!",
      "kv1:AAAA",  // too short for nonce and tag
      tampered,
  };
  for (const auto& s : rejected) EXPECT_EQ(p.unprotect(s), std::nullopt) << s;
  EXPECT_EQ(stranger.unprotect(*sealed), std::nullopt);
}

TEST(FileKeyProtector, ReadingNeverCreatesAKey) {
  TempDir tmp;
  const auto keyFile = tmp / "none/secret.key";
  FileKeyProtector p(keyFile);
  EXPECT_EQ(p.unprotect("kv1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(keyFile));
}

TEST(FileKeyProtector, BrokenKeyFileIsAnError) {
  TempDir tmp;
  const auto keyFile = tmp / "secret.key";
  // Five bytes where a key takes 32, so protect has to return an error instead of a sealed value.
  testing::write_file(keyFile, "short");
  FileKeyProtector p(keyFile);
  auto sealed = p.protect("k");
  ASSERT_FALSE(sealed);
  EXPECT_NE(sealed.error().find("密钥"), std::string::npos) << sealed.error();
}

TEST(KeyHome, WithoutASecretServiceTheKeyFileServesAsBefore) {
  // A session bus address that leads nowhere: no keyring can answer.
  TempDir tmp;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (tmp / "no-bus").string()).c_str(), 1);
  const auto keyFile = tmp / "config/secret.key";
  EXPECT_EQ(keyring::lookup_key().reach, keyring::Reach::Unreachable);

  ChosenProtector fresh = choose_protector(keyFile);
  EXPECT_FALSE(fresh.keyring);
  // None, because no key file exists yet. The protect call below makes it, which is why the second
  // choice reports Kept.
  EXPECT_EQ(fresh.keyFile, KeyFileOutcome::None);
  ASSERT_TRUE(std::dynamic_pointer_cast<FileKeyProtector>(fresh.protector));
  const std::string plain = "0123456789abcdef0123456789abcdef";
  auto sealed = fresh.protector->protect(plain);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(mode_of(keyFile), 0600u);

  ChosenProtector later = choose_protector(keyFile);
  EXPECT_FALSE(later.keyring);
  EXPECT_EQ(later.keyFile, KeyFileOutcome::Kept);
  EXPECT_EQ(later.protector->unprotect(*sealed), plain);
  // Sealed elsewhere (a key in a keyring that is gone): recognised, never opened.
  const std::string foreign = *seal_with_key(AesKey{}, plain);
  EXPECT_EQ(later.protector->unprotect(foreign), std::nullopt);
  // is_protected goes by the form of the value, not by whether the key fits, so a sealed value
  // that can't be opened isn't mistaken for a plain key.
  EXPECT_TRUE(later.protector->is_protected(foreign));
  EXPECT_FALSE(later.protector->is_protected(plain));
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace kelvora::platform
