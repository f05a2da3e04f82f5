/*
 * Converts text between UTF-8 and UTF-16 and fetches system error messages. Each conversion calls
 * Windows twice, first without a buffer to learn the length and then to fill a string of that
 * size; windows_error_text sends its message through utf8_from_wide.
 */
#include "platform/windows_text.hpp"

#include <windows.h>

namespace kelvora::platform {

std::wstring wide_from_utf8(std::string_view text) {
  // The conversion call treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string utf8_from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::string windows_error_text(std::uint32_t code) {
  // With ALLOCATE_BUFFER the system allocates the text and stores its address here, hence the cast
  // of `&buffer` and the LocalFree below.
  wchar_t* buffer = nullptr;
  // FORMAT_MESSAGE_IGNORE_INSERTS: some messages hold %1 placeholders we have nothing for.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view text(buffer ? buffer : L"", n);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  // `text` points into `buffer`, so it has to be converted before the buffer is freed.
  std::string out = utf8_from_wide(text);
  if (buffer) ::LocalFree(buffer);
  if (out.empty()) out = "Windows 错误 " + std::to_string(code);
  return out;
}

}  // namespace kelvora::platform
