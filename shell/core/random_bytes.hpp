#pragma once

#include <cstddef>

namespace kelvora::shell {

/// Fills `out` with `size` bytes from the system's cryptographic random source. Without
/// one the process aborts: a guessable nonce would undo the content policy.
void fill_random(unsigned char* out, std::size_t size);

}  // namespace kelvora::shell
