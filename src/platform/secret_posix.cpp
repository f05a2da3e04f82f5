/*
 * Seals short secrets with AES-256-GCM under a key kept in a file. `FileKeyProtector` obtains the
 * key through `load_key`, then hands it to `seal_with_key` or `open_with_key`, which hold no state
 * and work with any key of the right size. The file is read, or created on the first `protect`,
 * and the key is then cached in the object under a mutex. Processes that start together agree on
 * one key, because the file is put in place by a hard link that cannot replace an existing one.
 */
#include "platform/secret.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "lib/app_error.hpp"
#include "platform/data_dir.hpp"
#include "platform/file_io.hpp"

namespace kelvora::platform {

namespace {

constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;
// Binds the ciphertext to its use, so it cannot be swapped with another secret of ours.
constexpr std::string_view kAad = "com.kelvora.assistant/apiKey";

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

std::string errno_text() {
  return os_error_text(errno);
}

// The key file's bytes into `key`, which they must fill exactly.
std::expected<void, FileError> read_key_file(const std::filesystem::path& file,
                                             std::array<std::uint8_t, 32>& key) {
  auto bytes = FileBytes::read(file);
  if (!bytes) return std::unexpected(bytes.error());
  // A wrong length is reported with code 0, not ENOENT, so `load_key` returns an error instead of
  // treating the key as missing and making a new one.
  if (bytes->size() != key.size()) {
    return std::unexpected(FileError{FileError::Step::Read, "密钥文件长度不正确", 0});
  }
  std::memcpy(key.data(), bytes->data(), key.size());
  return {};
}

// Creates `dir` and missing parents; the last level gets mode 0700.
bool make_private_dir(const std::filesystem::path& dir, std::string& err) {
  std::error_code ec;
  // Missing parents get default permissions; only the last level is created by `mkdir` with an
  // explicit mode.
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) {
      err = ec.message();
      return false;
    }
  }
  // EEXIST counts as success, since the folder is normally there already or another process may
  // have just made it.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    err = errno_text();
    return false;
  }
  return true;
}

}  // namespace

FileKeyProtector::FileKeyProtector(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {}

FileKeyProtector::FileKeyProtector(std::string resolveError)
    : resolveError_(std::move(resolveError)) {}

std::shared_ptr<FileKeyProtector> FileKeyProtector::for_current_user() {
  auto dir = app_config_dir();
  // `make_shared` cannot reach the private constructor, hence the plain `new`. The object is still
  // usable: the stored error comes back from `load_key` when a key is needed.
  if (!dir) return std::shared_ptr<FileKeyProtector>(new FileKeyProtector(dir.error()));
  return std::make_shared<FileKeyProtector>(*dir / kKeyFileName);
}

std::expected<FileKeyProtector::Key, std::string> FileKeyProtector::load_key(bool create) const {
  // Held for the whole load, so threads sharing this object read or create the key once. Only
  // success is cached; after a failure the next call tries again.
  std::lock_guard<std::mutex> lk(mutex_);
  if (cached_) return *cached_;
  if (!resolveError_.empty()) return std::unexpected(resolveError_);

  Key key{};
  if (auto existing = read_key_file(keyFile_, key)) {
    cached_ = key;
    return key;
  } else if (existing.error().code != ENOENT || !create) {
    // A new key is made only when the file does not exist and the caller asked for one. After any
    // other read error a key may still be there, and data sealed with it would be lost if it were
    // replaced.
    return std::unexpected(existing.error().text);
  }

  std::string err;
  if (!make_private_dir(keyFile_.parent_path(), err)) return std::unexpected(err);
  auto fresh = random_aes_key();
  if (!fresh) return std::unexpected(fresh.error());
  key = *fresh;
  // Write under a temporary name and link it into place, so a concurrent first use
  // never sees a half-written key file.
  std::filesystem::path tmp = keyFile_;
  // The process id keeps two processes from writing to the same temporary file.
  tmp += ".tmp" + std::to_string(::getpid());
  const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
  if (auto written = write_file(tmp, bytes, {.mode = 0600, .flush = true}); !written) {
    ::unlink(tmp.c_str());
    return std::unexpected(written.error().text);
  }
  // `link` fails with EEXIST when the key file already exists. A rename would silently replace the
  // other process's key, and whatever that process had sealed could no longer be opened.
  if (::link(tmp.c_str(), keyFile_.c_str()) != 0) {
    // Saved at once, because the `unlink` below may change `errno`.
    const int e = errno;
    ::unlink(tmp.c_str());
    if (e != EEXIST) return std::unexpected(os_error_text(e));
    // Someone else created it first: use theirs.
    if (auto theirs = read_key_file(keyFile_, key); !theirs) {
      return std::unexpected(theirs.error().text);
    }
  } else {
    ::unlink(tmp.c_str());
    (void)flush_directory(keyFile_.parent_path());  // the key works without it
  }
  cached_ = key;
  return key;
}

std::expected<AesKey, std::string> random_aes_key() {
  AesKey key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return std::unexpected(std::string("无法生成随机密钥"));
  }
  return key;
}

std::expected<std::string, std::string> seal_with_key(const AesKey& key, std::string_view plain) {
  // Nonce, ciphertext and tag share one buffer. GCM adds no padding, so 32 plain bytes give 12 +
  // 32 + 16 = 60 bytes, which become 80 base64 characters, or 84 with the prefix.
  std::string blob(kNonceLen + plain.size() + kTagLen, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(blob.data());
  auto* cipher = nonce + kNonceLen;
  // Each call draws a new nonce, as GCM must not see the same nonce twice under one key. Sealing
  // the same text again therefore gives different output.
  if (RAND_bytes(nonce, static_cast<int>(kNonceLen)) != 1) {
    return std::unexpected(std::string("无法生成随机数"));
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The order matters: cipher, nonce length, key and nonce, then `kAad` with a null output so it
  // is authenticated but not encrypted, then the text. The tag can be fetched only after the final
  // step. The chain stops at the first failure.
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLen),
                          nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                        reinterpret_cast<const unsigned char*>(kAad.data()),
                        static_cast<int>(kAad.size())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), cipher, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLen),
                          cipher + plain.size()) == 1;
  if (!ok) return std::unexpected(std::string("加密失败"));
  return std::string(kProtectedPrefix) + base64_encode(blob);
}

std::optional<std::string> open_with_key(const AesKey& key, std::string_view stored) {
  if (!stored.starts_with(kProtectedPrefix)) return std::nullopt;
  auto blob = base64_decode(stored.substr(kProtectedPrefix.size()));
  // The shortest valid blob is 12 + 16 = 28 bytes, with an empty ciphertext. Anything shorter
  // would make the unsigned subtraction for `cipherLen` wrap round.
  if (!blob || blob->size() < kNonceLen + kTagLen) return std::nullopt;

  const auto* nonce = reinterpret_cast<const unsigned char*>(blob->data());
  const auto* cipher = nonce + kNonceLen;
  const std::size_t cipherLen = blob->size() - kNonceLen - kTagLen;
  std::string plain(cipherLen, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  std::array<unsigned char, kTagLen> tag{};
  std::memcpy(tag.data(), cipher + cipherLen, kTagLen);

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // Mirrors the steps in `seal_with_key`, including the same `kAad`. The expected tag must be set
  // before the final call, which succeeds only if key, nonce, `kAad` and ciphertext all match it.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLen),
                          nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                        reinterpret_cast<const unsigned char*>(kAad.data()),
                        static_cast<int>(kAad.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), out, &len, cipher, static_cast<int>(cipherLen)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLen), tag.data()) ==
          1 &&
      EVP_DecryptFinal_ex(ctx.get(), out + len, &len) == 1;
  // `plain` is already filled before the tag is checked, so it must not be returned unless the
  // whole chain succeeded.
  if (!ok) return std::nullopt;
  return plain;
}

std::expected<std::string, std::string> FileKeyProtector::protect(std::string_view plain) const {
  auto key = load_key(true);
  if (!key) return std::unexpected("无法读取密钥文件: " + key.error());
  return seal_with_key(*key, plain);
}

std::optional<std::string> FileKeyProtector::unprotect(std::string_view stored) const {
  if (!is_protected(stored)) return std::nullopt;
  // Does not create a key: a fresh one could not open text that was sealed earlier.
  auto key = load_key(false);
  if (!key) return std::nullopt;
  return open_with_key(*key, stored);
}

// Looks at the prefix alone, so it answers without the key file and also accepts text whose
// remainder is damaged.
bool FileKeyProtector::is_protected(std::string_view stored) const {
  return stored.starts_with(kPrefix);
}

std::shared_ptr<SecretProtector> protector_in(const std::filesystem::path& folder) {
  return std::make_shared<FileKeyProtector>(folder / FileKeyProtector::kKeyFileName);
}

}  // namespace kelvora::platform
