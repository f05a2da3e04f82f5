/*
 * Turns the proxy values Windows stores into an address with a scheme, or into nothing.
 * parse_internet_settings_proxy checks the value types and decodes the UTF-16 text,
 * pick_proxy_server chooses one entry of the list, and normalize_proxy_address adds a scheme and
 * keeps the result only if url_has_host accepts it. The functions share no state. The views they
 * pass along point into the caller's text, so that text has to outlive the call.
 */
#include "platform/system_proxy_values.hpp"

namespace kelvora::platform {

namespace {

bool ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool ascii_hex(char c) {
  return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Byte length of the white space character (the Unicode White_Space set, as the store's
// text trimming reads it) that starts at s[i], or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  // A byte past the end reads as 0, so a sequence cut short at the end of the text does not match.
  const auto b = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  const unsigned c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  // The lower bound of 0x80 on the third byte matters: a missing byte reads as 0 and would
  // otherwise pass the `<= 0x8A` test.
  if (c == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF) &&
      b(2) >= 0x80) {
    return 3;  // U+2000…U+200A, U+2028, U+2029, U+202F
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view trim(std::string_view s) {
  while (const std::size_t n = space_at(s, 0)) s.remove_prefix(n);
  // Seen from the back, the start of the last character is unknown. Suffixes of one to three bytes
  // are tried, and one is cut only when the white space character starting there fills it exactly.
  while (!s.empty()) {
    std::size_t n = 0;
    for (std::size_t len = 1; len <= 3 && len <= s.size() && n == 0; ++len) {
      if (space_at(s, s.size() - len) == len) n = len;
    }
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

// A textual IPv6 address (without brackets or zone): eight groups of one to four hex
// digits, or fewer with one "::", the last two groups possibly written as dotted IPv4.
bool ipv6_address(std::string_view s) {
  // Counts 16-bit groups, while `compressed` remembers that "::" was seen. "fe80::1" ends with two
  // groups and passes because it is compressed; "1:2:3" ends with three and fails.
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (s.starts_with("::")) {
    compressed = true;
    i = 2;
    if (i == s.size()) return true;
  } else if (s.starts_with(":")) {
    return false;
  }
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && ascii_hex(s[j]) && j - i < 5) ++j;
    // The hex scan has already run over the first decimal part, so the tail is read again from the
    // start of the group.
    if (j < s.size() && s[j] == '.') {
      // Dotted IPv4 tail: four decimal parts of at most 255, worth two groups.
      std::string_view tail = s.substr(i);
      int parts = 0;
      std::size_t k = 0;
      while (k <= tail.size()) {
        std::size_t e = k;
        int value = 0;
        while (e < tail.size() && ascii_digit(tail[e]) && e - k < 4) {
          value = value * 10 + (tail[e] - '0');
          ++e;
        }
        if (e == k || e - k > 3 || value > 255) return false;
        // A leading zero is refused: "0" passes, "01" does not.
        if (e - k > 1 && tail[k] == '0') return false;
        ++parts;
        if (e == tail.size()) break;
        if (tail[e] != '.') return false;
        k = e + 1;
      }
      if (parts != 4) return false;
      groups += 2;
      i = s.size();
      break;
    }
    // The scan stops after five digits, which is enough to tell a group that is too long from a
    // valid one of four.
    if (j == i || j - i > 4) return false;
    ++groups;
    if (j == s.size()) {
      i = j;
      break;
    }
    if (s[j] != ':') return false;
    if (j + 1 < s.size() && s[j + 1] == ':') {
      if (compressed) return false;
      compressed = true;
      i = j + 2;
      if (i == s.size()) break;
    } else {
      i = j + 1;
      if (i == s.size()) return false;  // a single trailing ":"
    }
  }
  // "::" stands for at least one group, so at most seven may be written beside it:
  // "1:2:3:4:5:6:7::" is the longest such form.
  return compressed ? groups <= 7 : groups == 8;
}

// "[address]" or "[address%zone]" (the zone's "%" may be written "%25").
bool bracketed_ipv6(std::string_view host) {
  // The shortest bracketed address is "[::]", four characters.
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  std::string_view inner = host.substr(1, host.size() - 2);
  const std::size_t pct = inner.find('%');
  if (pct != std::string_view::npos) {
    std::string_view zone = inner.substr(pct + 1);
    // "%25eth0" gives the zone "eth0". A zone that is just "25" keeps its digits, since removing
    // them would leave nothing.
    if (zone.starts_with("25") && zone.size() > 2) zone.remove_prefix(2);
    if (zone.empty() || zone.size() > 15) return false;
    inner = inner.substr(0, pct);
  }
  for (char c : inner) {
    if (!(ascii_hex(c) || c == ':' || c == '.')) return false;
  }
  return ipv6_address(inner);
}

}  // namespace

// Takes the URL apart from left to right: scheme, slashes, authority, user part, port, host. The
// control byte test comes first and covers the whole text, including the path and the user part
// that later steps ignore.
bool url_has_host(std::string_view url) {
  for (char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return false;
  }
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !ascii_alpha(url.front())) return false;
  for (char c : url.substr(0, colon)) {
    if (!(ascii_alpha(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  std::string_view rest = url.substr(colon + 1);
  std::size_t slashes = 0;
  while (slashes < rest.size() && rest[slashes] == '/') ++slashes;
  if (slashes < 1 || slashes > 3) return false;
  rest.remove_prefix(slashes);

  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Cuts at the first "@". A further one stays behind and then fails as a bad character in a name
  // or as a non-digit in a port.
  if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  bool hasPort = false;
  // A bracketed host contains colons of its own, so its port is looked for only after the closing
  // bracket.
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      hasPort = true;
      port = authority.substr(close + 2);
    }
  } else if (const std::size_t c = authority.find(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    hasPort = true;
    port = authority.substr(c + 1);
  }
  if (hasPort && !port.empty()) {
    std::uint32_t value = 0;
    for (char c : port) {
      if (!ascii_digit(c)) return false;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Testing after each digit keeps `value` small, so a long run of digits cannot overflow it.
      if (value > 65535) return false;
    }
  }
  if (host.empty()) return false;
  if (host.front() == '[') return bracketed_ipv6(host);
  // A name is percent-decoded before it is checked; a "%" that starts no escape stays.
  std::string name;
  for (std::size_t i = 0; i < host.size(); ++i) {
    // "%41" becomes 4 * 16 + 1 = 65, the letter "A". Decoding before the character test below
    // means "%2F" is refused just like a plain "/".
    if (host[i] == '%' && i + 2 < host.size() && ascii_hex(host[i + 1]) && ascii_hex(host[i + 2])) {
      const auto hex = [](char c) { return ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; };
      const auto byte = static_cast<unsigned char>(hex(host[i + 1]) * 16 + hex(host[i + 2]));
      if (byte < 0x20) return false;
      name += static_cast<char>(byte);
      i += 2;
    } else {
      name += host[i];
    }
  }
  constexpr std::string_view kBad = " \r\n\t/:#?!@{}[]\\$'\"^`*<>=;,+&()";
  return name.find_first_of(kBad) == std::string::npos;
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
  if (!url_has_host(candidate)) return std::nullopt;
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
      // An entry without an address, such as "http=", is passed over and so does not end the
      // search.
      if (!addr.empty()) {
        if (protocol == "http") {
          // This assignment replaces an https or bare address found earlier, even when the http
          // address is refused and the result is therefore nothing.
          candidate = normalize_proxy_address(addr);
          break;  // the http entry decides
        }
        if (protocol == "https" && !candidate) candidate = normalize_proxy_address(addr);
      }
    } else if (!candidate) {
      // An empty piece, as between two semicolons, normalises to nothing and leaves the place open
      // for a later entry.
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
  // An odd last byte forms no unit and is ignored.
  const std::size_t n = bytes.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const std::uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // Only this unit is replaced. A unit after an unpaired high surrogate is read again on its own
    // in the next round.
    put((u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return out;
}

std::optional<std::string> parse_internet_settings_proxy(
    const std::optional<RegistryValue>& proxyEnable,
    const std::optional<RegistryValue>& proxyServer) {
  // The size is settled before the type because both DWORD branches read b[0] to b[3].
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
  // Strips terminators in whole units. Testing both bytes keeps the last ASCII letter, whose high
  // byte is zero as well.
  while (raw.size() >= 2 && raw[raw.size() - 1] == '\0' && raw[raw.size() - 2] == '\0') {
    raw.remove_suffix(2);
  }
  std::string text = utf16le_to_utf8(raw);
  if (type == kRegMultiSz) {
    // Line feeds that stand beside a ";" are trimmed off later; one left inside an address makes
    // url_has_host refuse it.
    for (char& c : text) {
      if (c == '\0') c = '\n';
    }
  }
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  return pick_proxy_server(trimmed);
}

}  // namespace kelvora::platform
