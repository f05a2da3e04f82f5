#pragma once

// Shared pieces of the fuzz targets: a hard check that stops the run with a message, and
// small helpers to cut one input into several values.

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret.hpp"

#define FUZZ_CHECK(cond, ...)                                                              \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      std::fprintf(stderr, "FUZZ_CHECK failed at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, __VA_ARGS__);                                                   \
      std::fprintf(stderr, "\n");                                                          \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

namespace kelvora::fuzz {

/// Reads values off the front of a fuzz input.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
  /// Up to the next 0xFF byte (never part of UTF-8), or the rest.
  std::string_view piece() {
    const auto cut = rest_.find('\xff');
    std::string_view p = rest_.substr(0, cut);
    rest_.remove_prefix(cut == std::string_view::npos ? rest_.size() : cut + 1);
    return p;
  }
  std::string_view rest() const { return rest_; }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

/// True when `text` is one complete JSON value.
inline bool is_json(std::string_view text) {
  static simdjson::dom::parser parser;
  simdjson::padded_string padded(text);
  simdjson::dom::element e;
  return parser.parse(padded).get(e) == simdjson::SUCCESS;
}

inline bool is_utf8(std::string_view text) {
  return simdjson::validate_utf8(text.data(), text.size());
}

/// A key protector that needs no key file: "p:" + the key.
class PlainProtector final : public SecretProtector {
 public:
  std::expected<std::string, std::string> protect(std::string_view plain) const override {
    return "p:" + std::string(plain);
  }
  std::optional<std::string> unprotect(std::string_view stored) const override {
    if (stored.substr(0, 2) != "p:") return std::nullopt;
    return std::string(stored.substr(2));
  }
};

}  // namespace kelvora::fuzz
