/*
 * Turns the PNG picture compiled into the program into a Windows icon handle: app_icon finds and
 * unpacks it, icon_from_png checks and decodes it, and either returns an error text instead of a
 * null handle.
 */
#include "shell/win32/app_icon.hpp"

#include <optional>

#include "shell/core/assets.hpp"

namespace kelvora::shell {

std::expected<HICON, std::string> icon_from_png(std::string_view png, int size) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (!png.starts_with(kSignature)) return std::unexpected("图标不是 PNG 图像");
  // Icon resources may hold a PNG picture as they are; the system decodes it.
  HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(png.data())),
                                        static_cast<DWORD>(png.size()), TRUE, 0x00030000, size,
                                        size, LR_DEFAULTCOLOR);
  if (!icon) return std::unexpected("图标图像无法解码");
  return icon;
}

std::expected<HICON, std::string> app_icon(int size) {
  const EmbeddedFile* file = find_asset(icon_files(), "/icon.png");
  // A picture that is not found and one that fails to unpack both end as nullopt, so the check
  // below covers the two.
  std::optional<std::string> png = file ? gunzip(file->gzip, file->size) : std::nullopt;
  if (!png) return std::unexpected("程序中没有可用的图标图像");
  return icon_from_png(*png, size);
}

}  // namespace kelvora::shell
