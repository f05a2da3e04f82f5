#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace kelvora::shell {

/// The system's save dialog for the CSV export, modal to `owner`: one filter (CSV), the
/// name the page proposed (already made safe), opening in the user's Downloads folder (or
/// the home folder). Returns the chosen path as UTF-8, or nothing when the user cancelled
/// or the dialog could not be shown. Runs a message loop of its own until it closes.
std::optional<std::string> show_save_dialog(HWND owner, std::string_view fileName);

}  // namespace kelvora::shell
