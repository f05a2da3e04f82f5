#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "lib/app_error.hpp"

namespace kelvora::platform {

namespace {

FileError os_failure(FileError::Step step, int code) {
  return FileError{step, os_error_text(code), code};
}

// Writes every byte, retrying partial and interrupted writes.
FileResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_failure(FileError::Step::Write, errno));
    if (n == 0)
      return std::unexpected(FileError{FileError::Step::Write, "failed to write whole buffer", 0});
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

FileResult<void> write_file(const std::filesystem::path& path, std::string_view bytes,
                            WriteOptions options) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, options.mode);
  if (fd < 0) return std::unexpected(os_failure(FileError::Step::Create, errno));
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    return written;
  }
  if (options.flush && ::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(os_failure(FileError::Step::Flush, e));
  }
  if (::close(fd) != 0 && errno != EINTR) {
    return std::unexpected(os_failure(FileError::Step::Close, errno));
  }
  return {};
}

FileResult<void> append_durably(const std::filesystem::path& path, std::string_view bytes,
                                std::uint64_t truncateTo, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(os_failure(FileError::Step::Create, errno));
  struct stat st {};
  const bool created = ::fstat(fd, &st) == 0 && st.st_size == 0;
  if (truncateTo != UINT64_MAX && static_cast<std::uint64_t>(st.st_size) > truncateTo &&
      ::ftruncate(fd, static_cast<off_t>(truncateTo)) != 0) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(os_failure(FileError::Step::Write, e));
  }
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    return written;
  }
  if (::fdatasync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(os_failure(FileError::Step::Flush, e));
  }
  if (::close(fd) != 0 && errno != EINTR) {
    return std::unexpected(os_failure(FileError::Step::Close, errno));
  }
  if (created) return flush_directory(path.parent_path());
  return {};
}

FileResult<void> flush_directory(const std::filesystem::path& dir) {
  const std::filesystem::path target = dir.empty() ? std::filesystem::path(".") : dir;
  const int dfd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return std::unexpected(os_failure(FileError::Step::FlushDirectory, errno));
  const int rc = ::fsync(dfd);
  const int e = errno;
  ::close(dfd);
  // Some file systems cannot flush a directory at all; there is nothing more to do there.
  if (rc != 0 && e != EINVAL && e != ENOTSUP) {
    return std::unexpected(os_failure(FileError::Step::FlushDirectory, e));
  }
  return {};
}

FileResult<void> replace_file_durably(const std::filesystem::path& target,
                                      const std::filesystem::path& temp, std::string_view bytes) {
  if (auto written = write_file(temp, bytes, {.flush = true}); !written) return written;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return std::unexpected(os_failure(FileError::Step::Replace, errno));
  }
  // The rename lives in the directory; without flushing it a power cut can bring back
  // the old file (or none) even though the new contents reached the disk.
  return flush_directory(target.parent_path());
}

std::uint64_t file_size(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

FileResult<FileBytes> FileBytes::read(const std::filesystem::path& path, std::size_t padding) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_failure(FileError::Step::Open, errno));
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const std::size_t size = regular && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  FileBytes bytes;
  if (!(size > 0 && bytes.map(fd, size, padding))) {
    if (const int err = bytes.read_all(fd, size, padding); err != 0) {
      ::close(fd);
      return std::unexpected(os_failure(FileError::Step::Read, err));
    }
  }
  ::close(fd);
  return bytes;
}

// Maps `size` bytes of `fd` followed by zero pages. False when the system refuses.
bool FileBytes::map(int fd, std::size_t size, std::size_t padding) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t len = (size + padding + page - 1) / page * page;
  // Reserve the whole range as zero pages, then lay the file over its start.
  void* base = ::mmap(nullptr, len, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return false;
  void* file = ::mmap(base, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0);
  if (file == MAP_FAILED) {
    ::munmap(base, len);
    return false;
  }
  release();
  data_ = static_cast<char*>(base);
  size_ = size;
  capacity_ = len;
  mapped_ = true;
  return true;
}

// Reads `fd` to its end into a heap buffer. Returns 0 or an errno value.
int FileBytes::read_all(int fd, std::size_t sizeHint, std::size_t padding) {
  release();
  // One spare byte beyond the hint lets the end of file show up without growing.
  if (!reserve(sizeHint + 1 + padding)) return ENOMEM;
  for (;;) {
    if (capacity_ - size_ < padding + 1 && !reserve(capacity_ * 2 + 65536)) return ENOMEM;
    const ssize_t n = ::read(fd, data_ + size_, capacity_ - size_ - padding);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    size_ += static_cast<std::size_t>(n);
  }
  // The padding reads as zeros, as in a mapping.
  std::memset(data_ + size_, 0, capacity_ - size_);
  return 0;
}

void FileBytes::release() {
  if (mapped_) {
    ::munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

}  // namespace kelvora::platform
