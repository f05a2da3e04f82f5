/*
 * Builds JSON text by appending to one string, while a stack with one flag per open container
 * decides where commas and line breaks go. Values and opening brackets first pass through
 * before_value, which writes the separator for an array element but nothing after a key, since key
 * has already written it. Closing a container pops its flag and leaves the parent's alone, because
 * that was set when the container was opened.
 */
#include "lib/json_writer.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

namespace kelvora {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Two spaces per level; long enough for any realistic depth, longer depths loop.
constexpr std::string_view kSpaces =
    "                                                                ";

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copy the pending run of plain bytes, then restart after the escaped one. Bytes from 0x80 up
    // count as plain because c is unsigned, so UTF-8 passes through unchanged and unchecked.
    out.append(s.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
  }
  out.append(s.data() + start, s.size() - start);
  out += '"';
}

void append_json_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // The shortest form of a double needs at most 24 characters, so the conversion cannot run out of
  // room.
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  out += text;
  // A whole number still reads as a floating-point value: "2" -> "2.0" (but "1e+21" stays).
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

JsonWriter::JsonWriter(Layout layout) : layout_(layout) {
  nonEmpty_.reserve(16);
}

void JsonWriter::newline_indent() {
  out_ += '\n';
  // Depth is the number of containers still open, so the end calls pop first to line the bracket
  // up with its opening line.
  std::size_t n = nonEmpty_.size() * 2;
  while (n > 0) {
    const std::size_t chunk = n < kSpaces.size() ? n : kSpaces.size();
    out_.append(kSpaces.data(), chunk);
    n -= chunk;
  }
}

void JsonWriter::before_value() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (nonEmpty_.empty()) return;  // top-level value
  if (nonEmpty_.back()) out_ += ',';
  nonEmpty_.back() = true;
  if (layout_ == Layout::Indented) newline_indent();
}

void JsonWriter::key(std::string_view k) {
  assert(!nonEmpty_.empty() && !afterKey_);
  if (nonEmpty_.back()) out_ += ',';
  nonEmpty_.back() = true;
  if (layout_ == Layout::Indented) newline_indent();
  append_json_string(out_, k);
  if (layout_ == Layout::Indented) {
    out_ += ": ";
  } else {
    out_ += ':';
  }
  afterKey_ = true;
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  nonEmpty_.push_back(false);
}

void JsonWriter::end_object() {
  assert(!nonEmpty_.empty() && !afterKey_);
  // Read the flag before the pop discards it; an empty container gets no line break and stays
  // "{}".
  const bool had = nonEmpty_.back();
  nonEmpty_.pop_back();
  if (had && layout_ == Layout::Indented) newline_indent();
  out_ += '}';
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  nonEmpty_.push_back(false);
}

void JsonWriter::end_array() {
  assert(!nonEmpty_.empty() && !afterKey_);
  const bool had = nonEmpty_.back();
  nonEmpty_.pop_back();
  if (had && layout_ == Layout::Indented) newline_indent();
  out_ += ']';
}

void JsonWriter::value(std::string_view s) {
  before_value();
  append_json_string(out_, s);
}

void JsonWriter::value(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void JsonWriter::value(double d) {
  before_value();
  append_json_double(out_, d);
}

void JsonWriter::value(std::uint32_t n) {
  // The 64-bit overload calls before_value; calling it here too would write a stray comma.
  value(static_cast<std::uint64_t>(n));
}

void JsonWriter::value(std::int64_t n) {
  before_value();
  // The longest value, the minimum, takes 20 characters with its sign. to_chars adds no
  // terminator, so the length comes from res.ptr.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void JsonWriter::value(std::uint64_t n) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::raw_value(std::string_view json) {
  // The text goes in as it is, so line breaks inside it are not re-indented to the current depth.
  before_value();
  out_ += json;
}

}  // namespace kelvora
