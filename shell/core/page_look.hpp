#pragma once

#include <string>
#include <string_view>

namespace kelvora::shell {

/// The saved theme setting ("light", "dark" or "system") and accent.
struct SavedLook {
  std::string theme = "system";
  std::string accent = "violet";
};

/// The saved appearance the page's first frame is drawn in.
struct PageLook {
  /// "light" or "dark": the saved theme, with "system" already resolved.
  std::string theme = "dark";
  std::string accent = "violet";
};

/// Resolves a saved theme setting ("light", "dark", "system" or anything else, which
/// counts as "system") against the desktop's preference.
std::string effective_theme(std::string_view setting, bool desktopPrefersDark);

/// The page document with `look` on its root element and as its first background, so
/// the frame before any script runs already has the saved theme. An accent that is not
/// a plain lower-case word is left at the document's own.
std::string apply_page_look(std::string_view html, const PageLook& look);

/// The page background of a theme, as CSS ("#080808" dark, "#f7f7f7" light).
std::string_view page_background(std::string_view theme);

}  // namespace kelvora::shell
