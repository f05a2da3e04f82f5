#include "shell/gtk/compositing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "support/temp_dir.hpp"

namespace kelvora::shell {
namespace {

TEST(Compositing, TheSettingWinsOtherwiseTheGpuDecides) {
  struct Case {
    std::optional<std::string_view> setting;
    bool gpu;
    Compositing expected;
  };
  const Case cases[] = {
      {std::nullopt, true, Compositing::Accelerated},
      {std::nullopt, false, Compositing::Off},
      {"on", false, Compositing::Accelerated},
      {"off", true, Compositing::Off},
      {"auto", false, Compositing::Off},
      {"auto", true, Compositing::Accelerated},
      // Only the exact words count; anything else is the machine's choice.
      {"ON", false, Compositing::Off},
      {"", true, Compositing::Accelerated},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_compositing(c.setting, c.gpu), c.expected)
        << (c.setting ? *c.setting : "(unset)") << " gpu=" << c.gpu;
  }
}

TEST(Compositing, OnlyARenderNodeCountsAsAGpu) {
  testing::TempDir dir;
  EXPECT_FALSE(has_usable_render_node(dir.path() / "missing"));
  EXPECT_FALSE(has_usable_render_node(dir.path()));
  // A primary node alone (a display without a render engine we may use) is not enough.
  testing::write_file(dir.path() / "card0", "");
  EXPECT_FALSE(has_usable_render_node(dir.path()));
  testing::write_file(dir.path() / "renderD128", "");
  EXPECT_TRUE(has_usable_render_node(dir.path()));
}

}  // namespace
}  // namespace kelvora::shell
