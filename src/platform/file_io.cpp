/*
 * Owns the FileBytes buffer on every platform: a move leaves the source empty, so one object alone
 * frees or unmaps the bytes.
 */
#include "platform/file_io.hpp"

#include <cstdlib>
#include <utility>

namespace kelvora::platform {

FileBytes::FileBytes(FileBytes&& o) noexcept {
  *this = std::move(o);
}

FileBytes& FileBytes::operator=(FileBytes&& o) noexcept {
  release();
  data_ = std::exchange(o.data_, nullptr);
  size_ = std::exchange(o.size_, 0);
  capacity_ = std::exchange(o.capacity_, 0);
  mapped_ = std::exchange(o.mapped_, false);
  return *this;
}

FileBytes::~FileBytes() {
  release();
}

// Heap buffers only, since realloc cannot take a mapping; on failure the old block stays owned and
// unchanged.
bool FileBytes::reserve(std::size_t capacity) {
  char* bigger = static_cast<char*>(std::realloc(data_, capacity));
  if (!bigger) return false;
  data_ = bigger;
  capacity_ = capacity;
  return true;
}

}  // namespace kelvora::platform
