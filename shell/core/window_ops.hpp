#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvora::shell {

/// What the page's own title bar and the CSV export ask of the window
/// (`kelvoraWindow.postMessage({op, ...})`).
enum class WindowOp { Minimize, ToggleMaximize, Close, StartDrag, SaveDialog, Unknown };

/// The operation named by `op` ("minimize", "toggleMaximize", "close", "startDrag",
/// "saveDialog"); Unknown for anything else.
WindowOp window_op_from_name(std::string_view op);

/// The rejection text of an operation the window does not know (a JSON string).
std::string unknown_window_op_error();

/// The answer of every operation but the save dialog: JSON null.
inline constexpr std::string_view kWindowOpDone = "null";

/// The save dialog's answer as JSON text: the chosen path as a string, or null when the
/// user cancelled.
std::string save_dialog_answer(const std::optional<std::string>& chosenPath);

/// A file name the save dialog may propose: the last path component of what the page
/// asked for, without control characters, at most 255 bytes; "kelvora.csv" when
/// nothing usable is left. The page can suggest a name, never a folder.
std::string safe_default_file_name(std::string_view requested);

/// The save dialog's texts and its one filter.
inline constexpr std::string_view kSaveDialogTitle = "导出 CSV";
inline constexpr std::string_view kSaveDialogAccept = "保存";
inline constexpr std::string_view kSaveDialogCancel = "取消";
inline constexpr std::string_view kCsvFilterName = "CSV 表格";
inline constexpr std::string_view kCsvPattern = "*.csv";

}  // namespace kelvora::shell
