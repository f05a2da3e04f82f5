#pragma once

// Typed JSON reading on top of simdjson's on-demand parser. Every JSON document the
// program reads goes through this layer.
//
// A decoder for a record is a function `void read_json(json::ValueReader&, T&)` found by
// argument-dependent lookup (declare it in the record's namespace):
//
//   void read_json(json::ValueReader& v, StoredGame& g) {
//     v.object([&](json::ObjectReader& o) {
//       o.required("appId", g.appId);           // missing -> "missing field `appId`"
//       o.required("name", g.name);
//       o.optional("note", g.note);             // missing -> keeps g.note as it was
//       o.optional("accent", g.accent, "violet");  // missing -> "violet"
//       o.field("tags", /*required=*/false, [&](json::ValueReader& t) { ... custom ... });
//     });
//   }
//
//   auto game = json::parse<StoredGame>(text);   // std::expected<StoredGame, json::ReadError>
//
// How it works: the object callback is run once for every member present in the document
// (the call whose key matches reads the value) and once more at the end (to report missing
// required keys and to apply fallbacks). So the callback must do nothing but call `o.*`
// methods, always the same calls in the same order; it must not read anything itself.
//
// Nesting: no value may sit inside more than kMaxDepth arrays and objects, counted the same
// way for values a decoder reads and for the unknown members it skips.
//
// Rules enforced for every object: a key appearing twice is an error (known or unknown);
// unknown keys are ignored (their values are still checked to be valid JSON) unless the
// callback calls `o.deny_unknown()`. At the end of a document only white space may follow.
//
// Numbers: u32 / i64 / u64 / other integer types accept only JSON integers in range
// ("1.0" is not an integer, -1 is not a u32); f64 accepts any JSON number. Strings are
// UTF-8 (checked by the parser). `std::optional<T>` reads `null` as absent, otherwise T.
// `std::vector<T>` reads an array; `std::map<std::string, T>` reads an object whose keys
// are free text (duplicates rejected).
//
// Errors read like: invalid type: string "x", expected u32 at `games[3].appId`.
// Decoders can add their own checks with `v.fail("...")`, which appends the path.
// Failures travel as an internal exception from the failing read to read_document /
// parse, which turn it into ReadError; decoders must not catch (...) around reads.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kelvora::json {

/// Why a document could not be read, with the path of the faulty field.
struct ReadError {
  std::string message;
  /// The bytes are not UTF-8.
  bool invalidUtf8 = false;
};

enum class Kind { Null, Bool, Number, String, Array, Object };

/// Deepest nesting of arrays and objects accepted in any document. Real documents stay far
/// below it: the data file nests 5 levels, Steam's answers 4, command arguments 3. The cap
/// keeps the reader's recursion (and every stack it runs on) bounded whatever the input.
inline constexpr std::uint32_t kMaxDepth = 512;

class ObjectReader;

namespace detail {
struct Access;
// Type-erased callback: fn(closure, arg).
template <class Arg>
struct Callback {
  void (*fn)(void*, Arg&);
  void* closure;
};
}  // namespace detail

/// One JSON value in the document being read. Each value can be read once.
class ValueReader {
 public:
  /// The JSON type of the value (does not consume it).
  Kind kind();
  /// True (and consumed) when the value is null.
  bool is_null();

  bool read_bool();
  double read_f64();
  std::uint32_t read_u32();
  std::int64_t read_i64();
  std::uint64_t read_u64();
  /// An integer in [min, max]; `expected` names the type in errors ("u8", "i32"...).
  std::int64_t read_int_in(std::int64_t min, std::int64_t max, std::string_view expected);
  void read_string(std::string& out);
  std::string read_string() {
    std::string s;
    read_string(s);
    return s;
  }
  /// The string's text, valid until the document is released (no copy).
  std::string_view read_string_view();

  /// Reads an object field by field; see the file comment. fn(ObjectReader&).
  template <class F>
  void object(F&& fn) {
    object_impl(make_callback<ObjectReader>(fn));
  }
  /// Reads an array; fn(ValueReader& element) for each element in order.
  template <class F>
  void array(F&& fn) {
    array_impl(make_callback<ValueReader>(fn));
  }
  /// Reads an object as a map; fn(std::string_view key, ValueReader& value) for each member
  /// in document order. Duplicate keys are rejected before fn sees them.
  template <class F>
  void entries(F&& fn) {
    struct Closure {
      F* f;
      std::string_view* key;
    };
    std::string_view key;
    Closure c{&fn, &key};
    entries_impl(&key, detail::Callback<ValueReader>{[](void* p, ValueReader& v) {
                                                       auto* cl = static_cast<Closure*>(p);
                                                       (*cl->f)(*cl->key, v);
                                                     },
                                                     &c});
  }
  /// Checks the value is valid JSON and discards it.
  void skip();
  /// Fails the whole read with `message` + " at `path`".
  [[noreturn]] void fail(std::string_view message);
  /// Path of this value in the document, e.g. "games[3].appId" ("" for the root).
  std::string path() const;

 private:
  template <class Arg, class F>
  static detail::Callback<Arg> make_callback(F& fn) {
    return {[](void* p, Arg& a) { (*static_cast<F*>(p))(a); },
            const_cast<void*>(static_cast<const void*>(&fn))};
  }
  void object_impl(detail::Callback<ObjectReader> cb);
  void array_impl(detail::Callback<ValueReader> cb);
  void entries_impl(std::string_view* key, detail::Callback<ValueReader> cb);

  friend class ObjectReader;
  friend struct detail::Access;
  ValueReader(void* value, const ValueReader* parent, std::string_view key)
      : val_(value), parent_(parent), key_(key), depth_(parent ? parent->depth_ + 1 : 0) {}
  ValueReader(void* value, const ValueReader* parent, std::size_t index)
      : val_(value),
        parent_(parent),
        index_(index),
        isIndex_(true),
        depth_(parent ? parent->depth_ + 1 : 0) {}

  void* val_;                  // simdjson::ondemand::value*
  const ValueReader* parent_;  // enclosing value; the chain gives the path on error
  std::string_view key_;       // member name in the parent object
  std::size_t index_ = 0;      // or position in the parent array
  bool isIndex_ = false;
  std::uint32_t depth_ = 0;  // arrays and objects around this value
};

// Built-in decoders.
void read_json(ValueReader& v, bool& out);
void read_json(ValueReader& v, double& out);
void read_json(ValueReader& v, std::uint32_t& out);
void read_json(ValueReader& v, std::int64_t& out);
void read_json(ValueReader& v, std::uint64_t& out);
void read_json(ValueReader& v, std::int32_t& out);
void read_json(ValueReader& v, std::uint16_t& out);
void read_json(ValueReader& v, std::uint8_t& out);
void read_json(ValueReader& v, std::string& out);

template <class T>
void read_json(ValueReader& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  T tmp{};
  read_json(v, tmp);
  out = std::move(tmp);
}

template <class T>
void read_json(ValueReader& v, std::vector<T>& out) {
  out.clear();
  v.array([&](ValueReader& e) {
    out.emplace_back();
    read_json(e, out.back());
  });
}

template <class T, class Cmp, class Alloc>
void read_json(ValueReader& v, std::map<std::string, T, Cmp, Alloc>& out) {
  out.clear();
  v.entries([&](std::string_view key, ValueReader& e) {
    // Duplicates were already rejected, so emplace always inserts.
    auto it = out.emplace_hint(out.end(), std::piecewise_construct, std::forward_as_tuple(key),
                               std::forward_as_tuple());
    read_json(e, it->second);
  });
}

/// The member-by-member visitor passed to ValueReader::object callbacks.
class ObjectReader {
 public:
  template <class T>
  void required(std::string_view key, T& out) {
    visit(key, true, &out, &read_into<T>);
  }
  template <class T>
  void optional(std::string_view key, T& out) {
    visit(key, false, &out, &read_into<T>);
  }
  /// Optional with a value for a missing key.
  template <class T, class D>
  void optional(std::string_view key, T& out, D&& fallback) {
    if (visit(key, false, &out, &read_into<T>)) out = std::forward<D>(fallback);
  }
  /// A member read by a custom function fn(ValueReader&).
  template <class F>
  void field(std::string_view key, bool required, F&& fn) {
    visit_custom(key, required, ValueReader::make_callback<ValueReader>(fn));
  }
  /// Unknown keys in this object become errors ("unknown field `x`").
  void deny_unknown() { denyUnknown_ = true; }

  ObjectReader(ValueReader& owner) : owner_(owner) {}

 private:
  template <class T>
  static void read_into(void* target, ValueReader& v) {
    read_json(v, *static_cast<T*>(target));
  }
  // Returns true when called in the final pass for a key that was not present.
  bool visit(std::string_view key, bool required, void* target, void (*fn)(void*, ValueReader&)) {
    const unsigned idx = index_++;
    if (!finalPass_ && (matched_ || key != key_)) return false;  // the common case
    return visit_slow(idx, key, required, target, fn);
  }
  bool visit_slow(unsigned idx, std::string_view key, bool required, void* target,
                  void (*fn)(void*, ValueReader&));
  void visit_custom(std::string_view key, bool required, detail::Callback<ValueReader> cb);

  friend class ValueReader;
  ValueReader& owner_;
  ValueReader* current_ = nullptr;  // value of the member being matched
  std::string_view key_;            // its key
  bool finalPass_ = false;
  bool matched_ = false;
  bool denyUnknown_ = false;
  unsigned index_ = 0;
  std::uint64_t seen_ = 0;
};

namespace detail {
// Runs `root(ValueReader&)` over a padded document; catches failures.
std::expected<void, ReadError> read_root(const char* data, std::size_t len, std::size_t capacity,
                                         Callback<ValueReader> root);
}  // namespace detail

/// Reads `text` (one JSON document) with fn(ValueReader& root).
/// When `text.capacity() >= text.size() + 64` the buffer is parsed in place, otherwise
/// it is copied into a padded buffer first.
template <class F>
std::expected<void, ReadError> read_document(const std::string& text, F&& fn) {
  return detail::read_root(text.data(), text.size(), text.capacity(),
                           detail::Callback<ValueReader>{
                               [](void* p, ValueReader& v) { (*static_cast<F*>(p))(v); }, &fn});
}
template <class F>
std::expected<void, ReadError> read_document(std::string_view text, F&& fn) {
  return detail::read_root(text.data(), text.size(), 0,
                           detail::Callback<ValueReader>{
                               [](void* p, ValueReader& v) { (*static_cast<F*>(p))(v); }, &fn});
}

/// Reads a document in a caller-owned buffer of `capacity` bytes (at least len + kPadding
/// for in-place parsing; otherwise it is copied).
template <class F>
std::expected<void, ReadError> read_padded(const char* data, std::size_t len, std::size_t capacity,
                                           F&& fn) {
  return detail::read_root(data, len, capacity,
                           detail::Callback<ValueReader>{
                               [](void* p, ValueReader& v) { (*static_cast<F*>(p))(v); }, &fn});
}
template <class F>
std::expected<void, ReadError> read_document(const char* text, F&& fn) {
  return read_document(std::string_view(text), std::forward<F>(fn));
}

/// Decodes a whole document into T with read_json(ValueReader&, T&).
template <class T>
std::expected<T, ReadError> parse(std::string_view text) {
  T out{};
  auto r = read_document(text, [&](ValueReader& v) { read_json(v, out); });
  if (!r) return std::unexpected(std::move(r.error()));
  return out;
}

/// Bytes of padding simdjson needs after the text for in-place parsing.
inline constexpr std::size_t kPadding = 64;

}  // namespace kelvora::json
