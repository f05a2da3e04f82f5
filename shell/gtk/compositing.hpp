#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kelvora::shell {

/// The variable that overrides the choice below: "on" keeps WebKit's accelerated
/// compositing, "off" paints without it, anything else (or unset) chooses by the machine.
inline constexpr const char* kCompositingVariable = "KELVORA_COMPOSITING";

enum class Compositing {
  /// WebKit's own choice: composited layers drawn with OpenGL.
  Accelerated,
  /// Pages painted straight into the window, without OpenGL.
  Off,
};

/// Without a GPU that this user may open, WebKit composites with Mesa's software
/// renderer, and every frame of a scrolling list costs over 100 ms on two cores; plain
/// painting draws the same frame about five times faster. With a GPU the accelerated
/// path is the better one.
Compositing choose_compositing(std::optional<std::string_view> setting, bool gpuRenderNode);

/// True when `dri` (normally /dev/dri) holds a render node (renderD*) this process can
/// open for reading and writing.
bool has_usable_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace kelvora::shell
