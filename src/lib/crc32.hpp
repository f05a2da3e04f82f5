#pragma once

#include <cstdint>
#include <string_view>

namespace kelvora {

/// CRC-32 (IEEE 802.3, as in zlib and PNG) of `bytes`.
std::uint32_t crc32(std::string_view bytes);

}  // namespace kelvora
