#include "platform/secret.hpp"

#include <windows.h>

#include "platform/windows_text.hpp"

namespace kelvora::platform {

namespace {

// Binds the blob to its use, so that another program's DPAPI blob of this user (or one of
// ours for another purpose) does not open as the API key.
constexpr std::string_view kEntropy = "com.kelvora.assistant/apiKey";

DATA_BLOB blob_of(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// Takes a blob the system allocated, wiping it first when it held a secret.
std::string take(DATA_BLOB& out, bool wipe) {
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (wipe) ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  out = {};
  return bytes;
}

}  // namespace

std::expected<std::string, std::string> DpapiProtector::protect(std::string_view plain) const {
  DATA_BLOB in = blob_of(plain);
  DATA_BLOB entropy = blob_of(kEntropy);
  DATA_BLOB out{};
  if (!::CryptProtectData(&in, L"Kelvora Steam API Key", &entropy, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::unexpected("无法加密 API Key: " + windows_error_text(::GetLastError()));
  }
  return std::string(kPrefix) + base64_encode(take(out, false));
}

std::optional<std::string> DpapiProtector::unprotect(std::string_view stored) const {
  if (!stored.starts_with(kPrefix)) return std::nullopt;
  auto blob = base64_decode(stored.substr(kPrefix.size()));
  if (!blob || blob->empty()) return std::nullopt;
  DATA_BLOB in = blob_of(*blob);
  DATA_BLOB entropy = blob_of(kEntropy);
  DATA_BLOB out{};
  // Another user's blob, a damaged one or one sealed with other entropy all fail here.
  if (!::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
    return std::nullopt;
  }
  return take(out, true);
}

bool DpapiProtector::is_protected(std::string_view stored) const {
  return stored.starts_with(kPrefix) || stored.starts_with(kProtectedPrefix);
}

std::string_view key_unavailable_hint() {
  // DPAPI opens only what this Windows user sealed on this computer.
  return "（它由另一个 Windows 用户或另一台电脑加密保存，无法在这里解开）。"
         "请在设置中重新填写 API Key。";
}

std::shared_ptr<SecretProtector> protector_for_current_user() {
  return std::make_shared<DpapiProtector>();
}

std::shared_ptr<SecretProtector> protector_in(const std::filesystem::path&) {
  return std::make_shared<DpapiProtector>();
}

}  // namespace kelvora::platform
