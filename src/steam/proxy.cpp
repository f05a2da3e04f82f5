#include "steam/proxy.hpp"

#include <optional>
#include <string>

#include "platform/system_proxy_values.hpp"

namespace kelvora {

namespace {

bool ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The scheme of an absolute URL as browsers read it: a letter, then letters, digits,
// "+", "-" or ".", up to the first ":". Nothing when the text does not start like that
// (so "127.0.0.1:8080" is not a URL, while "proxy.local:8080" has the scheme
// "proxy.local").
std::optional<std::string> url_scheme(std::string_view text) {
  if (text.empty() || !ascii_alpha(text.front())) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return ascii_lower(text.substr(0, i));
    if (!(ascii_alpha(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<void> check_proxy_setting(std::string_view text) {
  const auto scheme = url_scheme(text);
  if (!scheme) return std::unexpected(AppError::invalid_settings("代理地址格式不正确。"));
  if (*scheme != "http" && *scheme != "https") {
    return std::unexpected(AppError::invalid_settings("代理仅支持 http:// 或 https:// 地址。"));
  }
  // Browsers skip any slashes after a special scheme; the HTTP stacks want exactly two.
  std::string_view rest = text.substr(scheme->size() + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  if (!platform::url_has_host(*scheme + "://" + std::string(rest))) {
    return std::unexpected(AppError::invalid_settings("代理地址格式不正确。"));
  }
  return {};
}

}  // namespace kelvora
