#pragma once

// Text from and for the Windows API: UTF-16 to UTF-8 and back, and the system's message
// for an error code. Only the *_windows.cpp sources use these; the Linux build has no
// definition of them.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvora::platform {

/// UTF-8 text as UTF-16 for a wide Windows call (invalid bytes become U+FFFD).
std::wstring wide_from_utf8(std::string_view text);

/// UTF-16 from a Windows call as UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string utf8_from_wide(std::wstring_view text);

/// The system's message for a Windows error code (GetLastError), in the user's language
/// and without the trailing line break; "Windows 错误 <code>" when the system has none.
std::string windows_error_text(std::uint32_t code);

}  // namespace kelvora::platform
