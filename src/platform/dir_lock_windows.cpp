#include "platform/dir_lock.hpp"

#include <windows.h>

#include <utility>

#include "platform/windows_text.hpp"

namespace kelvora::platform {

namespace {

HANDLE as_handle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

DirectoryLockError failure(DWORD code) {
  return DirectoryLockError{code == ERROR_LOCK_VIOLATION, windows_error_text(code)};
}

}  // namespace

std::expected<DirectoryLock, DirectoryLockError> DirectoryLock::acquire(
    const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kLockFileName;
  // No security attributes: the handle is not inheritable, so a program this process
  // starts never keeps the directory locked. Others may open the file; the lock, not the
  // sharing mode, is what keeps a second Kelvora out.
  HANDLE h =
      ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(failure(::GetLastError()));
  OVERLAPPED at{};
  // The whole possible range; locks belong to the handle, so a second handle in this same
  // process is refused as well.
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &at)) {
    const DWORD e = ::GetLastError();
    ::CloseHandle(h);
    return std::unexpected(failure(e));
  }
  return DirectoryLock(reinterpret_cast<std::intptr_t>(h));
}

void DirectoryLock::close() {
  // Closing the handle releases its lock; so does the end of the process.
  if (handle_ != kNone) ::CloseHandle(as_handle(std::exchange(handle_, kNone)));
}

}  // namespace kelvora::platform
