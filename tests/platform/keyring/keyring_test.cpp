// The AES key in a real desktop keyring: each test runs (through with-keyring.sh) in its own
// D-Bus session with its own unlocked gnome-keyring-daemon and home folder.

#include "platform/keyring.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

#include "lib/clock.hpp"
#include "store/persistence.hpp"
#include "support/temp_dir.hpp"

namespace kelvora::platform {
namespace {

using kelvora::testing::read_file;
using kelvora::testing::TempDir;

// files_containing looks for this exact text on disk, so a plain copy written anywhere under the
// searched folders shows up as a hit.
constexpr const char* kApiKey = "0123456789abcdef0123456789ABCDEF";

// Locks the default collection, as the desktop does on "lock keyring" (no prompt needed).
void lock_default_keyring() {
  GError* err = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
  // A fatal assertion needs a void function and leaves only this helper; the calling test runs on
  // after a failure here.
  ASSERT_TRUE(service) << (err ? err->message : "");
  SecretCollection* c = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                         SECRET_COLLECTION_NONE, nullptr, &err);
  ASSERT_TRUE(c) << (err ? err->message : "no default collection");
  // A one-element list on the stack is enough for the call, and it needs no g_list_free. The
  // collection stays ours until the unref below.
  GList one{c, nullptr, nullptr};
  // The return value is the number of objects locked, so 1 means this collection and nothing less.
  EXPECT_EQ(secret_service_lock_sync(service, &one, nullptr, nullptr, &err), 1)
      << (err ? err->message : "");
  EXPECT_TRUE(secret_collection_get_locked(c));
  g_object_unref(c);
  g_object_unref(service);
}

// Every regular file under `dir` that contains `needle`.
std::vector<std::string> files_containing(const std::filesystem::path& dir,
                                          const std::string& needle) {
  std::vector<std::string> hits;
  std::error_code ec;
  // The error_code overloads don't throw. A folder that can't be opened gives the end iterator, so
  // the result is then empty, as it is when nothing matches.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && read_file(it->path()).find(needle) != std::string::npos) {
      hits.push_back(it->path().string());
    }
  }
  return hits;
}

// Reads the raw key bytes so a test can compare them or open values without the protector. The
// copy is limited to the shorter of file and key: a 5-byte file would fail the size check, fill
// five bytes and leave the rest zero, with no read past the end.
AesKey file_key(const std::filesystem::path& keyFile) {
  const std::string bytes = read_file(keyFile);
  AesKey key{};
  EXPECT_EQ(bytes.size(), key.size());
  std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
  return key;
}

TEST(Keyring, TheServiceAnswersInTheTestSession) {
  // Guards the rest: without this every other test here would pass on the key file alone.
  keyring::Lookup l = keyring::lookup_key();
  EXPECT_EQ(l.reach, keyring::Reach::Ready) << l.error;
  // Ready with no key is the answer of a working but empty keyring, which is different from a
  // keyring that can't be asked.
  EXPECT_FALSE(l.key);
  EXPECT_TRUE(keyring::can_store());
}

TEST(Keyring, ANewKeyLivesInTheKeyringAndNoFileIsMade) {
  TempDir tmp;
  const auto keyFile = tmp / "config/secret.key";
  ChosenProtector first = choose_protector(keyFile);
  ASSERT_TRUE(first.keyring);
  EXPECT_EQ(first.keyFile, KeyFileOutcome::None);
  auto sealed = first.protector->protect(kApiKey);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_TRUE(sealed->starts_with(kProtectedPrefix));
  EXPECT_FALSE(std::filesystem::exists(keyFile));
  // The parent folder must be missing too: a key that went to the keyring leaves no trace beside
  // the data.
  EXPECT_FALSE(std::filesystem::exists(keyFile.parent_path()));

  // Looked up after protect, so the key must be stored by now, whichever call above stored it.
  // Opening the value with this key directly, without the protector, proves that it is the key
  // that sealed it.
  keyring::Lookup l = keyring::lookup_key();
  ASSERT_TRUE(l.key) << l.error;
  EXPECT_EQ(open_with_key(*l.key, *sealed), kApiKey);

  // A later start finds the same key and seals with it again.
  ChosenProtector later = choose_protector(keyFile);
  ASSERT_TRUE(later.keyring);
  EXPECT_EQ(later.protector->unprotect(*sealed), kApiKey);
  auto again = later.protector->protect(kApiKey);
  ASSERT_TRUE(again);
  EXPECT_EQ(open_with_key(*l.key, *again), kApiKey);
}

TEST(Keyring, AKeyFileMovesIntoTheKeyring) {
  TempDir tmp;
  const auto keyFile = tmp / "config/secret.key";
  FileKeyProtector old(keyFile);
  // Sealing makes the key file on first use. Its bytes are read on the next line because
  // choose_protector below removes the file.
  const std::string sealed = *old.protect(kApiKey);
  const AesKey fromFile = file_key(keyFile);

  ChosenProtector chosen = choose_protector(keyFile);
  ASSERT_TRUE(chosen.keyring);
  EXPECT_EQ(chosen.keyFile, KeyFileOutcome::Moved);
  EXPECT_FALSE(std::filesystem::exists(keyFile));
  keyring::Lookup l = keyring::lookup_key();
  ASSERT_TRUE(l.key) << l.error;
  EXPECT_EQ(*l.key, fromFile);
  // What the file's key protected still opens, now from the keyring alone.
  EXPECT_EQ(chosen.protector->unprotect(sealed), kApiKey);
  EXPECT_EQ(choose_protector(keyFile).protector->unprotect(sealed), kApiKey);
}

TEST(Keyring, AKeyFileStaysWhileTheKeyringCannotTakeIt) {
  TempDir tmp;
  const auto keyFile = tmp / "config/secret.key";
  FileKeyProtector old(keyFile);
  const std::string sealed = *old.protect(kApiKey);
  // The raw bytes are taken before the lock and the choice, so a rewritten key file would show as
  // a difference.
  const std::string before = read_file(keyFile);
  lock_default_keyring();

  ChosenProtector chosen = choose_protector(keyFile);
  EXPECT_EQ(chosen.keyFile, KeyFileOutcome::Kept);
  EXPECT_EQ(read_file(keyFile), before);
  EXPECT_FALSE(keyring::lookup_key().key);
  EXPECT_EQ(chosen.protector->unprotect(sealed), kApiKey);
  // New values are sealed with the file's key meanwhile.
  auto fresh = chosen.protector->protect(kApiKey);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(open_with_key(file_key(keyFile), *fresh), kApiKey);
}

TEST(Keyring, DifferentKeysInBothHomesAreBothKept) {
  TempDir tmp;
  const auto keyFile = tmp / "config/secret.key";
  const std::string inKeyring = *choose_protector(keyFile).protector->protect(kApiKey);
  // A key file made meanwhile (say while the keyring was locked) with its own key.
  const std::string inFile = *FileKeyProtector(keyFile).protect(kApiKey);

  // The keyring and the file now hold unrelated keys, and moving the file's key in would lose one
  // of them. So the file is Kept, and this one protector has to open values sealed with either
  // key.
  ChosenProtector chosen = choose_protector(keyFile);
  EXPECT_EQ(chosen.keyFile, KeyFileOutcome::Kept);
  EXPECT_TRUE(std::filesystem::exists(keyFile));
  EXPECT_EQ(chosen.protector->unprotect(inKeyring), kApiKey);
  EXPECT_EQ(chosen.protector->unprotect(inFile), kApiKey);
}

TEST(Keyring, ALockedKeyringLosesNothingAndWritesNothingInClear) {
  TempDir tmp;
  const auto keyFile = tmp / "config/secret.key";
  const auto data = tmp / "data" / std::string(kDataFileName);
  // With one fixed time, nothing save_store takes from the clock can differ between two saves,
  // which the byte comparison below relies on.
  FixedClock clock(1'765'432'100);

  PersistedStore store = fresh_store(clock.now_unix());
  store.settings.apiKey = kApiKey;
  ASSERT_TRUE(save_store(data, store, clock, *choose_protector(keyFile).protector));
  const std::string saved = read_file(data);
  ASSERT_FALSE(std::filesystem::exists(keyFile));

  lock_default_keyring();
  ChosenProtector locked = choose_protector(keyFile);
  EXPECT_EQ(keyring::lookup_key().reach, keyring::Reach::Locked);
  auto loaded = load_store(data, clock, *locked.protector);
  ASSERT_TRUE(loaded);
  // An empty apiKey beside a filled sealedApiKey is how the store says that a key exists but can't
  // be opened now.
  EXPECT_EQ(loaded->settings.apiKey, "");
  EXPECT_FALSE(loaded->settings.sealedApiKey.empty());
  ASSERT_TRUE(save_store(data, *loaded, clock, *locked.protector));
  // Equal bytes mean the sealed text was written back as it was. Sealing again would have changed
  // it, and dropping it would have lost the key.
  EXPECT_EQ(read_file(data), saved);
  EXPECT_FALSE(std::filesystem::exists(keyFile));
  // Comparing with an empty vector makes a failure print the paths of the files that hold the key.
  EXPECT_EQ(files_containing(tmp.path(), kApiKey), std::vector<std::string>{});
  EXPECT_EQ(files_containing(std::getenv("HOME"), kApiKey), std::vector<std::string>{});

  // A key typed now replaces the unreadable one, sealed with a key file meanwhile.
  const std::string typed = "FEDCBA9876543210fedcba9876543210";
  loaded->settings.apiKey = typed;
  // The old sealed text goes together with the new value, so the store no longer carries the key
  // it couldn't open.
  loaded->settings.sealedApiKey.clear();
  ASSERT_TRUE(save_store(data, *loaded, clock, *locked.protector));
  EXPECT_TRUE(std::filesystem::exists(keyFile));
  EXPECT_EQ(read_file(data).find(typed), std::string::npos);
  // The keyring is still locked, so a newly chosen protector has to open the typed key through the
  // key file alone.
  auto back = load_store(data, clock, *choose_protector(keyFile).protector);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->settings.apiKey, typed);
}

}  // namespace
}  // namespace kelvora::platform
