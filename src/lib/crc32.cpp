/*
 * Computes CRC-32 with a 256-entry table built at compile time, folding in one input byte per
 * step, low bit first.
 */
#include "lib/crc32.hpp"

#include <array>

namespace kelvora {

namespace {

constexpr std::array<std::uint32_t, 256> make_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr auto kTable = make_table();

}  // namespace

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = kTable[(c ^ b) & 0xFFu] ^ (c >> 8);
  // Empty input gives 0, because this undoes the starting value.
  return c ^ 0xFFFFFFFFu;
}

}  // namespace kelvora
