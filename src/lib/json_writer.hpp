#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

/// Streaming JSON writer: keys come out in the order they are written.
///
///   JsonWriter w(JsonWriter::Layout::Indented);
///   w.begin_object();
///   w.key("appId"); w.value(std::uint32_t{570});
///   w.key("price"); w.value(298.0);        // "298.0"
///   w.key("tags");  w.begin_array(); w.value("rpg"); w.end_array();
///   w.end_object();
///   std::string text = w.take();
///
/// Indented layout: one member or element per line, two spaces per level, ": " between
/// key and value, "{}" / "[]" for empty containers, no trailing newline. Compact layout:
/// no white space at all. Doubles use the shortest text that reads back to the same value;
/// whole numbers get ".0"; NaN and infinities are written as null.
/// The caller is responsible for well-formed nesting (checked by assertions in debug builds).
class JsonWriter {
 public:
  enum class Layout { Compact, Indented };

  explicit JsonWriter(Layout layout = Layout::Compact);

  /// Pre-allocates the output buffer (useful for big documents).
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void value(std::string_view s);
  void value(const char* s) { value(std::string_view(s)); }
  void value(const std::string& s) { value(std::string_view(s)); }
  void value(bool b);
  void value(double d);
  void value(std::uint32_t n);
  void value(std::int32_t n) { value(static_cast<std::int64_t>(n)); }
  void value(std::int64_t n);
  void value(std::uint64_t n);
  void null();
  template <class T>
  void value(const std::optional<T>& v) {
    if (v) {
      value(*v);
    } else {
      null();
    }
  }
  /// Writes already-serialised JSON text as one value (no checks).
  void raw_value(std::string_view json);

  /// key(k) followed by value(v).
  template <class T>
  void member(std::string_view k, const T& v) {
    key(k);
    value(v);
  }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();

  Layout layout_;
  std::string out_;
  // One entry per open container: true once it holds a member/element.
  std::vector<bool> nonEmpty_;
  bool afterKey_ = false;
};

/// Appends `s` as a quoted JSON string to `out` (escapes ", \, and control characters).
void append_json_string(std::string& out, std::string_view s);
/// Appends the writer's number form of `d` ("2.0", "0.1", "1e+21", "null" when non-finite).
void append_json_double(std::string& out, double d);

}  // namespace kelvora
