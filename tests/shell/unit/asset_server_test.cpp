/*
 * Checks AssetServer as a whole: a request path and an optional saved look go in, and a status,
 * headers and an inflated body come out. The fixture compresses a few bodies, lists them in a
 * table with their sizes, and hands that table to a new server for every request. The page
 * document is treated apart from other files, since it gets a nonce and the look and is marked
 * no-store. Paths that cannot be served are expected to give one uniform 404 that still carries
 * the policy.
 */
#include "shell/core/asset_server.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::shell {
namespace {

std::string header(const AssetResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "<none>";
}

// Keeps the order of r.headers, because the caller compares the whole list, order included. The
// result holds views rather than copies.
std::vector<std::string_view> header_names(const AssetResponse& r) {
  std::vector<std::string_view> names;
  for (const auto& h : r.headers) names.push_back(h.first);
  return names;
}

class AssetServing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The look, the background colour and both nonce placeholders are here because the tests below
    // expect each of them to be rewritten; changing this markup changes what they prove.
    add("/index.html",
        "<html data-theme=\"dark\" data-accent=\"violet\"><style nonce=\"__CSP_NONCE__\">"
        "body { background: #080808; }</style><script src=\"/assets/a.js\" "
        "nonce=\"__CSP_NONCE__\"></script></html>");
    add("/assets/a.js", "console.log('页')");
    // Stored with a size that does not match: a damaged build must not serve garbage.
    gz_.push_back(gzip_compress("broken"));
    // "broken" is 6 bytes long but is recorded as 99, so the stream itself is sound and only the
    // size check can turn this path into the 404 expected below.
    files_.push_back({"/broken.css", gz_.back(), 99});
  }
  // The compressed body must be stored first, because the table entry refers to gz_.back(). The
  // size recorded is that of the body before compression.
  void add(std::string_view path, std::string_view body) {
    gz_.push_back(gzip_compress(body));
    files_.push_back({path, gz_.back(), body.size()});
  }
  // Builds a new server on each call over the same table, so nothing kept inside one server can
  // carry over from one request to the next.
  AssetServer server() const { return AssetServer(files_); }

  std::deque<std::string> gz_;  // a deque keeps the table's views valid as it grows
  std::vector<EmbeddedFile> files_;
};

TEST_F(AssetServing, ThePageDocumentGetsAFreshNonceEveryLoadAndIsNeverCached) {
  const AssetResponse first = server().respond("/index.html", std::nullopt);
  const AssetResponse second = server().respond("/", std::nullopt);
  for (const AssetResponse* r : {&first, &second}) {
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->reason, "OK");
    EXPECT_EQ(r->contentType, "text/html; charset=utf-8");
    // Comparing the full list pins the order as well as the names, so an extra, missing or moved
    // header fails here.
    EXPECT_EQ(header_names(*r),
              (std::vector<std::string_view>{"Content-Security-Policy", "Content-Type",
                                             "X-Content-Type-Options", "Cache-Control"}));
    EXPECT_EQ(header(*r, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(header(*r, "Cache-Control"), "no-store");
    EXPECT_EQ(r->body.find("__CSP_NONCE__"), std::string::npos) << r->body;
  }
  // The nonce in the policy is the one written into the document, and differs per load.
  auto nonce_of = [](const AssetResponse& r) {
    const std::string csp = header(r, "Content-Security-Policy");
    const auto at = csp.find("'nonce-");
    EXPECT_NE(at, std::string::npos) << csp;
    // Skips the 7 characters of 'nonce- and stops before the closing quote. With the match at 10
    // and the closing quote at 41, the length is 41 - 10 - 7 = 24.
    return csp.substr(at + 7, csp.find('\'', at + 7) - at - 7);
  };
  const std::string n1 = nonce_of(first);
  const std::string n2 = nonce_of(second);
  EXPECT_EQ(n1.size(), 24u);
  EXPECT_NE(n1, n2);
  EXPECT_NE(first.body.find("nonce=\"" + n1 + "\""), std::string::npos);
  EXPECT_NE(second.body.find("nonce=\"" + n2 + "\""), std::string::npos);
}

TEST_F(AssetServing, TheSavedLookGoesIntoTheDocumentOnly) {
  const AssetResponse light = server().respond("/index.html", PageLook{"light", "forest"});
  EXPECT_NE(light.body.find("data-theme=\"light\" data-accent=\"forest\""), std::string::npos);
  EXPECT_NE(light.body.find("background: #f7f7f7;"), std::string::npos);
  // Without a look the document keeps the attributes it was stored with.
  const AssetResponse plain = server().respond("/index.html", std::nullopt);
  EXPECT_NE(plain.body.find("data-theme=\"dark\" data-accent=\"violet\""), std::string::npos);

  // A look is passed for a script too, and the body must still come back byte for byte, including
  // its non-ASCII character.
  const AssetResponse script = server().respond("/assets/a.js", PageLook{"light", "forest"});
  EXPECT_EQ(script.body, "console.log('页')");
}

TEST_F(AssetServing, OtherFilesCarryThePolicyWithoutNonceAndMayBeCached) {
  const AssetResponse r = server().respond("/assets/a.js", std::nullopt);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "text/javascript; charset=utf-8");
  EXPECT_EQ(header(r, "Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(header(r, "Cache-Control"), "<none>");
  EXPECT_EQ(header(r, "Content-Security-Policy").find("nonce"), std::string::npos);
  EXPECT_NE(header(r, "Content-Security-Policy").find("script-src 'self'"), std::string::npos);
}

TEST_F(AssetServing, EverythingElseIsA404UnderThePolicy) {
  // In order: an unknown name, a name in the wrong case, a dot-dot path that is not resolved even
  // though its target exists, the entry with the wrong size, and no path at all.
  for (const std::optional<std::string>& path :
       {std::optional<std::string>("/missing.js"), std::optional<std::string>("/INDEX.HTML"),
        std::optional<std::string>("/assets/../index.html"),
        std::optional<std::string>("/broken.css"), std::optional<std::string>()}) {
    const AssetResponse r = server().respond(path, PageLook{"light", "forest"});
    EXPECT_EQ(r.status, 404) << path.value_or("(outside the origin)");
    EXPECT_EQ(r.reason, "Not Found");
    EXPECT_EQ(r.body, "Not Found");
    EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(header(r, "Cache-Control"), "no-store");
    EXPECT_NE(header(r, "Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  }
}

// The root path counts as the page document just like its full name. An unknown .html name and an
// absent path do not.
TEST_F(AssetServing, OnlyThePageDocumentWaitsForTheLook) {
  EXPECT_TRUE(server().is_entry("/index.html"));
  EXPECT_TRUE(server().is_entry("/"));
  EXPECT_FALSE(server().is_entry("/assets/a.js"));
  EXPECT_FALSE(server().is_entry("/nothing.html"));
  EXPECT_FALSE(server().is_entry(std::nullopt));
}

}  // namespace
}  // namespace kelvora::shell
