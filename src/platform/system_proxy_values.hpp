#pragma once

// Reading proxy addresses as the operating system stores them: the raw values of the
// Windows per-user Internet Settings, ProxyServer texts, and the check that an address is
// a URL with a host. Pure functions, built on every system; system_proxy_windows.cpp
// fetches the raw values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::platform {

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

/// True when `url` is an absolute URL ("scheme://…") whose authority holds a well-formed
/// host: a name without separator or reserved characters, or a bracketed IPv6 address;
/// an optional port of at most 65535; an optional "user:password@". Control bytes,
/// spaces and NULs anywhere make it false. One to three slashes may follow the scheme.
/// These are the rules libcurl's URL parser applies to http(s) addresses.
bool url_has_host(std::string_view url);

/// A proxy address from the operating system: trimmed; "http://" or "https://" kept;
/// another "…://" scheme refused; otherwise "http://" put in front. Nothing unless the
/// result is a URL with a host.
std::optional<std::string> normalize_proxy_address(std::string_view address);

/// Walks a ProxyServer text ("http=A;https=B", "A", …): an http entry wins, else the
/// first https entry or bare address; other protocols are ignored.
std::optional<std::string> pick_proxy_server(std::string_view proxyServer);

/// The proxy of the per-user Internet Settings: ProxyEnable must be a non-zero 4-byte
/// DWORD (little- or big-endian), ProxyServer a UTF-16 string value (REG_SZ,
/// REG_EXPAND_SZ unexpanded, REG_MULTI_SZ with its NULs read as line feeds). Anything
/// missing or malformed gives nothing; no error is ever reported.
std::optional<std::string> parse_internet_settings_proxy(
    const std::optional<RegistryValue>& proxyEnable,
    const std::optional<RegistryValue>& proxyServer);

/// UTF-16LE bytes to UTF-8 (unpaired surrogates become U+FFFD).
std::string utf16le_to_utf8(std::string_view bytes);

}  // namespace kelvora::platform
