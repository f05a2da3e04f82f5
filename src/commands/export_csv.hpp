#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "commands/context.hpp"
#include "lib/app_error.hpp"

namespace kelvora {

/// Largest CSV the export accepts, in bytes of UTF-8.
inline constexpr std::size_t kMaxCsvBytes = 20 * 1024 * 1024;

struct ExportArgs {
  std::string path;
  std::string contents;
};

/// Writes `contents` byte for byte to `path` (created or truncated; missing folders are
/// created) and returns the path as given. INVALID_INPUT when the file name's extension
/// is not "csv" (any ASCII case), the text is over kMaxCsvBytes or holds a NUL;
/// IO_ERROR "创建导出目录失败: …" / "写入 CSV 失败: …" when the file system refuses.
Result<std::string> write_csv_file(std::string_view path, std::string_view contents);

/// The `export_csv` command: write_csv_file with the page's arguments.
Result<std::string> export_csv(CommandContext& ctx, const ExportArgs& args);

/// True when the last component of `path` has an extension equal to "csv" ignoring ASCII
/// case (a name that only starts with "." has none).
bool has_csv_extension(std::string_view path);

}  // namespace kelvora
