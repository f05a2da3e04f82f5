#include "shell/core/page_origin.hpp"

namespace kelvora::shell {

PageOrigin::PageOrigin(std::string_view origin, std::string_view extraTrusted)
    : origin_(origin), pagePrefix_(std::string(origin) + "/"), extraTrusted_(extraTrusted) {}

std::optional<std::string> PageOrigin::asset_path(std::string_view uri) const {
  if (!uri.starts_with(origin_)) return std::nullopt;
  std::string_view rest = uri.substr(origin_.size());
  // "kelvora://apple/..." must not pass for host "app".
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    return std::nullopt;
  }
  std::size_t cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  if (rest.empty() || rest == "/") return std::string("/index.html");
  return std::string(rest);
}

// A page that somehow got loaded from elsewhere must not reach the commands.
bool PageOrigin::trusts(std::string_view pageUri) const {
  if (pageUri.starts_with(pagePrefix_)) return true;
  return !extraTrusted_.empty() && pageUri.starts_with(extraTrusted_);
}

bool PageOrigin::allows_navigation(std::string_view uri) const {
  return trusts(uri) || uri == "about:blank";
}

}  // namespace kelvora::shell
