// The proxy setting check: only http(s) addresses pass, every refusal uses one of its two
// texts, and an address that parses as an http(s) URL with a host is never refused.
// (The check reads hosts by libcurl's rules, which are more lenient than a browser's: a
// host such as "127.0a0.1" passes here although a browser refuses it. Only the direction
// that would lock a user out of a working proxy is checked strictly.)

#include <algorithm>

#include "commands/url.hpp"
#include "fuzz_support.hpp"
#include "steam/proxy.hpp"

using namespace kelvora;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = check_proxy_setting(text);
  const std::string head = lower(text.substr(0, 6));
  if (r) {
    FUZZ_CHECK(head.starts_with("http:") || head.starts_with("https:"), "accepted %s",
               std::string(text).c_str());
    return 0;
  }
  FUZZ_CHECK(r.error().code == ErrorCode::InvalidSettings, "code");
  FUZZ_CHECK(r.error().text == "代理地址格式不正确。" ||
                 r.error().text == "代理仅支持 http:// 或 https:// 地址。",
             "text %s", r.error().text.c_str());
  auto url = parse_url(text);
  // Ordinary address characters only: for odd bytes the two URL readers (libcurl's rules
  // here, a browser's in parse_url) may differ, and a NUL would cut the text short.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(".-_:/[]").find(c) != std::string_view::npos;
  });
  if (url && plain && (url->scheme == "http" || url->scheme == "https") && !url->host.empty()) {
    FUZZ_CHECK(false, "refused a valid proxy address %s with %s", std::string(text).c_str(),
               r.error().text.c_str());
  }
  if (url && plain && url->scheme != "http" && url->scheme != "https") {
    FUZZ_CHECK(r.error().text == "代理仅支持 http:// 或 https:// 地址。", "scheme %s got %s",
               url->scheme.c_str(), r.error().text.c_str());
  }
  return 0;
}
