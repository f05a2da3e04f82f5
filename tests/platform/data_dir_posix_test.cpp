/*
 * Checks how the data and config directories are derived from environment variables. Each test
 * changes the real process environment through a guard whose destructor restores it, so no setting
 * leaks into later tests. The cases cover an absolute XDG path, the fallback below HOME when that
 * variable is unset, empty or relative, and a lookup with neither variable present.
 */
#include "platform/data_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace kelvora::platform {
namespace {

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    // Only the first change of a name records the old value. A second set in the same test would
    // otherwise save the test's own value and restore that.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      // The text is copied because a later setenv may invalidate the pointer from getenv; nullopt
      // keeps "was unset" apart from "was empty".
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(DataDir, FollowsTheXdgBaseDirectoryRules) {
  const struct {
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/srv/data", "/home/u", "/srv/data/com.kelvora.assistant"},
      {nullptr, "/home/u", "/home/u/.local/share/com.kelvora.assistant"},
      {"", "/home/u", "/home/u/.local/share/com.kelvora.assistant"},
      {"relative/dir", "/home/u", "/home/u/.local/share/com.kelvora.assistant"},
  };
  for (const auto& c : cases) {
    // Made inside the loop, so the environment is restored after each row.
    EnvGuard env;
    env.set("XDG_DATA_HOME", c.xdg);
    env.set("HOME", c.home);
    auto dir = app_data_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->string(), c.expected);
  }
}

TEST(DataDir, ConfigDirectoryIsSeparate) {
  EnvGuard env;
  env.set("XDG_CONFIG_HOME", nullptr);
  env.set("HOME", "/home/u");
  EXPECT_EQ(app_config_dir()->string(), "/home/u/.config/com.kelvora.assistant");
  env.set("XDG_CONFIG_HOME", "/etc/xdg-user");
  EXPECT_EQ(app_config_dir()->string(), "/etc/xdg-user/com.kelvora.assistant");
}

TEST(DataDir, WithoutHomeFallsBackToThePasswordDatabase) {
  EnvGuard env;
  env.set("XDG_DATA_HOME", nullptr);
  env.set("HOME", nullptr);
  auto dir = app_data_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(dir->is_absolute());
  EXPECT_EQ(dir->filename(), "com.kelvora.assistant");
}

}  // namespace
}  // namespace kelvora::platform
