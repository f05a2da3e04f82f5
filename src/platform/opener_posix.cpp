/*
 * Launches folders and web addresses through GIO's default handlers. Both public methods end in
 * `launch_uri`: a folder is first converted to a file URI, while a web address is passed on as it
 * is.
 */
#include "platform/opener.hpp"

#include <gio/gio.h>

#include <memory>

namespace kelvora::platform {

namespace {

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GFree {
  void operator()(char* p) const { g_free(p); }
};

std::expected<void, std::string> launch_uri(const char* uri) {
  // GIO fills `raw` only on failure; ownership then passes to `err`, so the message is copied
  // before the error is freed.
  GError* raw = nullptr;
  // No launch context: the desktop picks the handler registered for the scheme.
  if (g_app_info_launch_default_for_uri(uri, nullptr, &raw)) return {};
  std::unique_ptr<GError, GErrorFree> err(raw);
  return std::unexpected(std::string(err && err->message ? err->message : "unknown error"));
}

}  // namespace

std::expected<void, std::string> DesktopOpener::open_folder(const std::filesystem::path& dir) {
  GError* raw = nullptr;
  // GLib allocates the URI, so `g_free` must release it. A relative path has no URI form and ends
  // in the error branch.
  std::unique_ptr<char, GFree> uri(g_filename_to_uri(dir.c_str(), nullptr, &raw));
  if (!uri) {
    std::unique_ptr<GError, GErrorFree> err(raw);
    return std::unexpected(std::string(err && err->message ? err->message : "invalid path"));
  }
  return launch_uri(uri.get());
}

std::expected<void, std::string> DesktopOpener::open_url(std::string_view url) {
  // The copy supplies the terminating null that a `string_view` does not guarantee.
  return launch_uri(std::string(url).c_str());
}

}  // namespace kelvora::platform
