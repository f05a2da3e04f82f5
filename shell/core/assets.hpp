#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvora::shell {

/// One file compiled into the program, gzip-compressed.
struct EmbeddedFile {
  std::string_view path;  ///< absolute request path, e.g. "/assets/index-3f2a.js"
  std::string_view gzip;  ///< the gzip stream
  std::size_t size;       ///< length after inflating
};

/// The front end's built files (generated at build time).
std::span<const EmbeddedFile> frontend_files();

/// The program's icon picture, "/icon.png" at 256 × 256 (generated at build time).
std::span<const EmbeddedFile> icon_files();

/// The file served for `path`, or nullptr (the scheme answers 404). Lookup is an
/// exact match against the compiled-in table, so no request can reach the disk.
const EmbeddedFile* find_asset(std::span<const EmbeddedFile> files, std::string_view path);

/// Content-Type header value chosen by the file name's extension.
std::string_view content_type_for(std::string_view path);

/// The inflated bytes of a gzip stream, or nothing when the stream is damaged or
/// its length differs from `expectedSize`.
std::optional<std::string> gunzip(std::string_view gz, std::size_t expectedSize);

/// `data` as one gzip stream (best compression); used by the build's embed tool.
std::string gzip_compress(std::string_view data);

}  // namespace kelvora::shell
