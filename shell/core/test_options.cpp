/*
 * Parses the command line of a test build and restricts the server addresses it accepts to this
 * machine. Arguments are read in order and the first bad one ends parsing with an error text, so a
 * caller gets either complete options or none. A repeated option takes its last value.
 */
#include "shell/core/test_options.hpp"

#include <filesystem>

namespace kelvora::shell {

bool is_loopback_url(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else {
    return false;
  }
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  // An IPv6 host contains colons itself, so it is split at the bracket: "[::1]:8080" gives host
  // "[::1]" and port ":8080".
  if (host.starts_with("[")) {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty() && port.front() != ':') return false;
  } else if (std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  // The whole host is compared, so "localhost.example.org" doesn't match; nor does "LOCALHOST", as
  // case counts.
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::expected<TestOptions, std::string> parse_test_options(const std::vector<std::string>& args) {
  TestOptions options;
  auto value_of = [](std::string_view arg, std::string_view name) -> std::optional<std::string> {
    // "--data-dir=/tmp/x" yields "/tmp/x" and "--data-dir=" an empty string. A bare "--data-dir"
    // yields nothing and ends up as an unknown option.
    if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
      return std::string(arg.substr(name.size() + 1));
    }
    return std::nullopt;
  };
  for (const std::string& arg : args) {
    if (arg == "--automation") {
      options.automation = true;
    } else if (auto dir = value_of(arg, "--data-dir")) {
      if (dir->empty()) return std::unexpected("--data-dir needs a path");
      options.dataDir = *dir;
    } else if (auto api = value_of(arg, "--steam-api-base")) {
      if (!is_loopback_url(*api))
        return std::unexpected("--steam-api-base must be a loopback address: " + *api);
      options.steamApiBase = *api;
    } else if (auto store = value_of(arg, "--steam-store-base")) {
      if (!is_loopback_url(*store)) {
        return std::unexpected("--steam-store-base must be a loopback address: " + *store);
      }
      options.steamStorefrontBase = *store;
    } else if (auto folder = value_of(arg, "--save-dialog-dir")) {
      // An empty value isn't absolute either, so it is refused here too.
      if (!std::filesystem::path(*folder).is_absolute())
        return std::unexpected("--save-dialog-dir needs an absolute folder");
      options.saveDialogDir = *folder;
    } else {
      return std::unexpected("unknown option " + arg);
    }
  }
  return options;
}

}  // namespace kelvora::shell
