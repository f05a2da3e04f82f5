#include "commands/export_csv.hpp"

#include <filesystem>
#include <system_error>

#include "platform/file_io.hpp"
#include "platform/path_text.hpp"

namespace kelvora {

namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool has_csv_extension(std::string_view path) {
  // The file system stops reading a name at a NUL, so "x\0.csv" would write "x".
  if (path.find('\0') != std::string_view::npos) return false;
  // The last part of the path as this system splits it (Windows also at backslashes).
  const std::string last = platform::path_to_utf8(platform::path_from_utf8(path).filename());
  const std::string_view name = last;
  if (name == "." || name == "..") return false;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return iequals_ascii(name.substr(dot + 1), "csv");
}

Result<std::string> write_csv_file(std::string_view path, std::string_view contents) {
  if (!has_csv_extension(path)) {
    return std::unexpected(AppError::invalid_input("导出文件必须使用 .csv 扩展名。"));
  }
  if (contents.size() > kMaxCsvBytes) {
    return std::unexpected(AppError::invalid_input("CSV 超过 20MB，请缩小导出范围。"));
  }
  if (contents.find('\0') != std::string_view::npos) {
    return std::unexpected(AppError::invalid_input("CSV 内容包含非法字符。"));
  }

  const std::filesystem::path target = platform::path_from_utf8(path);
  if (target.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(AppError::io_step("创建导出目录失败", ec.message()));
  }

  // A plain overwrite: the user picked this file in the save dialog.
  if (auto written = platform::write_file(target, contents); !written) {
    return std::unexpected(AppError::io_step("写入 CSV 失败", written.error().text));
  }
  return std::string(path);
}

Result<std::string> export_csv(CommandContext&, const ExportArgs& args) {
  return write_csv_file(args.path, args.contents);
}

}  // namespace kelvora
