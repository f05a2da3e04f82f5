/*
 * Rewrites the page's HTML text so that its first frame has the saved theme and accent. The edits
 * are plain text replacements, so they depend on the exact spelling and spacing in the document;
 * text that isn't found is left as it is, without an error.
 */
#include "shell/core/page_look.hpp"

#include <algorithm>

#include "shell/core/app_config.hpp"

namespace kelvora::shell {

namespace {

void replace_first(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

std::string effective_theme(std::string_view setting, bool desktopPrefersDark) {
  if (setting == "light" || setting == "dark") return std::string(setting);
  return desktopPrefersDark ? "dark" : "light";
}

std::string_view page_background(std::string_view theme) {
  return theme == "light" ? kLightBackgroundCss : kBackgroundCss;
}

std::string apply_page_look(std::string_view html, const PageLook& look) {
  std::string out(html);
  // The document is written dark and violet; only the first of each is its root's.
  if (look.theme == "light") {
    replace_first(out, "data-theme=\"dark\"", "data-theme=\"light\"");
    replace_first(out, std::string("background: ") + std::string(kBackgroundCss) + ";",
                  std::string("background: ") + std::string(kLightBackgroundCss) + ";");
  }
  // The accent is pasted into an attribute unescaped, so limiting it to a-z keeps quotes and
  // markup out. "teal" passes; "Teal", an empty string or 33 letters leave the document's violet.
  const bool plainWord = !look.accent.empty() && look.accent.size() <= 32 &&
                         std::all_of(look.accent.begin(), look.accent.end(),
                                     [](char c) { return c >= 'a' && c <= 'z'; });
  if (plainWord && look.accent != "violet") {
    replace_first(out, "data-accent=\"violet\"", "data-accent=\"" + look.accent + "\"");
  }
  return out;
}

}  // namespace kelvora::shell
