/*
 * Fills a buffer from the system-preferred generator in chunks of at most 1 MiB, because the call
 * takes a 32-bit length while size_t may be wider.
 */
#include "shell/core/random_bytes.hpp"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <cstdlib>

namespace kelvora::shell {

void fill_random(unsigned char* out, std::size_t size) {
  while (size > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 20));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      std::abort();
    }
    out += chunk;
    size -= chunk;
  }
}

}  // namespace kelvora::shell
