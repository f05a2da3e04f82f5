/*
 * Undoes the content codings of an HTTP body with its own deflate decoder. decode_content removes
 * the codings one at a time, sending gzip to gunzip and deflate to inflate_zlib_or_raw. Both deal
 * with the wrapper themselves and leave the compressed part to inflate_raw, which runs the blocks
 * over one BitReader and reports how many bytes it used, so the caller can find the trailer.
 * Malformed data, or output beyond kMaxDecodedBody, gives nothing instead of a partial result.
 */
#include "steam/content_decoding.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "lib/crc32.hpp"

namespace kelvora {

namespace {

// Reads a deflate stream bit by bit, least significant bit first.
class BitReader {
 public:
  explicit BitReader(std::string_view data) : data_(data) {}

  // False once the input ran out; every later read gives zeros.
  bool ok() const { return ok_; }
  // Counts a byte as soon as one of its bits is needed. Since bits() loads no byte early, this is
  // where the trailer begins once the last block has ended.
  std::size_t consumed() const { return pos_; }

  // Puts new bytes above the bits left over from the last read. With 0xB5 as input, bits(3)
  // returns 5 and keeps the other five bits, 0x16. A call with n = 0 returns 0 and reads nothing,
  // which suits symbols without extra bits. Running out also returns 0, so callers have to test
  // ok() before they trust a value.
  std::uint32_t bits(int n) {
    std::uint32_t value = bitBuf_;
    while (bitCount_ < n) {
      if (pos_ >= data_.size()) {
        ok_ = false;
        return 0;
      }
      value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(data_[pos_++])) << bitCount_;
      bitCount_ += 8;
    }
    // Shifting a 32-bit value by 32 is undefined in C++, so that width is handled apart.
    bitBuf_ = n == 32 ? 0 : value >> n;
    bitCount_ -= n;
    return n == 32 ? value : value & ((1u << n) - 1);
  }

  // Drops the bits left of the current byte (before a stored block).
  void align() {
    // Fewer than 8 bits are left over after a successful read, so no whole byte is lost here.
    bitBuf_ = 0;
    bitCount_ = 0;
  }

  // Reads from the byte position and ignores buffered bits, so align() has to come first. The view
  // points into the input; nothing is copied.
  std::optional<std::string_view> bytes(std::size_t n) {
    if (data_.size() - pos_ < n) {
      ok_ = false;
      return std::nullopt;
    }
    const std::string_view out = data_.substr(pos_, n);
    pos_ += n;
    return out;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
  std::uint32_t bitBuf_ = 0;
  int bitCount_ = 0;
  bool ok_ = true;
};

constexpr int kMaxBits = 15;

// A canonical Huffman code: how many codes there are of each length and the symbols in
// code order.
struct Huffman {
  // count[len] is the number of codes of that length; count[0] is the number of symbols without a
  // code.
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::vector<std::uint16_t> symbol;

  // False for an over-subscribed set of lengths; an incomplete one is allowed only for a
  // single code (as RFC 1951 permits for distance codes), which `complete` reports.
  bool build(const std::uint8_t* lengths, int n) {
    count.fill(0);
    for (int i = 0; i < n; ++i) ++count[lengths[i]];
    // `incomplete_` stays false on this path, which lets a block made only of literals come
    // without distance codes.
    if (count[0] == n) return true;  // no codes: only an error if one is ever decoded
    // `left` is the number of codes still free at the current length, doubling with each added
    // bit. Lengths 1, 2, 2 give 1 and then 0, a complete set; three codes of length 1 give 2 - 3 =
    // -1 and are refused.
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      left <<= 1;
      left -= count[len];
      if (left < 0) return false;
    }
    // offs[len] is where the symbols of that length start in `symbol`. Filling in rising symbol
    // order produces the canonical order that decode() relies on.
    std::array<std::uint16_t, kMaxBits + 1> offs{};
    for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = offs[len] + count[len];
    symbol.assign(n, 0);
    for (int i = 0; i < n; ++i) {
      if (lengths[i] != 0) symbol[offs[lengths[i]]++] = static_cast<std::uint16_t>(i);
    }
    incomplete_ = left > 0;
    return true;
  }
  bool incomplete() const { return incomplete_; }

  // The next symbol, or -1 for a code that is not in the table.
  int decode(BitReader& in) const {
    // Codes of one length are consecutive numbers, so it is enough to compare with `first`, the
    // lowest code of that length; `index` is where its symbols start. Take A, B, C with lengths 1,
    // 2, 2 and the bits 1, 0. At length 1, code 1 is past the only code, so index becomes 1 and
    // first becomes 2. At length 2, code 2 equals first, and symbol[1] is B.
    int code = 0;
    int first = 0;
    int index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(in.bits(1));
      if (!in.ok()) return -1;
      const int c = count[len];
      if (code - c < first) return symbol[index + (code - first)];
      index += c;
      first += c;
      first <<= 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  bool incomplete_ = false;
};

// Indexed by symbol minus 257: the base length, to which the number read from the extra bits is
// added. Symbol 266 has index 9, base 13 and one extra bit, so it means 13 or 14.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The same scheme for distances, indexed by the symbol itself: symbol 4 has base 5 and one extra
// bit, so 5 or 6.
constexpr std::array<std::uint16_t, 30> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                     4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                     9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The literals, lengths and distances of one compressed block, appended to `out`.
bool inflate_codes(BitReader& in, std::string& out, const Huffman& lit, const Huffman& dist) {
  while (true) {
    const int sym = lit.decode(in);
    if (sym < 0) return false;
    if (sym < 256) {
      if (out.size() >= kMaxDecodedBody) return false;
      out += static_cast<char>(sym);
      continue;
    }
    if (sym == 256) return true;
    const int li = sym - 257;
    // The fixed table has 288 symbols, so 286 and 287 can be decoded although they have no entry
    // in the length tables.
    if (li >= 29) return false;
    const std::size_t length = kLengthBase[li] + in.bits(kLengthExtra[li]);
    const int di = dist.decode(in);
    if (di < 0 || di >= 30) return false;
    const std::size_t distance = kDistBase[di] + in.bits(kDistExtra[di]);
    // `out` holds the output of the earlier blocks too, so a copy may reach back across a block
    // border, but not to before the first byte.
    if (!in.ok() || distance > out.size()) return false;
    if (out.size() + length > kMaxDecodedBody) return false;
    // Copies may overlap what they produce (a run), so byte by byte.
    const std::size_t start = out.size();
    out.resize(start + length);
    // Taken after resize, which may move the buffer. With "ab" in `out`, distance 1 and length 3,
    // each new "b" is the source of the next, giving "abbbb".
    char* p = out.data() + start;
    for (std::size_t i = 0; i < length; ++i) p[i] = p[i - distance];
  }
}

bool inflate_fixed(BitReader& in, std::string& out) {
  // Built once, on the first fixed block, and only read after that.
  static const auto tables = [] {
    std::array<std::uint8_t, 288> lengths{};
    for (int i = 0; i < 144; ++i) lengths[i] = 8;
    for (int i = 144; i < 256; ++i) lengths[i] = 9;
    for (int i = 256; i < 280; ++i) lengths[i] = 7;
    for (int i = 280; i < 288; ++i) lengths[i] = 8;
    std::pair<Huffman, Huffman> t;
    t.first.build(lengths.data(), 288);
    std::array<std::uint8_t, 30> dl{};
    dl.fill(5);
    // Thirty codes of 5 bits leave 2 of the 32 unused. build() still accepts the set, and decode()
    // answers -1 for the unused ones.
    t.second.build(dl.data(), 30);
    return t;
  }();
  return inflate_codes(in, out, tables.first, tables.second);
}

bool inflate_dynamic(BitReader& in, std::string& out) {
  const int nlen = static_cast<int>(in.bits(5)) + 257;
  const int ndist = static_cast<int>(in.bits(5)) + 1;
  const int ncode = static_cast<int>(in.bits(4)) + 4;
  // The 5-bit fields can express up to 288 and 32. The limits also keep the later writes within
  // `lengths`, which has 286 + 30 places.
  if (!in.ok() || nlen > 286 || ndist > 30) return false;
  static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, 19> codeLengths{};
  // The lengths arrive in the order of kOrder, not by symbol. Those beyond `ncode` are not sent
  // and stay 0, meaning unused.
  for (int i = 0; i < ncode; ++i) codeLengths[kOrder[i]] = static_cast<std::uint8_t>(in.bits(3));
  Huffman lencode;
  if (!in.ok() || !lencode.build(codeLengths.data(), 19) || lencode.incomplete()) return false;

  // Literal and distance lengths form one continuous sequence, and a repeat may run from the first
  // part into the second, so they are read into one array and split at `nlen` afterwards.
  std::array<std::uint8_t, 286 + 30> lengths{};
  int index = 0;
  while (index < nlen + ndist) {
    const int sym = lencode.decode(in);
    if (sym < 0) return false;
    if (sym < 16) {
      lengths[index++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    std::uint8_t value = 0;
    std::uint32_t repeat = 0;
    // 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes 11 to 138
    // zeros.
    if (sym == 16) {
      if (index == 0) return false;  // nothing to repeat
      value = lengths[index - 1];
      repeat = 3 + in.bits(2);
    } else if (sym == 17) {
      repeat = 3 + in.bits(3);
    } else {
      repeat = 11 + in.bits(7);
    }
    if (!in.ok() || index + static_cast<int>(repeat) > nlen + ndist) return false;
    while (repeat--) lengths[index++] = value;
  }
  if (lengths[256] == 0) return false;  // no end-of-block code
  Huffman lit;
  Huffman dist;
  if (!lit.build(lengths.data(), nlen)) return false;
  // nlen - count[0] is the number of symbols that do have a code.
  if (lit.incomplete() && nlen - lit.count[0] != 1) return false;
  if (!dist.build(lengths.data() + nlen, ndist)) return false;
  if (dist.incomplete() && ndist - dist.count[0] != 1) return false;
  return inflate_codes(in, out, lit, dist);
}

// Needs at least four bytes; gunzip makes sure of eight before it calls this twice.
std::uint32_t le32(std::string_view b) {
  return static_cast<std::uint8_t>(b[0]) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[3])) << 24);
}

std::uint32_t adler32(std::string_view bytes) {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (char c : bytes) {
    // Reducing at each step keeps both sums below 65521, so neither overflows. The single byte "a"
    // (97) gives a = 98 and b = 98, hence 0x00620062.
    a = (a + static_cast<std::uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

bool gzip_magic(std::string_view data) {
  return data.size() >= 3 && static_cast<std::uint8_t>(data[0]) == 0x1F &&
         static_cast<std::uint8_t>(data[1]) == 0x8B && data[2] == 8;
}

// One or more gzip members. Bytes after the last member that start no other are ignored,
// as zlib-based clients do.
std::optional<std::string> gunzip(std::string_view data) {
  if (!gzip_magic(data)) return std::nullopt;
  std::string out;
  while (gzip_magic(data)) {
    // A ten-byte fixed header and an eight-byte trailer are the least a member can have.
    if (data.size() < 18) return std::nullopt;
    const auto flags = static_cast<std::uint8_t>(data[3]);
    if (flags & 0xE0) return std::nullopt;  // reserved bits
    std::size_t pos = 10;
    if (flags & 0x04) {  // FEXTRA
      if (data.size() < pos + 2) return std::nullopt;
      const std::size_t xlen =
          static_cast<std::uint8_t>(data[pos]) |
          (static_cast<std::size_t>(static_cast<std::uint8_t>(data[pos + 1])) << 8);
      pos += 2 + xlen;
    }
    // The order of the two fields matters: a name comes before a comment, and each runs up to its
    // own NUL.
    for (const std::uint8_t field : {std::uint8_t{0x08}, std::uint8_t{0x10}}) {  // FNAME, FCOMMENT
      if (!(flags & field)) continue;
      const std::size_t end = data.find('\0', pos);
      if (end == std::string_view::npos) return std::nullopt;
      pos = end + 1;
    }
    if (flags & 0x02) pos += 2;  // FHCRC
    // The extra field and the header checksum can move `pos` past the end, where substr would
    // throw.
    if (pos > data.size()) return std::nullopt;
    std::size_t used = 0;
    auto member = inflate_raw(data.substr(pos), used);
    if (!member) return std::nullopt;
    pos += used;
    if (data.size() - pos < 8) return std::nullopt;
    // The trailer holds the CRC-32 of the decoded member and then its length, both little-endian.
    if (le32(data.substr(pos)) != crc32(*member) ||
        le32(data.substr(pos + 4)) != static_cast<std::uint32_t>(member->size())) {
      return std::nullopt;
    }
    // inflate_raw limits each member by itself; this limits their sum.
    if (out.size() + member->size() > kMaxDecodedBody) return std::nullopt;
    out += *member;
    data.remove_prefix(pos + 8);
  }
  return out;
}

// "deflate" bodies occur both with a zlib wrapper and as raw streams, so the first two bytes
// decide. 0x78 0x9C passes: the method is 8, the window field is 7, and 0x789C = 30876 = 31 * 996.
// Once the header matches, a failure is final and the data is not tried again as raw.
std::optional<std::string> inflate_zlib_or_raw(std::string_view data) {
  if (data.size() >= 6) {
    const auto cmf = static_cast<std::uint8_t>(data[0]);
    const auto flg = static_cast<std::uint8_t>(data[1]);
    if ((cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 && !(flg & 0x20)) {
      std::size_t used = 0;
      auto out = inflate_raw(data.substr(2), used);
      // Exactly the four checksum bytes may remain, which also guarantees that sum[0] to sum[3]
      // exist.
      if (!out || data.size() - 2 - used != 4) return std::nullopt;
      const std::string_view sum = data.substr(2 + used);
      // This checksum is stored with its highest byte first, so le32 does not fit here.
      const std::uint32_t expected =
          (static_cast<std::uint32_t>(static_cast<std::uint8_t>(sum[0])) << 24) |
          (static_cast<std::uint32_t>(static_cast<std::uint8_t>(sum[1])) << 16) |
          (static_cast<std::uint32_t>(static_cast<std::uint8_t>(sum[2])) << 8) |
          static_cast<std::uint8_t>(sum[3]);
      if (adler32(*out) != expected) return std::nullopt;
      return out;
    }
  }
  std::size_t used = 0;
  auto out = inflate_raw(data, used);
  // A raw stream has no checksum, so it is required at least to end exactly where the input ends.
  if (!out || used != data.size()) return std::nullopt;
  return out;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Only `a` is lowered, so `b` has to be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

// `consumed` is written only on success. `out` is kept across blocks, because later blocks may
// copy from earlier ones.
std::optional<std::string> inflate_raw(std::string_view data, std::size_t& consumed) {
  BitReader in(data);
  std::string out;
  bool last = false;
  while (!last) {
    last = in.bits(1) == 1;
    const std::uint32_t type = in.bits(2);
    if (!in.ok()) return std::nullopt;
    // Stays false for block type 3, which no branch handles, so such a stream is refused.
    bool ok = false;
    if (type == 0) {
      in.align();
      auto header = in.bytes(4);
      if (!header) return std::nullopt;
      const std::uint16_t len =
          static_cast<std::uint8_t>((*header)[0]) |
          static_cast<std::uint16_t>(static_cast<std::uint8_t>((*header)[1]) << 8);
      const std::uint16_t nlen =
          static_cast<std::uint8_t>((*header)[2]) |
          static_cast<std::uint16_t>(static_cast<std::uint8_t>((*header)[3]) << 8);
      // The length is followed by its complement: 0x0005 has to come with 0xFFFA.
      if (len != static_cast<std::uint16_t>(~nlen)) return std::nullopt;
      auto stored = in.bytes(len);
      if (!stored || out.size() + len > kMaxDecodedBody) return std::nullopt;
      out += *stored;
      ok = true;
    } else if (type == 1) {
      ok = inflate_fixed(in, out);
    } else if (type == 2) {
      ok = inflate_dynamic(in, out);
    }
    if (!ok || !in.ok()) return std::nullopt;
  }
  consumed = in.consumed();
  return out;
}

std::optional<std::string> decode_content(std::string_view contentEncoding, std::string_view body) {
  // Codings were applied in the order listed, so they come off from the last.
  std::vector<std::string_view> codings;
  std::size_t start = 0;
  while (start <= contentEncoding.size()) {
    const std::size_t comma = contentEncoding.find(',', start);
    // Without a further comma, comma - start is a very large count, which substr cuts down to the
    // rest of the text.
    const std::string_view name = trim_ows(contentEncoding.substr(start, comma - start));
    if (!name.empty()) codings.push_back(name);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::string current(body);
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    // Stays empty for a coding that no branch knows, so the body is refused below and not passed
    // on still encoded.
    std::optional<std::string> next;
    if (iequals(*it, "gzip") || iequals(*it, "x-gzip")) {
      next = gunzip(current);
    } else if (iequals(*it, "deflate")) {
      next = inflate_zlib_or_raw(current);
    } else if (iequals(*it, "identity")) {
      continue;
    }
    if (!next) return std::nullopt;
    current = std::move(*next);
  }
  return current;
}

}  // namespace kelvora
