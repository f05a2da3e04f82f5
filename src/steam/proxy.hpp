#pragma once

// The check on the user's proxy setting. The addresses the operating system gives are
// read by platform/system_proxy_values.hpp.

#include <string_view>

#include "lib/app_error.hpp"

namespace kelvora {

/// Checks a trimmed, non-empty proxy setting: it must be a URL whose scheme is "http" or
/// "https". Errors (INVALID_SETTINGS): "代理地址格式不正确。" for text that is not a URL
/// (e.g. "127.0.0.1:8080"), "代理仅支持 http:// 或 https:// 地址。" for any other scheme
/// (e.g. "socks5://…", or "proxy.local:8080" whose host reads as the scheme).
Result<void> check_proxy_setting(std::string_view text);

}  // namespace kelvora
