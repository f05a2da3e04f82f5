#pragma once

// Choosing the proxy: checks on the user's setting and the reading of the Windows
// per-user Internet Settings values. Pure functions; the platform layer fetches the raw
// values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_error.hpp"

namespace kelvora {

/// Checks a trimmed, non-empty proxy setting: it must be a URL whose scheme is "http" or
/// "https". Errors (INVALID_SETTINGS): "代理地址格式不正确。" for text that is not a URL
/// (e.g. "127.0.0.1:8080"), "代理仅支持 http:// 或 https:// 地址。" for any other scheme
/// (e.g. "socks5://…", or "proxy.local:8080" whose host reads as the scheme).
Result<void> check_proxy_setting(std::string_view text);

/// A proxy address from the operating system: trimmed; "http://" or "https://" kept;
/// another "…://" scheme refused; otherwise "http://" put in front. Nothing unless the
/// result is a URL with a host.
std::optional<std::string> normalize_proxy_address(std::string_view address);

/// Walks a ProxyServer text ("http=A;https=B", "A", …): an http entry wins, else the
/// first https entry or bare address; other protocols are ignored.
std::optional<std::string> pick_proxy_server(std::string_view proxyServer);

/// Registry value types that matter here.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegDwordBigEndian = 5;
inline constexpr std::uint32_t kRegMultiSz = 7;

/// One raw registry value: its type and bytes as stored.
struct RegistryValue {
  std::uint32_t type = 0;
  std::string data;
};

/// The proxy of the per-user Internet Settings: ProxyEnable must be a non-zero 4-byte
/// DWORD (little- or big-endian), ProxyServer a UTF-16 string value (REG_SZ,
/// REG_EXPAND_SZ unexpanded, REG_MULTI_SZ with its NULs read as line feeds). Anything
/// missing or malformed gives nothing; no error is ever reported.
std::optional<std::string> parse_internet_settings_proxy(
    const std::optional<RegistryValue>& proxyEnable,
    const std::optional<RegistryValue>& proxyServer);

/// UTF-16LE bytes to UTF-8 (unpaired surrogates become U+FFFD).
std::string utf16le_to_utf8(std::string_view bytes);

}  // namespace kelvora
