#pragma once

// The Linux home of the key (keyring_posix.cpp). Windows protects the key with DPAPI
// instead (DpapiProtector in secret.hpp) and has no definition of anything here.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret.hpp"

namespace kelvora::platform {

/// The desktop keyring (Secret Service API through libsecret), as a home for the AES key
/// that protects the API key. Nothing here ever asks the keyring to prompt the user: a
/// prompt would block a headless command, so a locked keyring counts as unavailable.
namespace keyring {

/// Item schema and the one attribute that finds our item.
inline constexpr std::string_view kSchemaName = "com.kelvora.assistant.Key";
inline constexpr std::string_view kPurposeAttribute = "purpose";
inline constexpr std::string_view kPurpose = "api-key-protection";
inline constexpr std::string_view kLabel = "Kelvora 加密密钥（保护 Steam API Key）";

enum class Reach {
  Unreachable,  // no session bus, or no Secret Service on it
  Locked,       // our item is there but locked
  Ready,        // the service answers; `key` holds our item's key, if any
};

struct Lookup {
  Reach reach = Reach::Unreachable;
  std::optional<AesKey> key;
  /// Why, when not Ready (or when the stored item is not a key of ours).
  std::string error;
};

/// Our item, without prompting.
Lookup lookup_key();
/// Whether a new item can be stored without prompting: the default collection exists and
/// is unlocked.
bool can_store();
/// Stores `key` as our item in the default collection (replacing one that is there).
std::expected<void, std::string> store_key(const AesKey& key);

}  // namespace keyring

/// AES-256-GCM protection with the key in the desktop keyring, and the key file as the
/// second home: a new key is sealed with the keyring's key when the keyring holds one or
/// can store one (made on first use), with the file's key otherwise (a locked keyring);
/// opening tries the keyring's key, then the file's. Keyring failures are not remembered,
/// so a keyring unlocked later is used from then on.
class KeyringProtector final : public SecretProtector {
 public:
  explicit KeyringProtector(std::filesystem::path keyFile, std::optional<AesKey> known = {});

  std::expected<std::string, std::string> protect(std::string_view plain) const override;
  std::optional<std::string> unprotect(std::string_view stored) const override;
  bool is_protected(std::string_view stored) const override;

 private:
  std::expected<AesKey, std::string> keyring_key(bool create) const;

  FileKeyProtector file_;
  mutable std::mutex mutex_;
  mutable std::optional<AesKey> cached_;
};

/// What choose_protector() did with the key file.
enum class KeyFileOutcome {
  None,      // there was no key file
  Moved,     // written to the keyring, read back equal, then removed
  Kept,      // left in place (keyring not usable, or it holds a different key)
  Unusable,  // unreadable or of the wrong length: left in place
};

struct ChosenProtector {
  std::shared_ptr<SecretProtector> protector;
  /// A Secret Service answered: the protector is a KeyringProtector.
  bool keyring = false;
  KeyFileOutcome keyFile = KeyFileOutcome::None;
};

/// A KeyringProtector when a Secret Service answers, the key file `keyFile` alone (as a
/// FileKeyProtector) when none does. A key file found beside a usable keyring moves into
/// it: written, read back and compared, and only then removed.
ChosenProtector choose_protector(const std::filesystem::path& keyFile);

}  // namespace kelvora::platform
