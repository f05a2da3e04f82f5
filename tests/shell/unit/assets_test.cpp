/*
 * Covers the steps between a request path and a usable body: looking up the embedded file,
 * inflating it against its recorded size, and choosing a content type from its extension. The
 * fixture builds a table of compressed bodies for the lookup and inflate tests. The damaged-stream
 * and content-type tests need no table and make their own input.
 */
#include "shell/core/assets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora::shell {
namespace {

class AssetTable : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
             {"/index.html", "<html>__CSP_NONCE__</html>"},
             {"/assets/index-ab12.js", "console.log('x')"},
             {"/demo-bootstrap.json", "{\"games\":[]}"},
             {"/favicon.svg", "<svg/>"}}) {
      paths_.push_back(path);
      gz_.push_back(gzip_compress(body));
      bodies_.push_back(body);
    }
    // The table is filled in a second pass because its entries refer to strings in paths_ and gz_.
    // Adding to those vectors afterwards could move the strings and leave the entries dangling.
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      files_.push_back({paths_[i], gz_[i], bodies_[i].size()});
    }
  }
  std::vector<std::string> paths_, gz_, bodies_;
  std::vector<EmbeddedFile> files_;
};

TEST_F(AssetTable, FindsExactPathsOnly) {
  // Stops the test on a null result, since the next line dereferences the same lookup.
  ASSERT_NE(find_asset(files_, "/"), nullptr);
  EXPECT_EQ(find_asset(files_, "/")->path, "/index.html");
  // An empty path is treated like the root and gives the page document.
  EXPECT_EQ(find_asset(files_, "")->path, "/index.html");
  EXPECT_EQ(find_asset(files_, "/assets/index-ab12.js")->path, "/assets/index-ab12.js");
  EXPECT_NE(find_asset(files_, "/demo-bootstrap.json"), nullptr);
  // Unknown, differently cased, traversing or encoded paths are all 404s.
  for (const char* missing :
       {"/missing.js", "/INDEX.HTML", "/assets/../index.html", "/../etc/passwd",
        "/assets/index-ab12.js/", "/%2e%2e/index.html", "index.html", "/assets/", "/etc/passwd"}) {
    EXPECT_EQ(find_asset(files_, missing), nullptr) << missing;
  }
}

TEST_F(AssetTable, InflatesWhatWasStored) {
  for (const auto& f : files_) {
    auto body = gunzip(f.gzip, f.size);
    ASSERT_TRUE(body) << f.path;
    EXPECT_EQ(body->size(), f.size);
  }
  // Inflating leaves the nonce placeholder as it was stored; filling it in is a separate step.
  EXPECT_EQ(*gunzip(files_[0].gzip, files_[0].size), "<html>__CSP_NONCE__</html>");
}

TEST(Gunzip, RejectsDamagedOrMislabelledStreams) {
  std::string text(100000, 'k');
  // Every seventh character is replaced by a changing letter (index 0 gives 'a', 7 gives 'h', 28
  // gives 'c'), so the text is not one long run of the same byte.
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  std::string gz = gzip_compress(text);
  // The intact stream must round-trip first; otherwise the refusals below would prove nothing.
  ASSERT_EQ(gunzip(gz, text.size()), text);
  EXPECT_FALSE(gunzip(gz, text.size() - 1)) << "recorded size too small";
  EXPECT_FALSE(gunzip(gz, text.size() + 1)) << "recorded size too large";
  EXPECT_FALSE(gunzip(gz.substr(0, gz.size() / 2), text.size())) << "truncated";
  std::string flipped = gz;
  // XOR with a non-zero value always changes the byte, so the stream is certain to differ from the
  // original.
  flipped[gz.size() / 2] = static_cast<char>(flipped[gz.size() / 2] ^ 0x55);
  EXPECT_FALSE(gunzip(flipped, text.size())) << "corrupted";
  // The text is exactly 15 bytes long, so it cannot be refused for a length mismatch with its own
  // size, only for not being gzip.
  EXPECT_FALSE(gunzip("not gzip at all", 15));
  // An empty file is a success that holds an empty string, which is distinct from the empty result
  // of a failure.
  EXPECT_EQ(gunzip(gzip_compress(""), 0), std::string());
}

TEST(ContentType, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // The upper-case .PNG shows that the extension is matched without regard to case. In
  // "/assets.v2/file" the dot belongs to a directory, so the file counts as having no extension.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-3f.js", "text/javascript; charset=utf-8"},
      {"/assets/index-3f.css", "text/css; charset=utf-8"},
      {"/demo-bootstrap.json", "application/json; charset=utf-8"},
      {"/favicon.svg", "image/svg+xml"},
      {"/assets/icon-9a.PNG", "image/png"},
      {"/assets/font.woff2", "font/woff2"},
      {"/README", "application/octet-stream"},
      {"/assets.v2/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace kelvora::shell
