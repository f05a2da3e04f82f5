/*
 * Works out the per-user data and configuration folders from the environment, with the home
 * directory as fallback. Both go through xdg_dir, which calls home_dir only when its variable
 * holds no absolute path, so an unknown home is an error only then.
 */
#include "platform/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kelvora::platform {

namespace {

// XDG base-directory rule: a relative value is ignored.
std::expected<std::filesystem::path, std::string> xdg_dir(const char* var,
                                                          const char* fallbackUnderHome) {
  if (const char* v = std::getenv(var); v && *v == '/') {
    return std::filesystem::path(v) / kAppIdentifier;
  }
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / fallbackUnderHome / kAppIdentifier;
}

}  // namespace

std::expected<std::filesystem::path, std::string> home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h == '/') return std::filesystem::path(h);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit, hence the fixed size.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry also returns 0, but leaves found null.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    // pw_dir points into buf, so the path must copy it before returning.
    return std::filesystem::path(found->pw_dir);
  }
  return std::unexpected(std::string("无法确定当前用户的主目录"));
}

std::expected<std::filesystem::path, std::string> app_data_dir() {
  return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> app_config_dir() {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

}  // namespace kelvora::platform
