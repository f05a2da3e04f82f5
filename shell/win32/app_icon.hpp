#pragma once

#include <windows.h>

#include <expected>
#include <string>
#include <string_view>

namespace kelvora::shell {

/// An icon of size × size made from a PNG picture (the system scales it), or an error text.
/// The caller destroys it with DestroyIcon.
std::expected<HICON, std::string> icon_from_png(std::string_view png, int size);

/// The program's icon at size × size from the picture compiled into it (the same pixels
/// as the Linux window's), or an error text that aborts start-up.
std::expected<HICON, std::string> app_icon(int size);

}  // namespace kelvora::shell
