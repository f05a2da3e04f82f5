/*
 * Splits an absolute URL into scheme, host and port, refusing what does not parse. parse_url
 * cleans the text, reads the scheme and cuts out the authority, and parse_host_port then checks
 * that part by the kind of host: bracketed IPv6, opaque, or domain. Domains are percent-decoded
 * and lower-cased before they are tested for IPv4 form, so the test sees the final host. Path,
 * query and user info are skipped without being checked.
 */
#include "commands/url.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace kelvora {

namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// ASCII only: bytes of non-ASCII names pass through unchanged, whatever the locale.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// The caller must have checked is_hex; other characters give meaningless values. 'F' gives 5 + 10
// = 15.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

// Compares exactly, so the scheme must already be in lower case.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Host code points no host may contain (the opaque-host set; domains add more below).
bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Applied after percent-decoding, so a '%' still present is refused: "a%2541" decodes once to
// "a%41" and fails.
bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Makes a single pass and does not decode its own output. A '%' without two hex digits after it is
// kept as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// One IPv4 part: decimal, 0x-hex or 0-octal. nullopt when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // A bare "0x" counts as zero. A lone "0" does not get here empty, since both prefixes need at
  // least two characters.
  if (part.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : part) {
    int d;
    if (radix == 16) {
      if (!is_hex(c)) return std::nullopt;
      d = hex_value(c);
    } else {
      if (!is_digit(c)) return std::nullopt;
      d = c - '0';
      // Refuses 8 and 9 in octal parts, so "08" is not a number.
      if (d >= radix) return std::nullopt;
    }
    // The cap below keeps v small enough that this product cannot overflow 64 bits, however long
    // the part is.
    v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFull * 256) v = 0xFFFFFFFFull * 256;  // saturate: already too big
  }
  return v;
}

// Always returns at least one part, so callers may use back() unchecked. Empty parts are kept:
// "a." gives "a" and "". The parts are views into s and must not outlive its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// A domain whose last label is numeric must be a valid IPv4 address.
bool ends_in_number(std::string_view domain) {
  auto parts = split(domain, '.');
  // One trailing dot is allowed, so "1.2.3.4." is judged by its "4".
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool allDigits = true;
    for (char c : last) allDigits = allDigits && is_digit(c);
    // Any all-digit label counts, even one ipv4_number refuses. "a.09" is therefore treated as an
    // IPv4 address and then rejected, not accepted as a name.
    if (allDigits) return true;
  }
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

bool valid_ipv4(std::string_view domain) {
  auto parts = split(domain, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // Also keeps 5 - nums.size() below at least 1; being unsigned, it would otherwise wrap.
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> nums;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return false;
    nums.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < nums.size(); ++i) {
    if (nums[i] > 255) return false;
  }
  // The last part fills all the bytes the earlier ones leave. "127.1" has two parts, so the last
  // may go up to 256^3 - 1; with four parts the limit is 256.
  std::uint64_t limit = 1;
  for (std::size_t i = 0; i < 5 - nums.size(); ++i) limit *= 256;
  return nums.back() < limit;
}

bool valid_ipv6(std::string_view s) {
  // Eight 16-bit pieces, one "::" standing for a run of zero pieces, an optional dotted
  // IPv4 tail in place of the last two.
  int pieces = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (s.starts_with("::")) {
    compressed = true;
    i = 2;
    if (s.size() == 2) return true;
  } else if (s.starts_with(":")) {
    return false;
  }
  while (i < s.size()) {
    if (pieces == 8) return false;
    // A colon at this point is the second of a pair, because the first was consumed after the
    // preceding piece. In "1::2", the piece "1" takes one colon and this branch takes the other.
    if (s[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
      if (i == s.size()) break;
      continue;
    }
    std::size_t start = i;
    while (i < s.size() && is_hex(s[i]) && i - start < 4) ++i;
    if (i < s.size() && s[i] == '.') {
      // IPv4 tail: strict dotted decimal.
      if (pieces > 6) return false;
      auto parts = split(s.substr(start), '.');
      if (parts.size() != 4) return false;
      for (auto p : parts) {
        if (p.empty() || p.size() > 3) return false;
        if (p.size() > 1 && p[0] == '0') return false;
        int v = 0;
        for (char c : p) {
          if (!is_digit(c)) return false;
          v = v * 10 + (c - '0');
        }
        if (v > 255) return false;
      }
      pieces += 2;
      i = s.size();
      break;
    }
    if (i == start) return false;
    ++pieces;
    if (i == s.size()) break;
    // Also catches groups of five or more hex digits, as the scan stops after four.
    if (s[i] != ':') return false;
    ++i;
    if (i == s.size()) return false;  // trailing single ":"
  }
  // "::" must stand for at least one piece, so eight written pieces together with it are too many.
  return compressed ? pieces < 8 : pieces == 8;
}

// Parses "host[:port]" of an authority. `special` selects the domain rules.
bool parse_host_port(std::string_view hp, bool special, ParsedUrl& out) {
  std::string_view host = hp;
  std::string_view port;
  bool hasPort = false;
  // Brackets are handled first because an IPv6 host contains colons of its own; the port is looked
  // for only after the "]".
  if (!hp.empty() && hp[0] == '[') {
    std::size_t close = hp.find(']');
    if (close == std::string_view::npos) return false;
    host = hp.substr(0, close + 1);
    std::string_view rest = hp.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port = rest.substr(1);
      hasPort = true;
    }
  } else {
    std::size_t colon = hp.find(':');
    if (colon != std::string_view::npos) {
      host = hp.substr(0, colon);
      port = hp.substr(colon + 1);
      hasPort = true;
    }
  }
  if (hasPort && !port.empty()) {
    std::uint32_t v = 0;
    for (char c : port) {
      if (!is_digit(c)) return false;
      v = v * 10 + static_cast<std::uint32_t>(c - '0');
      // Checked at each digit, so a long run of digits cannot overflow v.
      if (v > 65535) return false;
    }
    out.port = static_cast<std::uint16_t>(v);
  }
  if (host.empty()) {
    // A host that is only a port is refused everywhere; special schemes need a host.
    return !special && !hasPort;
  }
  if (host[0] == '[') {
    if (host.back() != ']' || !valid_ipv6(host.substr(1, host.size() - 2))) return false;
    std::string h;
    for (char c : host) h.push_back(lower(c));
    out.host = std::move(h);
    return true;
  }
  // Hosts of other schemes are kept as written: no decoding, no lower-casing, no IPv4 test.
  if (!special) {
    for (char c : host) {
      if (forbidden_host_char(static_cast<unsigned char>(c))) return false;
    }
    out.host = std::string(host);
    return true;
  }
  // Decoding comes before the character check so that an encoded separator is caught: "a%2Fb"
  // becomes "a/b" and is refused.
  std::string domain = percent_decode(host);
  for (char& c : domain) {
    if (forbidden_domain_char(static_cast<unsigned char>(c))) return false;
    c = lower(c);
  }
  if (domain.empty()) return false;
  if (ends_in_number(domain) && !valid_ipv4(domain)) return false;
  out.host = std::move(domain);
  return true;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view raw) {
  // Leading and trailing C0 controls and spaces are ignored, tabs and newlines anywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string text;
  text.reserve(raw.size());
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  }

  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  std::size_t i = 1;
  while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  if (i >= text.size() || text[i] != ':') return std::nullopt;

  ParsedUrl out;
  for (std::size_t k = 0; k < i; ++k) out.scheme.push_back(lower(text[k]));
  std::string_view rest = std::string_view(text).substr(i + 1);
  const bool special = is_special(out.scheme);

  if (out.scheme == "file") return out;  // any path; the host does not matter here

  if (special) {
    while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.remove_prefix(1);
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
  } else {
    return out;  // opaque path: "localhost:7890", "mailto:x"
  }

  std::size_t end = rest.size();
  for (std::size_t k = 0; k < rest.size(); ++k) {
    char c = rest[k];
    if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
      end = k;
      break;
    }
  }
  std::string_view authority = rest.substr(0, end);
  std::size_t at = authority.rfind('@');
  std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
  // User info with no host after it is refused for every scheme that gets here, including those
  // that may otherwise have an empty host.
  if (at != std::string_view::npos && hostPort.empty()) return std::nullopt;
  if (!parse_host_port(hostPort, special, out)) return std::nullopt;
  return out;
}

}  // namespace kelvora
