#pragma once

// Telling whether a text is an absolute URL, and what its scheme and host are, the way
// browsers do; used to check addresses before they are handed to the desktop.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

struct ParsedUrl {
  /// Lower case, without the ":".
  std::string scheme;
  /// Lower case for http(s)-like schemes; "" for addresses without an authority
  /// ("localhost:7890" has scheme "localhost" and no host).
  std::string host;
  std::optional<std::uint16_t> port;
};

/// Parses `text` as an absolute URL following the WHATWG URL standard's rules for the
/// scheme, authority, host and port (no base URL). nullopt when a browser would refuse
/// it: "127.0.0.1:7890" (no scheme), "http://" (no host), "http://h:70000" (port).
/// International domain names are accepted as written, not converted to punycode.
std::optional<ParsedUrl> parse_url(std::string_view text);

}  // namespace kelvora
