#pragma once

// Finds the installed WebView2 runtime (Evergreen) without Microsoft's loader DLL: the
// runtime's updater records each installation under its client ID in the registry, and the
// installation's client DLL creates the web view's environment.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::shell {

/// What the program says, in a message box and on its error stream, when no runtime is
/// installed (older Windows 10, or Wine); it then ends with status 1 before touching the
/// data directory.
inline constexpr std::string_view kRuntimeMissingText =
    "Kelvora 的窗口需要 Microsoft Edge WebView2 运行时，但这台电脑上没有安装它。\n"
    "请从微软的 WebView2 页面下载并安装“常青版”运行时（Evergreen Runtime），然后再启动 "
    "Kelvora：\n"
    "https://developer.microsoft.com/microsoft-edge/webview2/";

/// The updater's ID of the WebView2 runtime (stable channel).
inline constexpr std::wstring_view kWebView2ClientId = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
/// Where the updater keeps its records, under HKLM (both registry views) and HKCU.
inline constexpr std::wstring_view kEdgeUpdateKey = L"SOFTWARE\\Microsoft\\EdgeUpdate";
/// The client DLL inside an installation's version folder.
inline constexpr std::wstring_view kClientDllInVersion =
    L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

/// One installation as the registry records it.
struct RuntimeRecord {
  /// Clients\{id} "pv": the installed version; empty or "0.0.0.0" when it was removed.
  std::wstring version;
  /// Clients\{id} "location": the folder that holds the version folders; may be empty.
  std::wstring location;
  /// ClientState\{id} "EBWebView": the installed version's own folder; may be empty.
  std::wstring versionFolder;
};

struct RuntimeClient {
  std::wstring dll;
  std::wstring version;
};

/// The first record, in order, whose client DLL exists: in its version folder, else under
/// its location, else under one of `defaultRoots` (the installer's usual folders), each
/// joined with the version. Records of a removed runtime are skipped.
std::optional<RuntimeClient> pick_runtime(const std::vector<RuntimeRecord>& records,
                                          const std::vector<std::wstring>& defaultRoots,
                                          const std::function<bool(const std::wstring&)>& exists);

/// The records under `edgeUpdateKey` in HKLM's 32-bit view (where the per-machine installer
/// writes on 64-bit Windows), HKLM's 64-bit view and HKCU (per-user installs), in that
/// order; a place without a record is left out.
std::vector<RuntimeRecord> read_runtime_records(std::wstring_view edgeUpdateKey = kEdgeUpdateKey);

/// The installed runtime's client DLL, or nothing when no runtime is installed.
std::optional<RuntimeClient> find_webview2_runtime();

}  // namespace kelvora::shell
