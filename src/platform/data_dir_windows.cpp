#include "platform/data_dir.hpp"

#include <shlobj.h>

#include "platform/windows_text.hpp"

namespace kelvora::platform {

namespace {

// A known folder of the current user. The path is built from the system's UTF-16 text:
// a std::string would pass through the ANSI code page and lose a Chinese user name.
std::expected<std::filesystem::path, std::string> known_folder(const KNOWNFOLDERID& id,
                                                               const char* what) {
  wchar_t* raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  std::filesystem::path path;
  if (SUCCEEDED(hr) && raw) path = std::filesystem::path(std::wstring(raw));
  ::CoTaskMemFree(raw);  // allocated even when the call fails
  if (path.empty() || !path.is_absolute()) {
    const auto code =
        static_cast<std::uint32_t>(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : hr);
    return std::unexpected(std::string("无法确定当前用户的") + what + ": " +
                           windows_error_text(code));
  }
  return path;
}

std::filesystem::path app_folder_in(const std::filesystem::path& base) {
  return base / std::wstring(kAppIdentifier.begin(), kAppIdentifier.end());
}

}  // namespace

std::expected<std::filesystem::path, std::string> home_dir() {
  return known_folder(FOLDERID_Profile, "主目录");
}

std::expected<std::filesystem::path, std::string> app_data_dir() {
  auto roaming = known_folder(FOLDERID_RoamingAppData, "应用数据目录");
  if (!roaming) return std::unexpected(roaming.error());
  return app_folder_in(*roaming);
}

// The settings live in the data file, and the API key is protected by the system (DPAPI)
// rather than by a key file, so nothing needs a folder of its own: Roaming is where
// Windows keeps per-user program settings that follow the user, as the data file does.
std::expected<std::filesystem::path, std::string> app_config_dir() {
  return app_data_dir();
}

}  // namespace kelvora::platform
