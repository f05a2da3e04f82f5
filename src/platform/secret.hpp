#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

/// Turns the API key into the text stored in the data file and back.
class SecretProtector {
 public:
  virtual ~SecretProtector() = default;
  /// The protected text for a non-empty plain key. Error: a text.
  virtual std::expected<std::string, std::string> protect(std::string_view plain) const = 0;
  /// The plain key inside `stored`, or nullopt when `stored` is not protected data that
  /// this facility accepts (the caller then takes `stored` itself as the plain key).
  virtual std::optional<std::string> unprotect(std::string_view stored) const = 0;
  /// Whether `stored` has this facility's protected form, whether or not the key that
  /// opens it is at hand right now. Such text is never a plain key: when unprotect()
  /// fails on it, the caller keeps it as it is.
  virtual bool is_protected(std::string_view stored) const {
    (void)stored;
    return false;
  }
};

namespace platform {

/// The protector for the current user: on Linux the AES key in the desktop keyring or the
/// key file (choose_protector in keyring.hpp), on Windows DPAPI (DpapiProtector).
std::shared_ptr<SecretProtector> protector_for_current_user();

/// A protector for tests and tools that must not touch the user's own key: on Linux a key
/// file in `folder` (FileKeyProtector); on Windows DPAPI, which keeps no file.
std::shared_ptr<SecretProtector> protector_in(const std::filesystem::path& folder);

/// Why a protected key cannot be opened on this system and what the user can do: the end
/// of the "key unavailable" message, after "…密钥现在无法取得".
std::string_view key_unavailable_hint();

// ---- The Linux home of the key: AES-256-GCM with OpenSSL, the key in the keyring (see
// keyring.hpp) or a key file. The functions and the class are defined in secret_posix.cpp
// only; Windows has no definition of them.

/// The protected form shared by every Linux home of the key:
/// kProtectedPrefix + base64(nonce[12] | AES-256-GCM ciphertext | tag[16]).
inline constexpr std::string_view kProtectedPrefix = "kv1:";
using AesKey = std::array<std::uint8_t, 32>;

/// A fresh random key. Error: a text.
std::expected<AesKey, std::string> random_aes_key();
/// The protected form of `plain` under `key`. Error: a text.
std::expected<std::string, std::string> seal_with_key(const AesKey& key, std::string_view plain);
/// The plain text inside `stored`, or nullopt when it is not in the protected form or was
/// not sealed with `key`.
std::optional<std::string> open_with_key(const AesKey& key, std::string_view stored);

/// Protected form: kPrefix + base64(nonce[12] | AES-256-GCM ciphertext | tag[16]).
/// The 256-bit key is random, made on first use, and kept in a 0600 file inside a 0700
/// folder of the user's config directory (never the data directory).
class FileKeyProtector final : public SecretProtector {
 public:
  static constexpr std::string_view kPrefix = kProtectedPrefix;
  static constexpr std::string_view kKeyFileName = "secret.key";

  explicit FileKeyProtector(std::filesystem::path keyFile);
  /// Key file in app_config_dir(). If that cannot be resolved, protect() reports why.
  static std::shared_ptr<FileKeyProtector> for_current_user();

  std::expected<std::string, std::string> protect(std::string_view plain) const override;
  std::optional<std::string> unprotect(std::string_view stored) const override;
  bool is_protected(std::string_view stored) const override;

  const std::filesystem::path& key_file() const { return keyFile_; }

 private:
  using Key = AesKey;
  explicit FileKeyProtector(std::string resolveError);
  // Reads the key file; with `create`, makes one when it does not exist.
  std::expected<Key, std::string> load_key(bool create) const;

  std::filesystem::path keyFile_;
  std::string resolveError_;
  mutable std::mutex mutex_;
  mutable std::optional<Key> cached_;
};

// ---- The Windows home of the key. Defined in secret_windows.cpp only.

/// DPAPI (CryptProtectData) for the current Windows user, without any prompt. Protected
/// form: kPrefix + base64(the DPAPI blob). The blob opens only for the same user (on any
/// machine their profile roams to), so nothing of the key is kept by the program.
class DpapiProtector final : public SecretProtector {
 public:
  static constexpr std::string_view kPrefix = "kvd1:";

  std::expected<std::string, std::string> protect(std::string_view plain) const override;
  /// nullopt for anything but an intact blob of this user's, sealed by this program.
  std::optional<std::string> unprotect(std::string_view stored) const override;
  /// True for kPrefix text, and for the Linux form (kProtectedPrefix): a key protected on
  /// Linux and copied over is data this user cannot open, never a plain key.
  bool is_protected(std::string_view stored) const override;
};

// ---- Shared.

/// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);
/// Strict decoding (padding required, no white space); nullopt when not base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace platform
}  // namespace kelvora
