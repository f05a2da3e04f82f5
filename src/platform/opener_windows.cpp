#include "platform/opener.hpp"

#include <objbase.h>
#include <windows.h>

#include <cstdint>

#include "platform/windows_text.hpp"

namespace kelvora::platform {

namespace {

// ShellExecuteW's own failure values (those at or below 32); the others are Windows
// error codes.
std::string shell_failure_text(std::intptr_t code) {
  switch (code) {
    case 0:
      return "系统内存或资源不足";
    case SE_ERR_SHARE:
      return "文件共享冲突";
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return "没有与之关联的程序";
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return "无法与关联的程序通信";
    case SE_ERR_DLLNOTFOUND:
      return "找不到所需的动态链接库";
    default:
      return windows_error_text(static_cast<std::uint32_t>(code));
  }
}

// Hands `target` to the shell's "open" verb. The shell may load extensions that use COM,
// so the calling thread (a command's worker) joins an apartment for the call when it has
// none yet.
std::expected<void, std::string> shell_open(const std::wstring& target) {
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result = reinterpret_cast<std::intptr_t>(
      ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (result > 32) return {};
  return std::unexpected(shell_failure_text(result));
}

}  // namespace

std::expected<void, std::string> DesktopOpener::open_folder(const std::filesystem::path& dir) {
  return shell_open(dir.native());
}

std::expected<void, std::string> DesktopOpener::open_url(std::string_view url) {
  return shell_open(wide_from_utf8(url));
}

}  // namespace kelvora::platform
