#include "steam/proxy.hpp"

#include <curl/curl.h>

#include <memory>

#include "store/normalize.hpp"

namespace kelvora {

namespace {

bool ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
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

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// True when libcurl reads `url` as an absolute URL with a non-empty host.
bool has_host(const std::string& url) {
  // libcurl reads a C string: text after a NUL would be checked away but kept.
  if (url.find('\0') != std::string::npos) return false;
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return false;
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) {
    return false;
  }
  const bool ok = host[0] != '\0';
  curl_free(host);
  return ok;
}

std::string_view trim(std::string_view s) {
  return trim_unicode(s);
}

}  // namespace

Result<void> check_proxy_setting(std::string_view text) {
  const auto scheme = url_scheme(text);
  if (!scheme) return std::unexpected(AppError::invalid_settings("代理地址格式不正确。"));
  if (*scheme != "http" && *scheme != "https") {
    return std::unexpected(AppError::invalid_settings("代理仅支持 http:// 或 https:// 地址。"));
  }
  // Browsers skip any slashes after a special scheme; libcurl wants exactly two.
  std::string_view rest = text.substr(scheme->size() + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  if (!has_host(*scheme + "://" + std::string(rest))) {
    return std::unexpected(AppError::invalid_settings("代理地址格式不正确。"));
  }
  return {};
}

std::optional<std::string> normalize_proxy_address(std::string_view address) {
  address = trim(address);
  if (address.empty()) return std::nullopt;
  std::string candidate;
  if (address.starts_with("http://") || address.starts_with("https://")) {
    candidate = std::string(address);
  } else if (address.find("://") != std::string_view::npos) {
    return std::nullopt;  // e.g. a socks5 address written with its scheme
  } else {
    candidate = "http://" + std::string(address);
  }
  if (!has_host(candidate)) return std::nullopt;
  return candidate;
}

std::optional<std::string> pick_proxy_server(std::string_view proxyServer) {
  std::optional<std::string> candidate;
  std::string_view rest = trim(proxyServer);
  while (true) {
    const std::size_t semi = rest.find(';');
    const std::string_view piece = trim(rest.substr(0, semi));
    const std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      const std::string protocol = ascii_lower(trim(piece.substr(0, eq)));
      const std::string_view addr = trim(piece.substr(eq + 1));
      if (!addr.empty()) {
        if (protocol == "http") {
          candidate = normalize_proxy_address(addr);
          break;  // the http entry decides
        }
        if (protocol == "https" && !candidate) candidate = normalize_proxy_address(addr);
      }
    } else if (!candidate) {
      candidate = normalize_proxy_address(piece);
    }
    if (semi == std::string_view::npos) break;
    rest = rest.substr(semi + 1);
  }
  return candidate;
}

std::string utf16le_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> std::uint32_t {
    return static_cast<std::uint8_t>(bytes[2 * i]) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[2 * i + 1])) << 8);
  };
  auto put = [&](std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  const std::size_t n = bytes.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const std::uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    put((u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return out;
}

std::optional<std::string> parse_internet_settings_proxy(
    const std::optional<RegistryValue>& proxyEnable,
    const std::optional<RegistryValue>& proxyServer) {
  if (!proxyEnable || proxyEnable->data.size() != 4) return std::nullopt;
  const auto* b = reinterpret_cast<const std::uint8_t*>(proxyEnable->data.data());
  std::uint32_t enabled = 0;
  if (proxyEnable->type == kRegDword) {
    enabled = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  } else if (proxyEnable->type == kRegDwordBigEndian) {
    enabled = b[3] | (b[2] << 8) | (b[1] << 16) | (static_cast<std::uint32_t>(b[0]) << 24);
  } else {
    return std::nullopt;
  }
  if (enabled == 0) return std::nullopt;

  if (!proxyServer) return std::nullopt;
  const std::uint32_t type = proxyServer->type;
  if (type != kRegSz && type != kRegExpandSz && type != kRegMultiSz) return std::nullopt;
  std::string_view raw = proxyServer->data;
  if (raw.size() % 2 != 0) return std::nullopt;  // not UTF-16
  while (raw.size() >= 2 && raw[raw.size() - 1] == '\0' && raw[raw.size() - 2] == '\0') {
    raw.remove_suffix(2);
  }
  std::string text = utf16le_to_utf8(raw);
  if (type == kRegMultiSz) {
    for (char& c : text) {
      if (c == '\0') c = '\n';
    }
  }
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  return pick_proxy_server(trimmed);
}

}  // namespace kelvora
