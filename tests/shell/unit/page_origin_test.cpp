/*
 * Checks how PageOrigin judges an address in three ways: which embedded file it names, whether the
 * page there may use the bridge, and whether the view may navigate to it. The same class serves
 * two origins, a custom scheme and an https host, and can also be given a development server. Many
 * cases are near misses that share a prefix with the real origin, since a plain prefix comparison
 * would accept them.
 */
#include "shell/core/page_origin.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/core/app_config.hpp"

namespace kelvora::shell {
namespace {

TEST(PageOrigin, MapsOnlyAddressesUnderItsOwnSchemeAndHost) {
  struct Case {
    std::string_view origin;
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {kAssetOrigin, "kelvora://app/", "/index.html"},
      {kAssetOrigin, "kelvora://app", "/index.html"},
      {kAssetOrigin, "kelvora://app/index.html", "/index.html"},
      {kAssetOrigin, "kelvora://app/assets/index-3f2a.js", "/assets/index-3f2a.js"},
      {kAssetOrigin, "kelvora://app/assets/index.css?v=2#top", "/assets/index.css"},
      {kAssetOrigin, "kelvora://app/?q=1", "/index.html"},
      {kAssetOrigin, "kelvora://apple/index.html", std::nullopt},
      {kAssetOrigin, "kelvora://other/index.html", std::nullopt},
      {kAssetOrigin, "https://app/index.html", std::nullopt},
      {kAssetOrigin, "kelvora:/app/index.html", std::nullopt},
      {kAssetOrigin, "", std::nullopt},
      {kWebViewOrigin, "https://kelvora.app/", "/index.html"},
      {kWebViewOrigin, "https://kelvora.app/assets/a.js?x#y", "/assets/a.js"},
      {kWebViewOrigin, "https://kelvora.app.evil.com/index.html", std::nullopt},
      {kWebViewOrigin, "https://kelvora.application/index.html", std::nullopt},
      {kWebViewOrigin, "http://kelvora.app/index.html", std::nullopt},
      {kWebViewOrigin, "https://evil.com/https://kelvora.app/", std::nullopt},
      {kWebViewOrigin, "kelvora://app/index.html", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PageOrigin(c.origin).asset_path(c.uri), c.path) << c.origin << " " << c.uri;
  }
}

TEST(PageOrigin, OnlyOwnPagesAndTheDevServerReachTheBridge) {
  const PageOrigin plain(kWebViewOrigin);
  // The development server is trusted only by an object that was given its address; the one above
  // refuses the same server.
  const PageOrigin dev(kWebViewOrigin, kDevServerUrl);
  EXPECT_TRUE(plain.trusts("https://kelvora.app/index.html"));
  EXPECT_TRUE(plain.trusts("https://kelvora.app/"));
  // The first entry has no slash after the host and is refused, so trust needs the origin followed
  // by a slash.
  for (const char* other :
       {"https://kelvora.app", "https://kelvora.app.evil.com/", "https://evil.com/",
        "http://127.0.0.1:1420/", "about:blank", "data:text/html,x", "file:///C:/index.html", ""}) {
    EXPECT_FALSE(plain.trusts(other)) << other;
  }
  EXPECT_TRUE(dev.trusts("http://127.0.0.1:1420/index.html"));
  // Port 14200 begins with the digits of 1420, so the port has to be compared whole.
  EXPECT_FALSE(dev.trusts("http://127.0.0.1:14200/"));

  // The view may sit on a blank page, but a blank page gets no commands.
  EXPECT_TRUE(plain.allows_navigation("about:blank"));
  EXPECT_TRUE(plain.allows_navigation("https://kelvora.app/index.html"));
  EXPECT_FALSE(plain.allows_navigation("https://store.steampowered.com/app/10"));
  EXPECT_FALSE(plain.allows_navigation("javascript:alert(1)"));
  // Each object accepts its own scheme only; the other embedded origin is as foreign to it as any
  // site.
  EXPECT_TRUE(PageOrigin(kAssetOrigin).allows_navigation("kelvora://app/index.html"));
  EXPECT_FALSE(PageOrigin(kAssetOrigin).allows_navigation("https://kelvora.app/index.html"));
}

}  // namespace
}  // namespace kelvora::shell
