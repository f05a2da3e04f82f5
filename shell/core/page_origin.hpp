#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvora::shell {

/// The origin the page is served from ("kelvora://app" in WebKit, "https://kelvora.app" in
/// WebView2) and what follows from it: which request paths it names, which pages may use
/// the bridge and where the view may navigate.
class PageOrigin {
 public:
  /// `origin`: scheme and host without a trailing slash. `extraTrusted`: the dev server's
  /// address (with its trailing slash) in a development build, else empty.
  explicit PageOrigin(std::string_view origin, std::string_view extraTrusted = {});

  /// The request path of an address under the origin, or nothing when the address is
  /// elsewhere. Query and fragment are dropped; "" and "/" name the entry "/index.html".
  std::optional<std::string> asset_path(std::string_view uri) const;

  /// True for a page of our own origin (or the dev server): only those reach the bridge.
  bool trusts(std::string_view pageUri) const;

  /// True where the view may go: our pages, the dev server, about:blank.
  bool allows_navigation(std::string_view uri) const;

 private:
  std::string origin_;
  std::string pagePrefix_;  // origin + "/"
  std::string extraTrusted_;
};

}  // namespace kelvora::shell
