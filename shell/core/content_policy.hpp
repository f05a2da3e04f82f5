#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvora::shell {

/// The literal in index.html that is replaced by a fresh nonce on every load.
inline constexpr std::string_view kNoncePlaceholder = "__CSP_NONCE__";

/// The Content-Security-Policy header value sent with every response of the asset
/// scheme. With a nonce, `'nonce-<nonce>'` is added to style-src so the inline
/// style of index.html that carries it may apply.
std::string content_security_policy(std::optional<std::string_view> nonce = std::nullopt);

/// A fresh nonce: 128 bits from the system's random source, base64 (24 characters).
std::string make_nonce();

/// `html` with every occurrence of the placeholder replaced by `nonce`.
std::string substitute_nonce(std::string_view html, std::string_view nonce);

/// True when `nonce` only holds characters a CSP nonce source may carry
/// (base64 or base64url, optional trailing '=' padding) and is not empty.
bool is_valid_nonce(std::string_view nonce);

}  // namespace kelvora::shell
