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

/// WebKit serves the page from this scheme and host; "/" and "/index.html" are the entry.
inline constexpr std::string_view kAssetScheme = "kelvora";
inline constexpr std::string_view kAssetHost = "app";
inline constexpr std::string_view kAssetOrigin = "kelvora://app";
inline constexpr std::string_view kEntryUrl = "kelvora://app/index.html";
/// WebView2 answers requests to this origin from memory: its custom schemes need a newer
/// runtime interface, and an https origin counts as secure everywhere.
inline constexpr std::string_view kWebViewOrigin = "https://kelvora.app";
inline constexpr std::string_view kWebViewEntryUrl = "https://kelvora.app/index.html";
/// Where a development build finds the front end's dev server instead.
inline constexpr std::string_view kDevServerUrl = "http://127.0.0.1:1420/";

/// What a failed start-up says before its reason.
inline constexpr std::string_view kStartupFailed = "运行 Kelvora失败: ";

/// Size of the window icon handed over as RGBA pixels.
inline constexpr int kWindowIconSize = 256;

}  // namespace kelvora::shell
