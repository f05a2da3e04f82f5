// cleanText and cleanList: the output is UTF-8 without control characters, at most the
// limit in scalar values, trimmed, and cleaning it again changes nothing.

#include <vector>

#include "fuzz_support.hpp"
#include "store/normalize.hpp"

using namespace kelvora;

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two bytes C3 A9 count
// as one. The result is a scalar count only for valid UTF-8, which is why callers test is_utf8
// first.
std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Tab and newline are allowed, carriage return is not. After C2 valid UTF-8 has 80 to BF, so the
// upper bound alone tells the control C2 85 from the no-break space C2 A0.
bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
  }
  return false;
}

void check_clean(std::string_view in, std::string_view out, std::size_t maxChars) {
  FUZZ_CHECK(fuzz::is_utf8(out), "output is not UTF-8");
  FUZZ_CHECK(!has_control(out), "control character kept");
  FUZZ_CHECK(scalar_count(out) <= maxChars, "%zu scalar values > %zu", scalar_count(out), maxChars);
  FUZZ_CHECK(trim_unicode(out) == out, "output not trimmed");
  FUZZ_CHECK(clean_text(out, maxChars) == out, "not idempotent");
  // An input that is already clean comes back unchanged.
  if (fuzz::is_utf8(in) && !has_control(in) && scalar_count(in) <= maxChars &&
      trim_unicode(in) == in) {
    FUZZ_CHECK(out == in, "a clean text was changed");
  }
}

}  // namespace

// The first two bytes set the limits, 0 to 199 characters and 0 to 19 items, so a byte of 205
// gives 5. Zero is included: then the text or the list must come out empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::size_t maxChars = in.byte() % 200;
  const std::size_t maxItems = in.byte() % 20;
  const std::string_view rest = in.rest();

  check_clean(rest, clean_text(rest, maxChars), maxChars);

  std::vector<std::string> list;
  while (!in.empty()) list.emplace_back(in.piece());
  const auto cleaned = clean_list(list, maxItems, maxChars);
  FUZZ_CHECK(cleaned.size() <= maxItems, "too many items");
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    FUZZ_CHECK(!cleaned[i].empty(), "empty item kept");
    // Passing the item as both input and output tests the output rules without needing to know
    // which raw piece it came from.
    check_clean(cleaned[i], cleaned[i], maxChars);
    for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(cleaned[i] != cleaned[j], "repeat kept");
  }
  FUZZ_CHECK(clean_list(cleaned, maxItems, maxChars) == cleaned, "clean_list not idempotent");
  return 0;
}
