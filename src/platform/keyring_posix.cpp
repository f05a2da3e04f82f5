/*
 * Keeps the AES key in the desktop keyring, with the key file as the fallback home. Every keyring
 * operation opens the service afresh, and what it finds comes back as a Lookup, whose reach
 * decides whether a key may be created, stored or only read from the file. KeyringProtector caches
 * the first key it obtains under its mutex, while choose_protector runs once up front to pick the
 * protector and move an existing key file into the keyring. In both, a newly stored key counts
 * only after a second lookup returns the same bytes.
 */
#include "platform/keyring.hpp"

#include <libsecret/secret.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/data_dir.hpp"
#include "platform/file_io.hpp"

namespace kelvora::platform {

namespace {

// The deleters here need no null check, because unique_ptr never calls its deleter on a null
// pointer.
struct ServiceDeleter {
  void operator()(SecretService* s) const { g_object_unref(s); }
};
using Service = std::unique_ptr<SecretService, ServiceDeleter>;

struct CollectionDeleter {
  void operator()(SecretCollection* c) const { g_object_unref(c); }
};
using Collection = std::unique_ptr<SecretCollection, CollectionDeleter>;

struct HashTableDeleter {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

struct ValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Value = std::unique_ptr<SecretValue, ValueDeleter>;

// Takes a GError and gives its text.
std::string take_error(GError* err, std::string_view fallback) {
  if (!err) return std::string(fallback);
  std::string text = err->message ? err->message : std::string(fallback);
  g_error_free(err);
  return text;
}

const SecretSchema* schema() {
  // Built once and kept for the life of the program, so the returned pointer stays valid. The
  // zeroed attributes after the first end the list, and data() serves as a C string only because
  // the constants view whole literals.
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = keyring::kSchemaName.data();
    v.flags = SECRET_SCHEMA_NONE;
    v.attributes[0].name = keyring::kPurposeAttribute.data();
    v.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return v;
  }();
  return &s;
}

Attributes our_attributes() {
  // The trailing nullptr ends the variadic list of name and value pairs.
  return Attributes(secret_attributes_build(schema(), keyring::kPurposeAttribute.data(),
                                            keyring::kPurpose.data(), nullptr));
}

std::expected<Service, std::string> open_service() {
  GError* err = nullptr;
  SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
  if (!s) return std::unexpected(take_error(err, "Secret Service 不可用"));
  return Service(s);
}

std::optional<AesKey> key_from_text(std::string_view text) {
  auto bytes = base64_decode(text);
  AesKey key{};
  // The decoded length must match exactly: a 32-byte key is 44 characters of base64, and text that
  // decodes to 31 bytes is refused rather than padded.
  if (!bytes || bytes->size() != key.size()) return std::nullopt;
  std::memcpy(key.data(), bytes->data(), key.size());
  return key;
}

std::string key_text(const AesKey& key) {
  return base64_encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

// The key file's bytes, when it holds exactly one key.
std::expected<AesKey, FileError> read_key_file(const std::filesystem::path& file) {
  auto bytes = FileBytes::read(file);
  if (!bytes) return std::unexpected(bytes.error());
  AesKey key{};
  // Code 0 keeps a wrong length apart from ENOENT, so choose_protector reports such a file as
  // unusable instead of absent.
  if (bytes->size() != key.size()) {
    return std::unexpected(FileError{FileError::Step::Read, "密钥文件长度不正确", 0});
  }
  std::memcpy(key.data(), bytes->data(), key.size());
  return key;
}

}  // namespace

namespace keyring {

Lookup lookup_key() {
  Lookup out;
  auto service = open_service();
  if (!service) {
    out.error = service.error();
    return out;
  }
  auto attrs = our_attributes();
  GError* err = nullptr;
  // Neither SECRET_SEARCH_UNLOCK nor a prompt: a locked item is reported, not opened.
  GList* items = secret_service_search_sync(
      service->get(), schema(), attrs.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &err);
  // A failed search leaves reach at Unreachable, so callers treat it like a missing service.
  if (err) {
    out.error = take_error(err, "密钥环查询失败");
    g_list_free_full(items, g_object_unref);
    return out;
  }
  // The search itself succeeded, so an empty result is still Ready, just without a key.
  out.reach = Reach::Ready;
  bool locked = false;
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    // A locked or malformed item does not end the search, since a later one may still hold a
    // usable key.
    if (secret_item_get_locked(item)) {
      locked = true;
      continue;
    }
    Value value(secret_item_get_secret(item));
    if (!value) continue;
    gsize len = 0;
    const gchar* data = secret_value_get(value.get(), &len);
    if (auto key = key_from_text(std::string_view(data, len))) {
      out.key = *key;
      break;
    }
    out.error = "密钥环中的 Kelvora 密钥格式不正确";
  }
  g_list_free_full(items, g_object_unref);
  // Locked is reported only when no item gave a key: a locked item followed by a good one stays
  // Ready, while a locked one beside a malformed one ends as Locked.
  if (!out.key && locked) {
    out.reach = Reach::Locked;
    out.error = "系统密钥环已锁定";
  }
  return out;
}

bool can_store() {
  auto service = open_service();
  if (!service) return false;
  GError* err = nullptr;
  Collection c(secret_collection_for_alias_sync(service->get(), SECRET_COLLECTION_DEFAULT,
                                                SECRET_COLLECTION_NONE, nullptr, &err));
  if (err) g_error_free(err);
  // A missing default collection gives a null result without an error, so the pointer has to be
  // tested as well as err.
  return c && !secret_collection_get_locked(c.get());
}

std::expected<void, std::string> store_key(const AesKey& key) {
  auto service = open_service();
  if (!service) return std::unexpected(service.error());
  // Storing into a locked or missing collection would prompt; refuse instead.
  if (!can_store()) return std::unexpected(std::string("系统密钥环已锁定或没有默认密钥环"));
  const std::string text = key_text(key);
  Value value(secret_value_new(text.c_str(), static_cast<gssize>(text.size()), "text/plain"));
  auto attrs = our_attributes();
  GError* err = nullptr;
  const std::string label(kLabel);
  if (!secret_service_store_sync(service->get(), schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), value.get(), nullptr, &err)) {
    return std::unexpected(take_error(err, "写入密钥环失败"));
  }
  return {};
}

}  // namespace keyring

KeyringProtector::KeyringProtector(std::filesystem::path keyFile, std::optional<AesKey> known)
    : file_(std::move(keyFile)), cached_(known) {}

std::expected<AesKey, std::string> KeyringProtector::keyring_key(bool create) const {
  // Held across lookup, creation and read-back, so two threads cannot each make a key and seal
  // values with different ones.
  std::lock_guard<std::mutex> lk(mutex_);
  if (cached_) return *cached_;
  keyring::Lookup found = keyring::lookup_key();
  if (found.key) {
    cached_ = found.key;
    return *found.key;
  }
  // Even with `create`, no key is made unless the service is Ready: a locked keyring may already
  // hold ours, and a second key would compete with it.
  if (found.reach != keyring::Reach::Ready) return std::unexpected(found.error);
  if (!create) return std::unexpected(std::string("密钥环中没有 Kelvora 密钥"));

  auto fresh = random_aes_key();
  if (!fresh) return std::unexpected(fresh.error());
  if (auto stored = keyring::store_key(*fresh); !stored) return std::unexpected(stored.error());
  // Use the key only once the keyring gives it back: a key that was not kept would make
  // every value sealed with it unreadable later.
  keyring::Lookup back = keyring::lookup_key();
  if (!back.key || *back.key != *fresh) {
    return std::unexpected(std::string("密钥环未能保存 Kelvora 密钥"));
  }
  cached_ = *fresh;
  return *fresh;
}

std::expected<std::string, std::string> KeyringProtector::protect(std::string_view plain) const {
  // Any keyring failure, including a failed store, falls through to the file's key; its error text
  // is dropped.
  if (auto key = keyring_key(true)) return seal_with_key(*key, plain);
  return file_.protect(plain);
}

std::optional<std::string> KeyringProtector::unprotect(std::string_view stored) const {
  if (!is_protected(stored)) return std::nullopt;
  // Opening passes false, because a fresh key could not open a value sealed earlier. A value
  // sealed with the file's key fails under the keyring's key and goes on to the file.
  if (auto key = keyring_key(false)) {
    if (auto plain = open_with_key(*key, stored)) return plain;
  }
  return file_.unprotect(stored);  // never creates a key file
}

bool KeyringProtector::is_protected(std::string_view stored) const {
  return stored.starts_with(kProtectedPrefix);
}

ChosenProtector choose_protector(const std::filesystem::path& keyFile) {
  ChosenProtector out;
  keyring::Lookup found = keyring::lookup_key();
  if (found.reach == keyring::Reach::Unreachable) {
    // No Secret Service: the key file, as on a system without a desktop keyring.
    std::error_code ec;
    if (std::filesystem::exists(keyFile, ec)) out.keyFile = KeyFileOutcome::Kept;
    out.protector = std::make_shared<FileKeyProtector>(keyFile);
    return out;
  }
  out.keyring = true;
  // Copies `out` when called, so out.keyFile must be set before the call. An empty `known` makes
  // the protector ask the keyring itself on first use.
  auto done = [&](std::optional<AesKey> known) {
    out.protector = std::make_shared<KeyringProtector>(keyFile, known);
    return out;
  };
  auto remove_file = [&] {
    // If the unlink fails, the key stays in both homes; the next start finds them equal and tries
    // the removal again.
    if (::unlink(keyFile.c_str()) != 0) return KeyFileOutcome::Kept;
    (void)flush_directory(keyFile.parent_path());
    return KeyFileOutcome::Moved;
  };

  auto fileKey = read_key_file(keyFile);
  if (!fileKey) {
    // A missing file leaves the outcome at None; any other read error, or a wrong length, is
    // Unusable. Either way the keyring's key is used if there is one.
    if (fileKey.error().code != ENOENT) out.keyFile = KeyFileOutcome::Unusable;
    return done(found.key);
  }
  out.keyFile = KeyFileOutcome::Kept;
  // A locked keyring cannot take the file's key now; a later start moves it.
  if (found.reach == keyring::Reach::Locked) return done(std::nullopt);
  if (found.key) {
    // The same key in both homes: the file is a leftover. Two different keys: values
    // sealed with either must stay readable, so the file stays.
    if (*fileKey == *found.key) out.keyFile = remove_file();
    return done(found.key);
  }
  // From here on, each failure returns with the outcome still Kept and no known key, so the file
  // remains on disk and can still open what it sealed.
  if (!keyring::can_store()) return done(std::nullopt);

  // Move the file's key in: write, read back, compare, and only then remove the file.
  if (!keyring::store_key(*fileKey)) return done(std::nullopt);
  keyring::Lookup back = keyring::lookup_key();
  if (!back.key || *back.key != *fileKey) return done(std::nullopt);
  out.keyFile = remove_file();
  return done(back.key);
}

// choose_protector() for the per-user key file in app_config_dir().
std::string_view key_unavailable_hint() {
  return "（系统密钥环已锁定或不可用）。请解锁系统密钥环后重试，或在设置中重新填写 API Key。";
}

std::shared_ptr<SecretProtector> protector_for_current_user() {
  auto dir = app_config_dir();
  if (!dir) return FileKeyProtector::for_current_user();  // carries the reason
  // Only the protector is passed on; each call queries the keyring again and may move the key
  // file.
  return choose_protector(*dir / FileKeyProtector::kKeyFileName).protector;
}

}  // namespace kelvora::platform
