/*
 * Chooses how WebKit paints, from the override if it is "on" or "off", else from access to a GPU
 * render node.
 */
#include "shell/gtk/compositing.hpp"

#include <unistd.h>

#include <system_error>

namespace kelvora::shell {

Compositing choose_compositing(std::optional<std::string_view> setting, bool gpuRenderNode) {
  if (setting == "on") return Compositing::Accelerated;
  if (setting == "off") return Compositing::Off;
  return gpuRenderNode ? Compositing::Accelerated : Compositing::Off;
}

bool has_usable_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  // A missing directory sets ec and ends the loop, giving false instead of an exception.
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace kelvora::shell
