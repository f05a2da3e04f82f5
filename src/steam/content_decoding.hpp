#pragma once

// Undoing an answer's Content-Encoding where the HTTP stack does not: WinHTTP without its
// decompression option (Wine's) hands compressed bodies over as they came.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

/// Output limit of one decoded body, so that a small hostile answer cannot claim the
/// whole memory; the largest Steam answers (a collector's owned games) are a few MB.
inline constexpr std::size_t kMaxDecodedBody = std::size_t{64} << 20;

/// The body with `contentEncoding` undone: a comma-separated list of codings, applied in
/// order, each "gzip"/"x-gzip" (RFC 1952, members in sequence), "deflate" (a zlib stream,
/// or a bare deflate stream as some servers send) or "identity"; names compare without
/// regard to case. Nothing for any other coding, damaged or truncated data, a failed
/// check value, or a result past kMaxDecodedBody.
std::optional<std::string> decode_content(std::string_view contentEncoding, std::string_view body);

/// A bare deflate stream (RFC 1951); `consumed` receives the bytes it took.
std::optional<std::string> inflate_raw(std::string_view data, std::size_t& consumed);

}  // namespace kelvora
