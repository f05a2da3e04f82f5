/*
 * Turns a request path into a finished answer: look it up in the embedded table, unpack the file,
 * choose the headers. An unknown path and a file that fails to unpack end in the same 404. Only
 * the entry document is rewritten on the way out.
 */
#include "shell/core/asset_server.hpp"

#include "shell/core/content_policy.hpp"

namespace kelvora::shell {

namespace {

constexpr std::string_view kEntryPath = "/index.html";

AssetResponse make_response(int status, std::string body, std::string_view contentType,
                            std::string csp, bool noStore) {
  AssetResponse out;
  out.status = status;
  // Any status but 200 reads "Not Found", so a new status needs its own phrase here.
  out.reason = status == 200 ? "OK" : "Not Found";
  out.contentType = contentType;
  out.body = std::move(body);
  out.headers.emplace_back("Content-Security-Policy", std::move(csp));
  out.headers.emplace_back("Content-Type", std::string(contentType));
  out.headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (noStore) out.headers.emplace_back("Cache-Control", "no-store");
  return out;
}

}  // namespace

bool AssetServer::is_entry(const std::optional<std::string>& path) const {
  const EmbeddedFile* file = path ? find_asset(files_, *path) : nullptr;
  // Compares the file found, not the request, so an empty path and "/" count as the entry too.
  return file && file->path == kEntryPath;
}

AssetResponse AssetServer::respond(const std::optional<std::string>& path,
                                   const std::optional<PageLook>& look) const {
  const EmbeddedFile* file = path ? find_asset(files_, *path) : nullptr;
  std::optional<std::string> body;
  if (file) body = gunzip(file->gzip, file->size);
  if (!body) {
    return make_response(404, "Not Found", "text/plain; charset=utf-8", content_security_policy(),
                         true);
  }
  if (file->path != kEntryPath) {
    return make_response(200, std::move(*body), content_type_for(file->path),
                         content_security_policy(), false);
  }
  // The document is never cached: each load carries a nonce of its own.
  std::string nonce = make_nonce();
  // The page and its policy header must carry the same nonce, or the browser refuses the elements
  // marked with it.
  std::string page = substitute_nonce(*body, nonce);
  if (look) page = apply_page_look(page, *look);
  return make_response(200, std::move(page), content_type_for(file->path),
                       content_security_policy(nonce), true);
}

}  // namespace kelvora::shell
