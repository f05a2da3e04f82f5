#include "platform/system_proxy.hpp"

#include <windows.h>

#include "platform/system_proxy_values.hpp"

namespace kelvora::platform {

namespace {

constexpr const wchar_t* kInternetSettings =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A value of the key exactly as stored: its type and bytes, an expandable string not
// expanded. Nothing when it is missing or cannot be read.
std::optional<RegistryValue> read_raw(const wchar_t* name) {
  constexpr DWORD kFlags = RRF_RT_ANY | RRF_NOEXPAND;
  DWORD type = 0;
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name, kFlags, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The value may grow between the two calls; a few rounds settle it.
  for (int round = 0; round < 4; ++round) {
    RegistryValue value{type, std::string(size, '\0')};
    const LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name, kFlags, &type,
                                    value.data.data(), &size);
    if (rc == ERROR_SUCCESS) {
      value.type = type;
      value.data.resize(size);
      return value;
    }
    if (rc != ERROR_MORE_DATA) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_desktop_proxy() {
  return parse_internet_settings_proxy(read_raw(L"ProxyEnable"), read_raw(L"ProxyServer"));
}

}  // namespace kelvora::platform
