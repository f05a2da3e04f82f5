#pragma once

#include <string_view>

namespace kelvora::shell {

/// The program's compiled-in identity and the fixed configuration of its one window.
inline constexpr std::string_view kProductName = "Kelvora";
inline constexpr std::string_view kAppIdentifier = "com.kelvora.assistant";

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Kelvora";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 800;
inline constexpr int kWindowMinWidth = 720;
inline constexpr int kWindowMinHeight = 540;
/// #080808, the page's dark background, so nothing flashes before the first paint.
inline constexpr double kBackgroundGrey = 8.0 / 255.0;
inline constexpr std::string_view kBackgroundCss = "#080808";
/// The light theme's page background, for a window whose saved theme is light.
inline constexpr double kLightBackgroundGrey = 247.0 / 255.0;
inline constexpr std::string_view kLightBackgroundCss = "#f7f7f7";

/// The page is served from this scheme and host; "/" and "/index.html" are the entry.
inline constexpr std::string_view kAssetScheme = "kelvora";
inline constexpr std::string_view kAssetHost = "app";
inline constexpr std::string_view kEntryUrl = "kelvora://app/index.html";
/// Where a development build finds the front end's dev server instead.
inline constexpr std::string_view kDevServerUrl = "http://127.0.0.1:1420/";

/// Size of the window icon handed over as RGBA pixels.
inline constexpr int kWindowIconSize = 256;

}  // namespace kelvora::shell
