#include "shell/core/content_policy.hpp"

#include <array>
#include <cstddef>

#include "shell/core/random_bytes.hpp"

namespace kelvora::shell {

namespace {

// Cover art comes from the store's image CDN on its three delivery networks,
// avatars from the four avatar hosts, older records from the legacy CDN host.
constexpr std::string_view kImageHosts[] = {
    "https://cdn.akamai.steamstatic.com",
    "https://cdn.cloudflare.steamstatic.com",
    "https://cdn.fastly.steamstatic.com",
    "https://store.steampowered.com",
    "https://avatars.steamstatic.com",
    "https://avatars.akamai.steamstatic.com",
    "https://avatars.cloudflare.steamstatic.com",
    "https://avatars.fastly.steamstatic.com",
    "https://steamcdn-a.akamaihd.net",
};

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string content_security_policy(std::optional<std::string_view> nonce) {
  std::string csp = "default-src 'self'; img-src 'self' kelvora:";
  for (std::string_view host : kImageHosts) {
    csp += ' ';
    csp += host;
  }
  csp += " data: blob:; style-src 'self' 'unsafe-inline'";
  if (nonce && is_valid_nonce(*nonce)) {
    csp += " 'nonce-";
    csp += *nonce;
    csp += '\'';
  }
  // The page talks to the back end only through the script message handlers, which
  // need no connect-src; 'self' is the embedded files and nothing on the network.
  csp +=
      "; font-src 'self' data:; connect-src 'self'; script-src 'self'; object-src 'none'; "
      "base-uri 'self'; frame-ancestors 'none'";
  return csp;
}

std::string make_nonce() {
  std::array<unsigned char, 18> raw{};  // 16 random bytes, padded to a multiple of 3
  fill_random(raw.data(), 16);
  std::string out;
  out.reserve(24);
  for (std::size_t i = 0; i < 18; i += 3) {
    unsigned v = (unsigned{raw[i]} << 16) | (unsigned{raw[i + 1]} << 8) | unsigned{raw[i + 2]};
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  // 16 bytes encode to 22 characters plus "==".
  out.resize(22);
  out += "==";
  return out;
}

std::string substitute_nonce(std::string_view html, std::string_view nonce) {
  std::string out;
  out.reserve(html.size() + 16);
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = html.find(kNoncePlaceholder, pos);
    if (hit == std::string_view::npos) break;
    out.append(html.substr(pos, hit - pos));
    out.append(nonce);
    pos = hit + kNoncePlaceholder.size();
  }
  out.append(html.substr(pos));
  return out;
}

bool is_valid_nonce(std::string_view nonce) {
  std::size_t end = nonce.size();
  std::size_t pad = 0;
  while (end > 0 && nonce[end - 1] == '=' && pad < 2) {
    --end;
    ++pad;
  }
  if (end == 0) return false;
  for (std::size_t i = 0; i < end; ++i) {
    char c = nonce[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace kelvora::shell
