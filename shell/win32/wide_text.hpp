#pragma once

#include <string>
#include <string_view>

namespace kelvora::shell {

/// UTF-8 as the UTF-16 that Windows' wide functions take; bytes that are not UTF-8 become
/// U+FFFD.
std::wstring widen(std::string_view utf8);

/// UTF-16 from Windows as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace kelvora::shell
