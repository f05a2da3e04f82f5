#pragma once

#include <string>
#include <string_view>

namespace kelvora::shell {

/// `text` as a double-quoted literal that is valid both as JSON and as a JavaScript
/// string: quotes, backslashes, every control character, U+2028/U+2029 and every
/// other non-ASCII character are written as escapes, so the result is plain ASCII.
/// Bytes that are not valid UTF-8 become U+FFFD.
std::string quote_js_string(std::string_view text);

/// The script that hands one event to the page, or does nothing when the page has
/// not installed its receiver yet:
///   typeof window.__kelvoraEvent === "function" && window.__kelvoraEvent("<name>", "<payload>")
std::string event_script(std::string_view name, std::string_view payloadJson);

}  // namespace kelvora::shell
