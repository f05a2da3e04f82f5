#include "shell/core/page_look.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kelvora::shell {
namespace {

// The real page document: the look is written into it by plain replacement, so a change
// of its markup must show up here rather than as a window that flashes dark.
std::string page_document() {
  std::ifstream in(std::string(KELVORA_SOURCE_DIR) + "/frontend/index.html");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string root_tag(const std::string& html) {
  std::size_t start = html.find("<html");
  return html.substr(start, html.find('>', start) - start + 1);
}

TEST(PageLook, WritesTheSavedLookOntoTheRootAndTheFirstBackground) {
  const std::string html = page_document();
  ASSERT_NE(html.find("<html"), std::string::npos);

  std::string light = apply_page_look(html, {"light", "forest"});
  EXPECT_NE(root_tag(light).find("data-theme=\"light\""), std::string::npos) << root_tag(light);
  EXPECT_NE(root_tag(light).find("data-accent=\"forest\""), std::string::npos) << root_tag(light);
  EXPECT_NE(light.find("background: #f7f7f7;"), std::string::npos);
  EXPECT_EQ(light.find("background: #080808;"), std::string::npos);

  // The document's own look needs no change.
  EXPECT_EQ(apply_page_look(html, {"dark", "violet"}), html);
}

TEST(PageLook, AnAccentThatIsNotAPlainWordLeavesTheDocumentsOwn) {
  const std::string html = page_document();
  for (const char* accent : {"\"><script>", "Forest", "", "a b"}) {
    std::string out = apply_page_look(html, {"dark", accent});
    EXPECT_EQ(out, html) << accent;
  }
}

TEST(PageLook, SystemFollowsTheDesktopAndAnythingUnknownCountsAsSystem) {
  struct Case {
    const char* setting;
    bool prefersDark;
    const char* expected;
  };
  for (const Case& c :
       {Case{"light", true, "light"}, Case{"dark", false, "dark"}, Case{"system", true, "dark"},
        Case{"system", false, "light"}, Case{"Dark", false, "light"}, Case{"", true, "dark"}}) {
    EXPECT_EQ(effective_theme(c.setting, c.prefersDark), c.expected)
        << c.setting << " " << c.prefersDark;
  }
}

}  // namespace
}  // namespace kelvora::shell
