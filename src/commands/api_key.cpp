/*
 * Unseals the saved API key with no lock held, then takes the store lock just to keep the result.
 */
#include "commands/api_key.hpp"

#include "platform/secret.hpp"
#include "store/normalize.hpp"

namespace kelvora {

AppError api_key_unavailable() {
  return AppError::io("Steam API Key 已加密保存，但解密它所需的密钥现在无法取得" +
                      std::string(platform::key_unavailable_hint()));
}

Result<std::string> open_sealed_api_key(AppState& state, const std::string& sealed) {
  auto plain = state.secrets->unprotect(sealed);
  if (!plain) return std::unexpected(api_key_unavailable());
  std::string key(trim_unicode(*plain));
  auto lock = state.lock_store();
  PersistedSettings& s = lock->settings;
  // The settings may have changed during the unsealing, so only the very value that was opened is
  // replaced.
  if (s.apiKey.empty() && s.sealedApiKey == sealed) {
    s.apiKey = key;
    s.sealedApiKey.clear();
  }
  return key;
}

}  // namespace kelvora
