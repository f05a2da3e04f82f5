#pragma once

// The environment the tests start our programs with: a home of the test's own, and
// GSettings from memory, so the desktop's proxy settings (dconf) and dconf's worker
// thread stay out of the run.

#include <filesystem>
#include <string>
#include <vector>

namespace kelvora::testing {

inline std::vector<std::string> child_env(const std::filesystem::path& home,
                                          const std::filesystem::path& xdgData) {
  return {"HOME=" + home.string(),
          "XDG_CONFIG_HOME=" + (home / "config").string(),
          "XDG_DATA_HOME=" + xdgData.string(),
          "PATH=/usr/bin:/bin",
          "LANG=C.UTF-8",
          "GSETTINGS_BACKEND=memory"};
}

}  // namespace kelvora::testing
