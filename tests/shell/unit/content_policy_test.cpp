/*
 * Checks the Content-Security-Policy text and the nonces that go with it. A small parser turns the
 * header into a map from directive to sources, so tests compare meaning rather than one long
 * string. Nonces are followed from creation and validation to their place in style-src and in the
 * page's HTML. A nonce that fails validation must leave the policy as if none had been given.
 */
#include "shell/core/content_policy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kelvora::shell {
namespace {

using Policy = std::map<std::string, std::vector<std::string>>;

// Splits at semicolons, then at whitespace: "font-src 'self' data:" becomes the key font-src with
// the sources 'self' and data: in that order.
Policy parse(const std::string& csp) {
  Policy out;
  std::stringstream directives(csp);
  std::string directive;
  while (std::getline(directives, directive, ';')) {
    std::stringstream words(directive);
    std::string name;
    // Skips an empty piece, such as the one left by a space after a final semicolon.
    if (!(words >> name)) continue;
    // Browsers use the first of two directives with the same name and ignore the second, while
    // this map would keep the last, so a repeat has to fail here.
    EXPECT_FALSE(out.contains(name)) << "directive repeated: " << name;
    std::vector<std::string> sources;
    for (std::string w; words >> w;) sources.push_back(w);
    out[name] = sources;
  }
  return out;
}

TEST(ContentPolicy, LocksScriptsFramesAndNetworkDown) {
  Policy p = parse(content_security_policy());
  using V = std::vector<std::string>;
  EXPECT_EQ(p["default-src"], V{"'self'"});
  EXPECT_EQ(p["script-src"], V{"'self'"});
  EXPECT_EQ(p["object-src"], V{"'none'"});
  EXPECT_EQ(p["base-uri"], V{"'self'"});
  EXPECT_EQ(p["frame-ancestors"], V{"'none'"});
  EXPECT_EQ(p["font-src"], (V{"'self'", "data:"}));
  EXPECT_EQ(p["style-src"], (V{"'self'", "'unsafe-inline'"}));
  // The page reaches nothing on the network itself.
  for (const auto& src : p["connect-src"]) {
    EXPECT_EQ(src.find("http"), std::string::npos) << src;
    EXPECT_NE(src, "*");
  }
  // Eight directives are looked up above and img-src has its own test, so a total of nine leaves
  // no room for one that no test looks at.
  EXPECT_EQ(p.size(), 9u);
}

TEST(ContentPolicy, ImagesOnlyFromListedSteamHosts) {
  Policy p = parse(content_security_policy());
  std::set<std::string> img(p["img-src"].begin(), p["img-src"].end());
  for (const char* must :
       {"'self'", "kelvora:", "data:", "blob:", "https://cdn.akamai.steamstatic.com",
        "https://cdn.cloudflare.steamstatic.com", "https://cdn.fastly.steamstatic.com",
        "https://store.steampowered.com", "https://avatars.steamstatic.com",
        "https://avatars.akamai.steamstatic.com", "https://avatars.cloudflare.steamstatic.com",
        "https://avatars.fastly.steamstatic.com", "https://steamcdn-a.akamaihd.net"}) {
    EXPECT_TRUE(img.contains(must)) << must;
  }
  // Equals the number of entries in the list above, so together the two checks pin the exact set.
  // A new image host has to be added in both places.
  EXPECT_EQ(img.size(), 13u);
  for (const auto& src : img) {
    EXPECT_EQ(src.find('*'), std::string::npos) << "no wildcards: " << src;
    // A bare scheme as a source would admit every host reachable through it.
    EXPECT_NE(src, "https:");
    EXPECT_NE(src, "http:");
  }
}

TEST(ContentPolicy, NonceGoesIntoStyleSrcOnly) {
  // The sample uses digits, +, / and trailing = signs, so the whole base64 alphabet style has to
  // be accepted.
  Policy p = parse(content_security_policy("abcDEF0123456789+/xyz=="));
  EXPECT_EQ(p["style-src"], (std::vector<std::string>{"'self'", "'unsafe-inline'",
                                                      "'nonce-abcDEF0123456789+/xyz=='"}));
  EXPECT_EQ(p["script-src"], std::vector<std::string>{"'self'"});
}

TEST(ContentPolicy, MalformedNonceNeverReachesTheHeader) {
  // A nonce that could close the source and add a directive must be dropped.
  for (const char* bad : {"", "a b", "x'; script-src *", "abc;def", "===", "a=b", "ab\n"}) {
    std::string csp = content_security_policy(bad);
    EXPECT_EQ(csp, content_security_policy()) << bad;
    EXPECT_FALSE(is_valid_nonce(bad)) << bad;
  }
}

TEST(Nonce, FreshValidAndUnguessable) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string n = make_nonce();
    ASSERT_EQ(n.size(), 24u);
    ASSERT_TRUE(is_valid_nonce(n)) << n;
    // insert reports false in .second when the value is already present, so any repeat within the
    // 2000 rounds stops the test.
    ASSERT_TRUE(seen.insert(n).second) << "repeated nonce " << n;
  }
}

TEST(Nonce, SubstitutesEveryPlaceholder) {
  struct Case {
    const char* html;
    const char* expected;
  };
  // Adjacent placeholders must both be replaced and a cut-off one left alone. In "___CSP_NONCE__"
  // the match begins at the second underscore, so the first one remains and the result is "_N1".
  const Case cases[] = {
      {"<style nonce=\"__CSP_NONCE__\">", "<style nonce=\"N1\">"},
      {"no placeholder here", "no placeholder here"},
      {"", ""},
      {"__CSP_NONCE__", "N1"},
      {"__CSP_NONCE____CSP_NONCE__", "N1N1"},
      {"a__CSP_NONCE__b__CSP_NONCE__c", "aN1bN1c"},
      {"__CSP_NONCE_ almost", "__CSP_NONCE_ almost"},
      {"___CSP_NONCE__", "_N1"},
      {"中文__CSP_NONCE__中文", "中文N1中文"},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute_nonce(c.html, "N1"), c.expected) << c.html;
}

}  // namespace
}  // namespace kelvora::shell
