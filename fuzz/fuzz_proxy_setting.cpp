// The proxy setting check: it accepts exactly the texts that parse as http(s) URLs and
// refuses everything else with one of its two messages.

#include "commands/url.hpp"
#include "fuzz_support.hpp"
#include "steam/proxy.hpp"

using namespace kelvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = check_proxy_setting(text);
  auto url = parse_url(text);
  if (r) {
    FUZZ_CHECK(url.has_value(), "accepted a text that is not a URL");
    FUZZ_CHECK(url->scheme == "http" || url->scheme == "https", "accepted scheme %s",
               url->scheme.c_str());
    FUZZ_CHECK(!url->host.empty(), "accepted an address without a host");
    return 0;
  }
  FUZZ_CHECK(r.error().code == ErrorCode::InvalidSettings, "code");
  FUZZ_CHECK(r.error().text == "代理地址格式不正确。" ||
                 r.error().text == "代理仅支持 http:// 或 https:// 地址。",
             "text %s", r.error().text.c_str());
  // A text that does not parse but starts like an http(s) URL must get the format text.
  // (Another scheme that does not parse, "wss:" for example, gets the scheme text: the
  // scheme is judged before the rest.)
  if (!url && (text.starts_with("http:") || text.starts_with("https:"))) {
    FUZZ_CHECK(r.error().text == "代理地址格式不正确。", "not a URL but %s", r.error().text.c_str());
  }
  return 0;
}
