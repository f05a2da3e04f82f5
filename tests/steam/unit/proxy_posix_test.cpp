// The proxy address check is our own code on every system; on Linux it is held against
// libcurl's URL parser, which reads the same addresses when a request goes out.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/system_proxy_values.hpp"

namespace kelvora {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// True when libcurl reads `url` as an absolute URL with a non-empty host.
bool curl_has_host(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) {
    return false;
  }
  const bool ok = host[0] != '\0';
  curl_free(host);
  return ok;
}

TEST(ProxyUrl, HostCheckAgreesWithLibcurl) {
  const char* urls[] = {
      // Plain hosts, ports and paths.
      "http://proxy",
      "http://proxy:3128",
      "https://10.0.0.1:8443/",
      "http://a:1/path?q=1#f",
      "http://a:",
      "http://a:0",
      "http://a:65535",
      "http://a:65536",
      "http://a:99999999999999",
      "http://a:+1",
      "http://a:-1",
      "http://a:1x",
      "http://a:1:2",
      "http://a: 1",
      "http://:8080",
      "http://",
      "http://?",
      "http://#x",
      "http:///a",
      "http:////a",
      "http:/a",
      "http:a",
      "http://a?b",
      "http://a#b",
      "http://0x7f.1",
      "http://999.1.1.1",
      "http://a..b",
      "http://-a-",
      "http://a_b",
      "http://代理:1",
      // Characters a host name must not hold.
      "http://a b",
      "http://a\tb",
      "http://a%41",
      "http://a!b",
      "http://a$b",
      "http://a'b",
      "http://a\"b",
      "http://a^b",
      "http://a`b",
      "http://a*b",
      "http://a<b",
      "http://a=b",
      "http://a;b",
      "http://a,b",
      "http://a+b",
      "http://a&b",
      "http://a(b",
      "http://a{b",
      "http://a\\b",
      "http://a]b",
      "http://a|b",
      "http://a~b",
      // Percent escapes in a host name are decoded first.
      "http://%41",
      "http://a%2Fb",
      "http://a%3a1",
      "http://a%00",
      "http://a%0a",
      "http://a%7f",
      "http://a%20b",
      "http://a%zz",
      "http://a%4",
      "http://a%",
      "http://%e4%bb%a3:1",
      // User information.
      "http://user:pw@proxy:3128/",
      "http://@proxy",
      "http://user@",
      "http://a@b@c",
      "http://a:b@c:d",
      "http://u;x@p:1",
      "http://u%20v@p",
      // IPv6.
      "http://[::1]:8080",
      "http://[::1]",
      "http://[::]",
      "http://[1:2:3:4:5:6:7:8]",
      "http://[1:2:3:4:5:6:7:8:9]",
      "http://[1::2::3]",
      "http://[::ffff:1.2.3.4]",
      "http://[::1.2.3.256]",
      "http://[::01.2.3.4]",
      "http://[12345::1]",
      "http://[:1]",
      "http://[1:]",
      "http://[1::]",
      "http://[fe80::1%25eth0]",
      "http://[fe80::1%eth0]:1",
      "http://[fe80::1%]",
      "http://[::1]x",
      "http://[::1",
      "http://[g::1]",
      "http://[]",
      "http://[::1]:",
      "http://[::1]:99999",
      "http://[1:2:3:4:5:6:7::]",
      "http://[::1:2:3:4:5:6:7]",
      "http://[1:2:3:4::5:6:7:8]",
      "http://[1:2:3:4:5:6:1.2.3.4]",
      // Control bytes anywhere.
      "http://a/\x01",
      "http://a/b c",
      "http://a\x7f",
  };
  for (const char* url : urls) {
    EXPECT_EQ(platform::url_has_host(url), curl_has_host(url)) << url;
  }
}

}  // namespace
}  // namespace kelvora
