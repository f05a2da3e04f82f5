#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/core/assets.hpp"
#include "shell/core/page_look.hpp"

namespace kelvora::shell {

/// One answer of the page's origin, ready for the web view's own response type.
struct AssetResponse {
  int status = 200;
  std::string_view reason;  ///< "OK" or "Not Found"
  std::string_view contentType;
  std::string body;
  /// Content-Security-Policy, Content-Type, X-Content-Type-Options and, for the page
  /// document and refusals, Cache-Control: no-store; in this order.
  std::vector<std::pair<std::string_view, std::string>> headers;
};

/// Serves the compiled-in files under the content policy. Only exact paths of the table are
/// answered, so no request can reach the disk. The page document gets a fresh nonce on
/// every load and, once known, the saved look.
class AssetServer {
 public:
  explicit AssetServer(std::span<const EmbeddedFile> files) : files_(files) {}

  /// True when `path` names the page document (its answer carries the saved look).
  bool is_entry(const std::optional<std::string>& path) const;

  /// The answer for `path` (nothing: an address outside the origin, answered 404).
  AssetResponse respond(const std::optional<std::string>& path,
                        const std::optional<PageLook>& look) const;

 private:
  std::span<const EmbeddedFile> files_;
};

}  // namespace kelvora::shell
