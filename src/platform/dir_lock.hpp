#pragma once

// One process at a time per data directory. Each process loads the data file once and
// later writes its whole store back, so two of them on one directory would undo each
// other's changes; the lock makes the second one stop before it reads anything.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace kelvora::platform {

/// The lock file inside a data directory.
inline constexpr const char* kLockFileName = "kelvora.lock";

struct DirectoryLockError {
  bool busy = false;  // another process holds the directory
  std::string text;   // the operating system's text otherwise
};

/// An exclusive lock on `kLockFileName` in a directory, held while the object lives:
/// flock on Linux, LockFileEx on Windows. The operating system drops it when the process
/// ends in any way, so a crash never leaves a stale lock behind; the file itself stays and
/// is harmless. Programs this process starts do not inherit it.
class DirectoryLock {
 public:
  /// Takes the lock without waiting. Fails with `busy` when another open lock file (in
  /// this process or another) holds it.
  static std::expected<DirectoryLock, DirectoryLockError> acquire(const std::filesystem::path& dir);

  DirectoryLock() = default;
  DirectoryLock(DirectoryLock&& o) noexcept;
  DirectoryLock& operator=(DirectoryLock&& o) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  bool held() const { return handle_ != kNone; }

 private:
  // The open lock file: a descriptor on Linux, a HANDLE on Windows.
  static constexpr std::intptr_t kNone = -1;
  explicit DirectoryLock(std::intptr_t handle) : handle_(handle) {}
  void close();
  std::intptr_t handle_ = kNone;
};

}  // namespace kelvora::platform
