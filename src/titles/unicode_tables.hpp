#pragma once

// Unicode data for the classifier's text handling (generated table, see
// gen_unicode_tables.pl).

#include <cstddef>
#include <cstdint>

namespace kelvora::unicode {

struct LowerPair {
  std::uint32_t from;
  std::uint32_t to;
};
struct Range {
  std::uint32_t first;
  std::uint32_t last;
};

/// Simple lower-case mappings, sorted by `from` (U+0130 is left to the caller).
extern const LowerPair kLowerPairs[];
extern const std::size_t kLowerPairCount;
/// Code points that are Alphabetic or Numeric, as sorted inclusive ranges.
extern const Range kAlnumRanges[];
extern const std::size_t kAlnumRangeCount;

}  // namespace kelvora::unicode
