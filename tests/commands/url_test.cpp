/*
 * Pins which texts parse_url accepts and how it splits them into scheme, host and port. The proxy
 * and link checks tell a text that is no URL from one with the wrong scheme, so a change here can
 * change their messages.
 */
#include "commands/url.hpp"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

// scheme and host are compared only when parses is true.
struct UrlCase {
  const char* text;
  bool parses;
  const char* scheme;
  const char* host;
};

TEST(ParseUrl, AcceptsWhatBrowsersAcceptAndRefusesTheRest) {
  // Scheme and host come back in lower case, an IPv6 host keeps its brackets, and user information
  // is dropped. Port 70000 is refused because ports end at 65535.
  const UrlCase cases[] = {
      {"http://127.0.0.1:7890", true, "http", "127.0.0.1"},
      {"HTTPS://Proxy.Example.com:8443/", true, "https", "proxy.example.com"},
      {"http://user:pw@proxy.local:3128", true, "http", "proxy.local"},
      {"http://[::1]:8080", true, "http", "[::1]"},
      {"socks5://127.0.0.1:1080", true, "socks5", "127.0.0.1"},
      // A host name and port without a scheme: the host name reads as the scheme.
      {"localhost:7890", true, "localhost", ""},
      {"proxy.local:8080", true, "proxy.local", ""},
      {"  http://a.b  ", true, "http", "a.b"},
      {"http:example.com", true, "http", "example.com"},
      // Not URLs at all.
      {"127.0.0.1:7890", false, "", ""},
      {"7890", false, "", ""},
      {"", false, "", ""},
      {"://x", false, "", ""},
      {"http://", false, "", ""},
      {"http://:8080", false, "", ""},
      {"http://host:70000", false, "", ""},
      {"http://host:80a", false, "", ""},
      {"http://exa mple.com", false, "", ""},
      {"http://1.2.3.999", false, "", ""},
      {"http://[::1", false, "", ""},
      {"http://[1:2:3]", false, "", ""},
      {"http://user@", false, "", ""},
      {"socks5://:1080", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_url(c.text);
    ASSERT_EQ(parsed.has_value(), c.parses);
    // A refused text has no parts to compare.
    if (!parsed) continue;
    EXPECT_EQ(parsed->scheme, c.scheme);
    EXPECT_EQ(parsed->host, c.host);
  }
}

TEST(ParseUrl, ReadsThePort) {
  auto p = parse_url("http://127.0.0.1:7890");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->port, 7890);
  auto q = parse_url("https://store.steampowered.com/app/620/");
  ASSERT_TRUE(q);
  // A port that is not written stays empty; it is not filled in with 443 for https.
  EXPECT_FALSE(q->port.has_value());
  EXPECT_EQ(q->host, "store.steampowered.com");
}

}  // namespace
}  // namespace kelvora
