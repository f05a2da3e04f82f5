#include "steam/proxy.hpp"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

constexpr const char* kNotUrl = "代理地址格式不正确。";
constexpr const char* kScheme = "代理仅支持 http:// 或 https:// 地址。";

TEST(ProxySetting, AcceptsHttpAndHttpsUrlsAndRefusesTheRest) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"http://127.0.0.1:7890", nullptr},
      {"https://proxy.example:8443", nullptr},
      {"HTTP://Proxy.Example:3128", nullptr},  // the scheme compares after lower-casing
      {"http://user:pw@proxy:3128/", nullptr},
      {"socks5://127.0.0.1:1080", kScheme},
      {"ftp://proxy:21", kScheme},
      {"127.0.0.1:7890", kNotUrl},    // starts with a digit: no scheme at all
      {"proxy.local:8080", kScheme},  // the host name reads as the scheme
      {"localhost:7890", kScheme},
      {"http://", kNotUrl},  // no host
      {"http://:8080", kNotUrl},
      {"just text", kNotUrl},
      {"://x", kNotUrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = check_proxy_setting(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value());
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), AppError::invalid_settings(c.error));
    }
  }
}

TEST(ProxySetting, TextAfterANulIsNotCheckedAway) {
  // The HTTP stacks read a C string: an address must not pass as its prefix.
  EXPECT_EQ(check_proxy_setting(std::string("http://a:1\0b", 12)).error(),
            AppError::invalid_settings(kNotUrl));
}

}  // namespace
}  // namespace kelvora
