/*
 * Decodes a JSON document in one forward pass over simdjson's on-demand parser, handing values to
 * caller code through callbacks. read_root opens the document and passes on a root reader;
 * object_impl, array_impl and entries_impl go down one level and call back per member or element,
 * while the read_ methods take scalars. A failed read throws ReadFailure, which unwinds through
 * the callbacks to read_root_impl and comes out as a ReadError. Readers point to their parents,
 * which lets a message name the path to the bad value.
 */
#include "lib/json_reader.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace kelvora::json {

namespace od = simdjson::ondemand;

namespace detail {

// Thrown from the failing read to read_root; never leaves this layer.
struct ReadFailure {
  std::string message;
};

// Lets the helpers below build and inspect readers.
struct Access {
  static void* value(const ValueReader& v) { return v.val_; }
  static ValueReader member(void* value, const ValueReader* parent, std::string_view key) {
    return ValueReader(value, parent, key);
  }
  static ValueReader element(void* value, const ValueReader* parent, std::size_t index) {
    return ValueReader(value, parent, index);
  }
  static ValueReader root(void* value) { return ValueReader(value, nullptr, std::string_view{}); }
  static std::uint32_t depth(const ValueReader& v) { return v.depth_; }
  // Collects the readers from this value upwards, then renders them in reverse. The root has no
  // parent and adds nothing, so its own path is empty. Key `games`, index 3 and key `name` give
  // `games[3].name`. Every reader on the chain must still be alive, which holds while children are
  // used only inside their parent's callback.
  static std::string path(const ValueReader& v) {
    std::vector<const ValueReader*> chain;
    for (const ValueReader* r = &v; r && r->parent_; r = r->parent_) chain.push_back(r);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const ValueReader* r = *it;
      if (r->isIndex_) {
        out += '[';
        out += std::to_string(r->index_);
        out += ']';
      } else {
        if (!out.empty()) out += '.';
        out += r->key_;
      }
    }
    return out;
  }
};

}  // namespace detail

namespace {

using detail::Access;
using detail::ReadFailure;
using Ctx = ValueReader;  // where an error is reported

// The pointer must lead to a live od::value. The reader that read_root_impl makes from a null
// pointer may therefore be used only for reporting errors.
od::value& V(void* p) {
  return *static_cast<od::value*>(p);
}

std::string render_path(const Ctx& at) {
  return Access::path(at);
}

std::string_view shorten(std::string_view s, std::size_t maxBytes);

// Adds the path when there is one, as in "invalid number at `games[3].id`"; an error at the root
// shows the message alone.
[[noreturn]] void fail_at(const Ctx& ctx, std::string_view message) {
  std::string text(message);
  std::string path = render_path(ctx);
  // A path hundreds of levels deep says nothing more than its start does.
  if (path.size() > 200) path = std::string(shorten(path, 200)) + "…";
  if (!path.empty()) {
    text += " at `";
    text += path;
    text += '`';
  }
  throw ReadFailure{std::move(text)};
}

constexpr const char* kDepthText = "recursion limit exceeded";

// Called before descending into an array or object that `ctx` holds.
void enter_container(const Ctx& ctx) {
  // Nested values are read by recursion, so the limit has to be checked before going down a level,
  // or a deeply nested document could exhaust the call stack.
  if (Access::depth(ctx) >= kMaxDepth) fail_at(ctx, kDepthText);
}

std::string syntax_text(simdjson::error_code err) {
  switch (err) {
    case simdjson::EMPTY:
      return "EOF while parsing a value";
    case simdjson::UTF8_ERROR:
      return "invalid UTF-8 in the document";
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
      return "EOF while parsing an object or array";
    case simdjson::UNCLOSED_STRING:
      return "EOF while parsing a string";
    case simdjson::TAPE_ERROR:
      return "malformed JSON (a missing or extra comma, bracket, brace or key)";
    case simdjson::DEPTH_ERROR:
      // Same text as enter_container uses, so it makes no difference to the caller which of the
      // two limits was hit first.
      return kDepthText;
    case simdjson::NUMBER_ERROR:
      return "invalid number";
    case simdjson::STRING_ERROR:
      return "invalid escape or control character in string";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
      return "expected value";
    default:
      return std::string("invalid JSON (") + simdjson::error_message(err) + ")";
  }
}

[[noreturn]] void fail_syntax(const Ctx& ctx, simdjson::error_code err) {
  fail_at(ctx, syntax_text(err));
}

std::string_view trim_token(std::string_view t) {
  // simdjson's raw token can run on past the number itself, so `5 ` followed by more text has to
  // be cut back to `5` before it is quoted.
  while (!t.empty() &&
         (t.back() == ' ' || t.back() == '\n' || t.back() == '\r' || t.back() == '\t' ||
          t.back() == ',' || t.back() == ']' || t.back() == '}')) {
    t.remove_suffix(1);
  }
  return t;
}

// Cuts a string for an error message at a character boundary.
std::string_view shorten(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  // s is longer than maxBytes here, so s[n] is in range. The loop steps back while s[n] is a UTF-8
  // continuation byte: cutting three 2-byte characters at 3 moves n to 2 and keeps one whole
  // character.
  std::size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// "string \"x\"", "integer `5`", "null", ... — how serde-style messages name a value.
std::string describe(const Ctx& ctx, od::value& v) {
  od::json_type t;
  // type() judges by the first character only. The boolean, string and number cases therefore go
  // on to read the value, and a broken one is reported as a syntax error instead of a type
  // mismatch.
  if (auto err = v.type().get(t)) fail_syntax(ctx, err);
  switch (t) {
    case od::json_type::null:
      return "null";
    case od::json_type::boolean: {
      bool b = false;
      if (auto err = v.get_bool().get(b)) fail_syntax(ctx, err);
      return b ? "boolean `true`" : "boolean `false`";
    }
    case od::json_type::string: {
      std::string_view s;
      if (auto err = v.get_string().get(s)) fail_syntax(ctx, err);
      std::string out = "string \"";
      out += shorten(s, 60);
      if (s.size() > 60) out += "…";
      out += '"';
      return out;
    }
    case od::json_type::number: {
      std::string_view raw = v.raw_json_token();
      od::number_type nt;
      if (auto err = v.get_number_type().get(nt)) fail_syntax(ctx, err);
      const bool isFloat = nt == od::number_type::floating_point_number;
      return std::string(isFloat ? "floating point `" : "integer `") +
             std::string(trim_token(raw)) + "`";
    }
    case od::json_type::array:
      return "array";
    case od::json_type::object:
      return "object";
  }
  return "value";
}

[[noreturn]] void type_error(const Ctx& ctx, od::value& v, std::string_view expected) {
  // A string x where a number was wanted gives: invalid type: string "x", expected u32.
  fail_at(ctx, "invalid type: " + describe(ctx, v) + ", expected " + std::string(expected));
}

// Checks an integer value and returns it as int64 or uint64 (whichever fits).
struct IntValue {
  // Tells which of the other two fields counts; the unused one stays 0. So 5 is {false, 5, 0} and
  // -3 is {true, 0, -3}.
  bool negative = false;
  std::uint64_t magnitude = 0;  // for negative values: the int64 itself in `signedValue`
  std::int64_t signedValue = 0;
};

IntValue read_integer(const Ctx& ctx, od::value& v, std::string_view expected) {
  std::uint64_t u = 0;
  // Unsigned comes first because it covers everything from 0 to 2^64-1; a failed attempt leaves
  // the value unread, so the next getter can try it again.
  if (v.get_uint64().get(u) == simdjson::SUCCESS) return {false, u, 0};
  std::int64_t i = 0;
  if (v.get_int64().get(i) == simdjson::SUCCESS) {
    if (i < 0) return {true, 0, i};
    // Reached for -0, which the unsigned getter refuses because of its sign; it counts as plain 0.
    return {false, static_cast<std::uint64_t>(i), 0};
  }
  // Slow path: say why.
  od::json_type t;
  if (auto err = v.type().get(t)) fail_syntax(ctx, err);
  if (t != od::json_type::number) type_error(ctx, v, expected);
  od::number_type nt;
  if (auto err = v.get_number_type().get(nt)) fail_syntax(ctx, err);
  // A number with a fraction or an exponent is a floating point number here, so 5.0 is refused
  // where an integer is expected.
  if (nt == od::number_type::floating_point_number) type_error(ctx, v, expected);
  // What remains is an integer that fits neither 64-bit type, such as 2^64. No IntValue can hold
  // it, so the message quotes the source text.
  std::string_view raw = v.raw_json_token();
  fail_at(ctx, "invalid value: integer `" + std::string(trim_token(raw)) + "`, expected " +
                   std::string(expected));
}

// For integers that fit in 64 bits but not in the target type: 300 read as u8 gives "invalid
// value: integer `300`, expected u8".
[[noreturn]] void range_error(const Ctx& ctx, const IntValue& iv, std::string_view expected) {
  std::string n = iv.negative ? std::to_string(iv.signedValue) : std::to_string(iv.magnitude);
  fail_at(ctx, "invalid value: integer `" + n + "`, expected " + std::string(expected));
}

// The key's text: in place when it has no escapes, otherwise unescaped by simdjson.
std::string_view field_key(const Ctx& ctx, od::field& field) {
  // raw() points just after the opening quote. The scan needs no length because the parser has
  // already found the closing quote, and stopping at a backslash keeps an escaped quote from being
  // taken for the end. The returned view points into the input or the parser's buffer, so it must
  // not be kept after the read.
  const char* p = field.key().raw();
  const char* q = p;
  while (*q != '"' && *q != '\\') ++q;
  if (*q == '"') return {p, static_cast<std::size_t>(q - p)};
  std::string_view k;
  if (auto err = field.unescaped_key().get(k)) fail_syntax(ctx, err);
  return k;
}

// Reads an unwanted value in full instead of jumping over it, so malformed scalars, repeated keys
// and excessive nesting fail the document even in parts that no decoder asks for.
void skip_value(const Ctx& ctx, od::value& v) {
  od::json_type t;
  if (auto err = v.type().get(t)) fail_syntax(ctx, err);
  switch (t) {
    case od::json_type::object: {
      enter_container(ctx);
      od::object obj;
      if (auto err = v.get_object().get(obj)) fail_syntax(ctx, err);
      std::vector<std::string_view> keys;
      for (auto fr : obj) {
        od::field field;
        if (auto err = std::move(fr).get(field)) fail_syntax(ctx, err);
        std::string_view key = field_key(ctx, field);
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
          fail_at(ctx, "duplicate field `" + std::string(key) + "`");
        }
        keys.push_back(key);
        od::value& fv = field.value();
        // Child readers are built only so that an error deep inside a skipped value still carries
        // its full path.
        const ValueReader child = Access::member(&fv, &ctx, key);
        skip_value(child, fv);
      }
      return;
    }
    case od::json_type::array: {
      enter_container(ctx);
      od::array arr;
      if (auto err = v.get_array().get(arr)) fail_syntax(ctx, err);
      std::size_t i = 0;
      for (auto er : arr) {
        od::value ev;
        if (auto err = std::move(er).get(ev)) fail_syntax(ctx, err);
        const ValueReader child = Access::element(&ev, &ctx, i++);
        skip_value(child, ev);
      }
      return;
    }
    case od::json_type::string: {
      std::string_view s;
      if (auto err = v.get_string().get(s)) fail_syntax(ctx, err);
      return;
    }
    case od::json_type::number: {
      double d = 0;
      // A double takes integers as well as fractions, so this one read checks the syntax of
      // either; the result is dropped.
      if (auto err = v.get_double().get(d)) fail_syntax(ctx, err);
      return;
    }
    case od::json_type::boolean: {
      bool b = false;
      if (auto err = v.get_bool().get(b)) fail_syntax(ctx, err);
      return;
    }
    case od::json_type::null: {
      bool isNull = false;
      if (auto err = v.is_null().get(isNull)) fail_syntax(ctx, err);
      // type() reports null for a token that merely starts with n, so a misspelt literal gets this
      // far and is refused here.
      if (!isNull) fail_syntax(ctx, simdjson::N_ATOM_ERROR);
      return;
    }
  }
}

}  // namespace

// ---- ValueReader ----

Kind ValueReader::kind() {
  // Only looks at the value and does not consume it, so a caller may ask for the kind first and
  // then read.
  od::json_type t;
  if (auto err = V(val_).type().get(t)) fail_syntax(*this, err);
  switch (t) {
    case od::json_type::null:
      return Kind::Null;
    case od::json_type::boolean:
      return Kind::Bool;
    case od::json_type::number:
      return Kind::Number;
    case od::json_type::string:
      return Kind::String;
    case od::json_type::array:
      return Kind::Array;
    case od::json_type::object:
      return Kind::Object;
  }
  return Kind::Null;
}

bool ValueReader::is_null() {
  od::json_type t;
  if (auto err = V(val_).type().get(t)) fail_syntax(*this, err);
  // Anything else is left unread for the read that follows. A true result means the literal was
  // checked in full, not just its first letter.
  if (t != od::json_type::null) return false;
  bool isNull = false;
  if (auto err = V(val_).is_null().get(isNull)) fail_syntax(*this, err);
  if (!isNull) fail_syntax(*this, simdjson::N_ATOM_ERROR);
  return true;
}

bool ValueReader::read_bool() {
  bool b = false;
  if (V(val_).get_bool().get(b) != simdjson::SUCCESS) {
    // A token that starts like a boolean but could not be read is a misspelt literal, so it is a
    // syntax error; other kinds are a type mismatch. The other getters below split their failures
    // in the same way.
    if (kind() == Kind::Bool) fail_syntax(*this, simdjson::T_ATOM_ERROR);
    type_error(*this, V(val_), "a boolean");
  }
  return b;
}

double ValueReader::read_f64() {
  double d = 0;
  if (auto err = V(val_).get_double().get(d)) {
    if (kind() == Kind::Number) fail_syntax(*this, err);
    type_error(*this, V(val_), "f64");
  }
  return d;
}

std::uint32_t ValueReader::read_u32() {
  IntValue iv = read_integer(*this, V(val_), "u32");
  // The sign must be tested as well: a negative IntValue has magnitude 0 and would otherwise pass
  // as 0.
  if (iv.negative || iv.magnitude > std::numeric_limits<std::uint32_t>::max()) {
    range_error(*this, iv, "u32");
  }
  return static_cast<std::uint32_t>(iv.magnitude);
}

std::int64_t ValueReader::read_i64() {
  IntValue iv = read_integer(*this, V(val_), "i64");
  // A negative value came from an int64 already, so only the upper bound is left to check:
  // 9223372036854775808 fits uint64 but fails below.
  if (iv.negative) return iv.signedValue;
  if (iv.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    range_error(*this, iv, "i64");
  }
  return static_cast<std::int64_t>(iv.magnitude);
}

std::uint64_t ValueReader::read_u64() {
  IntValue iv = read_integer(*this, V(val_), "u64");
  if (iv.negative) range_error(*this, iv, "u64");
  return iv.magnitude;
}

std::int64_t ValueReader::read_int_in(std::int64_t min, std::int64_t max,
                                      std::string_view expected) {
  IntValue iv = read_integer(*this, V(val_), expected);
  if (iv.negative) {
    if (iv.signedValue < min) range_error(*this, iv, expected);
    return iv.signedValue;
  }
  // Without the test for a negative max, casting -1 to unsigned would give 2^64-1 and let every
  // magnitude through.
  if (max < 0 || iv.magnitude > static_cast<std::uint64_t>(max)) range_error(*this, iv, expected);
  auto n = static_cast<std::int64_t>(iv.magnitude);
  // Matters when min is above zero: with min 1, the value 0 passes the upper check and stops here.
  if (n < min) range_error(*this, iv, expected);
  return n;
}

// The text lies in a buffer of the parser that read_root_impl owns, so the view must not outlive
// the read. Use read_string to keep a copy.
std::string_view ValueReader::read_string_view() {
  std::string_view s;
  if (auto err = V(val_).get_string().get(s)) {
    if (kind() == Kind::String) fail_syntax(*this, err);
    type_error(*this, V(val_), "a string");
  }
  return s;
}

void ValueReader::read_string(std::string& out) {
  out.assign(read_string_view());
}

void ValueReader::skip() {
  skip_value(*this, V(val_));
}

void ValueReader::fail(std::string_view message) {
  fail_at(*this, message);
}

std::string ValueReader::path() const {
  return render_path(*this);
}

void ValueReader::object_impl(detail::Callback<ObjectReader> cb) {
  enter_container(*this);
  od::object obj;
  if (auto err = V(val_).get_object().get(obj)) {
    if (kind() == Kind::Object) fail_syntax(*this, err);
    type_error(*this, V(val_), "an object");
  }
  // One ObjectReader serves all members. Its seen_ bits build up over the whole object, while the
  // current member, key, match flag and index are set afresh for each one.
  ObjectReader o(*this);
  std::vector<std::string_view> unknown;
  bool anyMember = false;
  for (auto fr : obj) {
    anyMember = true;
    od::field field;
    if (auto err = std::move(fr).get(field)) fail_syntax(*this, err);
    std::string_view key = field_key(*this, field);
    ValueReader member = Access::member(&field.value(), this, key);
    o.current_ = &member;
    o.key_ = key;
    o.matched_ = false;
    o.index_ = 0;
    // The callback runs once per member and names all the keys it knows; the one equal to key_
    // decodes the member. Members may thus come in any order, and the callback has to name its
    // keys in the same order each time, since a key's bit in seen_ is its index.
    cb.fn(cb.closure, o);
    if (!o.matched_) {
      if (o.denyUnknown_) fail_at(*this, "unknown field `" + std::string(key) + "`");
      // Named keys are checked for repeats in visit_slow; keys that no visit claimed have no bit
      // there, so they are compared by name.
      if (std::find(unknown.begin(), unknown.end(), key) != unknown.end()) {
        fail_at(*this, "duplicate field `" + std::string(key) + "`");
      }
      unknown.push_back(key);
      // Still reads the member through skip_value, so an ignored field has to be well formed.
      member.skip();
    }
  }
  // The closing pass reports missing keys and applies fallbacks; when every named key was
  // present there is nothing for it to do.
  const unsigned named = o.index_ < 64 ? o.index_ : 64;
  // One bit for each named key: three keys give 0b111. The full 64 is handled apart because
  // shifting a 64-bit value by 64 is undefined.
  const std::uint64_t all = named == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << named) - 1;
  // In an empty object the callback has not run, so index_ tells nothing and the closing pass must
  // follow. With seen_ 0b101 out of 0b111 it also runs, and there the key with index 1 is dealt
  // with.
  if (anyMember && (o.seen_ & all) == all) return;
  o.finalPass_ = true;
  o.current_ = nullptr;
  // Numbering has to start again at 0, so that each key meets the same bit as in the passes above.
  o.index_ = 0;
  cb.fn(cb.closure, o);
}

void ValueReader::array_impl(detail::Callback<ValueReader> cb) {
  enter_container(*this);
  od::array arr;
  if (auto err = V(val_).get_array().get(arr)) {
    if (kind() == Kind::Array) fail_syntax(*this, err);
    type_error(*this, V(val_), "an array");
  }
  std::size_t i = 0;
  for (auto er : arr) {
    od::value ev;
    if (auto err = std::move(er).get(ev)) fail_syntax(*this, err);
    // The index goes into the element's path only; ev and its reader last for one round, so the
    // callback must not keep a pointer to them.
    ValueReader element = Access::element(&ev, this, i++);
    cb.fn(cb.closure, element);
  }
}

// For objects used as maps, whose keys are data and not known names. The key is stored through
// keyOut just before each callback, so it belongs to that call only.
void ValueReader::entries_impl(std::string_view* keyOut, detail::Callback<ValueReader> cb) {
  enter_container(*this);
  od::object obj;
  if (auto err = V(val_).get_object().get(obj)) {
    if (kind() == Kind::Object) fail_syntax(*this, err);
    type_error(*this, V(val_), "an object");
  }
  // Repeats are caught before the callback sees them. Keys that arrive in ascending order
  // (as our own writer emits maps) need only a comparison with the previous one; the hash
  // set is built only for the first key out of order.
  std::string_view last;
  bool ascending = true;
  std::size_t count = 0;
  std::vector<std::string_view> ordered;
  std::unordered_set<std::string_view> seen;
  for (auto fr : obj) {
    od::field field;
    if (auto err = std::move(fr).get(field)) fail_syntax(*this, err);
    std::string_view key = field_key(*this, field);
    // The comparison is strict, so a key equal to the previous one also goes to the other branch,
    // where the set finds it.
    if (ascending && (count == 0 || last < key)) {
      ordered.push_back(key);
    } else {
      if (ascending) {
        ascending = false;
        // Keys a, c, b: the first two pass by comparison, b moves both into the set and is then
        // added itself. From here on each key is checked against the set.
        seen.insert(ordered.begin(), ordered.end());
      }
      if (!seen.insert(key).second) fail_at(*this, "duplicate field `" + std::string(key) + "`");
    }
    last = key;
    ++count;
    ValueReader member = Access::member(&field.value(), this, key);
    *keyOut = key;
    cb.fn(cb.closure, member);
  }
}

// ---- ObjectReader ----

bool ObjectReader::visit_slow(unsigned idx, std::string_view key, bool required, void* target,
                              void (*fn)(void*, ValueReader&)) {
  // seen_ has 64 bits, and the mask in the next line would make key 64 share the bit of key 0.
  assert(idx < 64 && "an object decoder may name at most 64 keys");
  const std::uint64_t bit = std::uint64_t{1} << (idx & 63u);
  if (finalPass_) {
    // In the closing pass a key that was present needs nothing more. A missing one either fails,
    // reported at the object since there is no member to point to, or returns true below.
    if (seen_ & bit) return false;
    if (required) owner_.fail("missing field `" + std::string(key) + "`");
    // True is returned only here, for an optional key that was absent, and tells the caller to
    // apply its fallback.
    return true;
  }
  // Once a member has been claimed, the later visits in the same callback run fall through here,
  // so its value is read only once.
  if (matched_ || key != key_) return false;
  matched_ = true;
  // Checked before decoding, so a second `id` fails without overwriting the value read from the
  // first.
  if (seen_ & bit) current_->fail("duplicate field `" + std::string(key) + "`");
  seen_ |= bit;
  fn(target, *current_);
  return false;
}

void ObjectReader::visit_custom(std::string_view key, bool required,
                                detail::Callback<ValueReader> cb) {
  // The lambda captures nothing and can therefore pass as a plain function pointer; the callback
  // itself travels as the target. That is the address of a parameter, valid only during this call.
  visit(key, required, &cb, [](void* p, ValueReader& v) {
    auto* c = static_cast<detail::Callback<ValueReader>*>(p);
    c->fn(c->closure, v);
  });
}

// ---- built-in decoders ----

void read_json(ValueReader& v, bool& out) {
  out = v.read_bool();
}
void read_json(ValueReader& v, double& out) {
  out = v.read_f64();
}
void read_json(ValueReader& v, std::uint32_t& out) {
  out = v.read_u32();
}
void read_json(ValueReader& v, std::int64_t& out) {
  out = v.read_i64();
}
void read_json(ValueReader& v, std::uint64_t& out) {
  out = v.read_u64();
}
void read_json(ValueReader& v, std::int32_t& out) {
  // The bounds are those of the target type, so the narrowing cast cannot change the value. The
  // two smaller types below rely on the same rule.
  out = static_cast<std::int32_t>(v.read_int_in(std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max(), "i32"));
}
void read_json(ValueReader& v, std::uint16_t& out) {
  out = static_cast<std::uint16_t>(v.read_int_in(0, 65535, "u16"));
}
void read_json(ValueReader& v, std::uint8_t& out) {
  out = static_cast<std::uint8_t>(v.read_int_in(0, 255, "u8"));
}
void read_json(ValueReader& v, std::string& out) {
  v.read_string(out);
}

// ---- documents ----

namespace {

// True once the whole document was consumed (only white space may follow the root).
bool at_end(od::document& doc) {
  const char* where = nullptr;
  // simdjson gives OUT_OF_BOUNDS as the location once no token is left; success means that
  // something still follows.
  return doc.current_location().get(where) == simdjson::OUT_OF_BOUNDS;
}

std::expected<void, ReadError> read_root_impl(const char* data, std::size_t len,
                                              std::size_t capacity,
                                              detail::Callback<ValueReader> root) {
  // Has no value and an empty path, so errors of the document as a whole carry no location.
  const ValueReader ctx = Access::root(nullptr);  // where document-level errors are reported
  try {
    simdjson::padded_string copy;
    simdjson::padded_string_view input;
    // simdjson may read up to SIMDJSON_PADDING bytes past the end. The caller's buffer is used in
    // place only if its capacity covers that; otherwise the text is copied into a padded one.
    if (capacity >= len + simdjson::SIMDJSON_PADDING) {
      input = simdjson::padded_string_view(data, len, capacity);
    } else {
      copy = simdjson::padded_string(data, len);
      input = copy;
    }
    od::parser parser;
    od::document doc;
    if (auto err = parser.iterate(input).get(doc)) fail_syntax(ctx, err);
    od::json_type t;
    if (auto err = doc.type().get(t)) fail_syntax(ctx, err);
    if (t == od::json_type::object || t == od::json_type::array) {
      od::value v;
      if (auto err = doc.get_value().get(v)) fail_syntax(ctx, err);
      ValueReader reader = Access::root(&v);
      root.fn(root.closure, reader);
      // Also fails if the callback returned without reading the root to its end, so a root
      // callback has to consume its value.
      if (!at_end(doc)) fail_at(ctx, "trailing characters");
      return {};
    }
    // The on-demand API treats a scalar document specially; reading it as the only
    // element of an array keeps one code path for values.
    std::string wrapped;
    // Room for the two brackets plus the padding, so the string's own buffer can be parsed without
    // another copy.
    wrapped.reserve(len + 2 + simdjson::SIMDJSON_PADDING);
    wrapped += '[';
    wrapped.append(data, len);
    wrapped += ']';
    od::parser p2;
    od::document d2;
    if (auto err = p2.iterate(simdjson::padded_string_view(wrapped.data(), wrapped.size(),
                                                           wrapped.capacity()))
                       .get(d2)) {
      fail_syntax(ctx, err);
    }
    od::array arr;
    if (auto err = d2.get_array().get(arr)) fail_syntax(ctx, err);
    std::size_t count = 0;
    for (auto er : arr) {
      od::value ev;
      if (auto err = std::move(er).get(ev)) fail_syntax(ctx, err);
      // The text `1,2` becomes `[1,2]`, which is a valid array; the second element shows that the
      // document was not a single scalar.
      if (count++ > 0) fail_at(ctx, "trailing characters");
      ValueReader reader = Access::root(&ev);
      root.fn(root.closure, reader);
    }
    if (count != 1) fail_at(ctx, "trailing characters");
    // The text `1]` becomes `[1]]`: the array closes early with one element, and the bracket left
    // over is caught here.
    if (!at_end(d2)) fail_at(ctx, "trailing characters");
    return {};
  } catch (ReadFailure& f) {
    // Here the exception becomes an ordinary error value. Besides this and bad_alloc nothing is
    // caught, so other exceptions thrown by a callback reach the caller of read_root.
    return std::unexpected(ReadError{std::move(f.message)});
  } catch (const std::bad_alloc&) {
    return std::unexpected(ReadError{"out of memory while reading the document"});
  }
}

}  // namespace

namespace detail {

std::expected<void, ReadError> read_root(const char* data, std::size_t len, std::size_t capacity,
                                         Callback<ValueReader> root) {
  auto read = read_root_impl(data, len, capacity, root);
  // The parser checks the encoding as it indexes the text, but a broken structure can
  // stop it first; a failed read says for certain whether the bytes are UTF-8.
  if (!read) read.error().invalidUtf8 = !simdjson::validate_utf8(data, len);
  return read;
}

}  // namespace detail

}  // namespace kelvora::json
