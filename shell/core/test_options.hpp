#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::shell {

/// Options that only a test build of the program reads (the release program reads no
/// options at all): what WebKitWebDriver and the end-to-end tests need.
struct TestOptions {
  /// "--automation": let WebKitWebDriver drive the window.
  bool automation = false;
  /// "--data-dir=<path>": use this data directory instead of the per-user one.
  std::optional<std::string> dataDir;
  /// "--steam-api-base=<url>" / "--steam-store-base=<url>": loopback servers standing
  /// in for the Steam Web API and the store.
  std::optional<std::string> steamApiBase;
  std::optional<std::string> steamStorefrontBase;
  /// "--save-dialog-dir=<absolute folder>": the save dialog is not shown; it answers at
  /// once with this folder and the suggested file name, as a user accepting it there.
  std::optional<std::string> saveDialogDir;
};

/// True for http(s) addresses whose host is 127.0.0.1, localhost or [::1].
bool is_loopback_url(std::string_view url);

/// Reads the arguments after the program name. Unknown options and non-loopback
/// Steam addresses are errors.
std::expected<TestOptions, std::string> parse_test_options(const std::vector<std::string>& args);

}  // namespace kelvora::shell
