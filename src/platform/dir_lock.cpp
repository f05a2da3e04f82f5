/*
 * Moves and releases a directory lock; a move leaves kNone in the source, so two objects never
 * share one handle.
 */
#include "platform/dir_lock.hpp"

#include <utility>

namespace kelvora::platform {

DirectoryLock::DirectoryLock(DirectoryLock&& o) noexcept
    : handle_(std::exchange(o.handle_, kNone)) {}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& o) noexcept {
  if (this != &o) {
    // Must precede the assignment, which overwrites the old handle.
    close();
    handle_ = std::exchange(o.handle_, kNone);
  }
  return *this;
}

DirectoryLock::~DirectoryLock() {
  close();
}

}  // namespace kelvora::platform
