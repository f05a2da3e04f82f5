#include "platform/dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "lib/app_error.hpp"

namespace kelvora::platform {

std::expected<DirectoryLock, DirectoryLockError> DirectoryLock::acquire(
    const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kLockFileName;
  // Close-on-exec: a program this process starts must not keep the directory locked.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(DirectoryLockError{false, os_error_text(errno)});
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(DirectoryLockError{e == EWOULDBLOCK, os_error_text(e)});
  }
  return DirectoryLock(fd);
}

void DirectoryLock::close() {
  // Closing the last descriptor releases the lock.
  if (handle_ != kNone) ::close(static_cast<int>(std::exchange(handle_, kNone)));
}

}  // namespace kelvora::platform
