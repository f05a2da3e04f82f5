#include "platform/file_io.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/windows_text.hpp"

namespace kelvora::platform {

namespace {

// Every handle shares reading, writing and deletion, so that one of ours never keeps the
// data file from being replaced.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The most one ReadFile or WriteFile call is asked to move (its count is a DWORD).
constexpr std::size_t kChunk = 1u << 30;

FileError os_failure(FileError::Step step, DWORD code) {
  return FileError{step, windows_error_text(code), static_cast<int>(code)};
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (ok()) ::CloseHandle(h_);
  }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  // Closes now; false (with GetLastError set) when the system reports a failure.
  bool close() { return ::CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE h_;
};

Handle open_file(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  return Handle(::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Writes every byte, in pieces a DWORD can count.
FileResult<void> write_all(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto want = static_cast<DWORD>(std::min(bytes.size(), kChunk));
    DWORD done = 0;
    if (!::WriteFile(h, bytes.data(), want, &done, nullptr)) {
      return std::unexpected(os_failure(FileError::Step::Write, ::GetLastError()));
    }
    if (done == 0) {
      return std::unexpected(FileError{FileError::Step::Write, "failed to write whole buffer", 0});
    }
    bytes.remove_prefix(done);
  }
  return {};
}

// Flushes (when asked) and closes a handle that was written to.
FileResult<void> finish_write(Handle& h, bool flush) {
  if (flush && !::FlushFileBuffers(h.get())) {
    return std::unexpected(os_failure(FileError::Step::Flush, ::GetLastError()));
  }
  if (!h.close()) return std::unexpected(os_failure(FileError::Step::Close, ::GetLastError()));
  return {};
}

bool names_a_folder(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool held_by_another_program(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION;
}

}  // namespace

FileResult<void> write_file(const std::filesystem::path& path, std::string_view bytes,
                            WriteOptions options) {
  Handle h = open_file(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (!h.ok()) return std::unexpected(os_failure(FileError::Step::Create, ::GetLastError()));
  if (auto written = write_all(h.get(), bytes); !written) return written;
  return finish_write(h, options.flush);
}

FileResult<void> append_durably(const std::filesystem::path& path, std::string_view bytes,
                                std::uint64_t truncateTo, mode_t mode) {
  (void)mode;
  // Append-only access: every write lands at the end of the file, whatever else has the
  // file open. FlushFileBuffers accepts such a handle.
  Handle h = open_file(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, OPEN_ALWAYS);
  if (!h.ok()) return std::unexpected(os_failure(FileError::Step::Create, ::GetLastError()));
  LARGE_INTEGER size{};
  if (truncateTo != UINT64_MAX && ::GetFileSizeEx(h.get(), &size) &&
      static_cast<std::uint64_t>(size.QuadPart) > truncateTo) {
    // Cutting the tail needs write access at a position, which an append-only handle
    // lacks: a second handle does it, and the appends follow the new end.
    Handle cut = open_file(path, GENERIC_WRITE, OPEN_EXISTING);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(truncateTo);
    if (!cut.ok() || !::SetFilePointerEx(cut.get(), at, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(cut.get())) {
      return std::unexpected(os_failure(FileError::Step::Write, ::GetLastError()));
    }
  }
  if (auto written = write_all(h.get(), bytes); !written) return written;
  // A new file's folder entry needs no flush of its own on Windows (see flush_directory).
  return finish_write(h, true);
}

FileResult<void> flush_directory(const std::filesystem::path& dir) {
  // Windows offers programs no flush of a folder's entries to rely on: NTFS journals them,
  // and the replace itself asks to write through.
  (void)dir;
  return {};
}

FileResult<void> replace_file_durably(const std::filesystem::path& target,
                                      const std::filesystem::path& temp, std::string_view bytes) {
  if (auto written = write_file(temp, bytes, {.flush = true}); !written) return written;
  constexpr DWORD kRename = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  DWORD e = 0;
  for (int attempt = 0; attempt < 6; ++attempt) {
    // A virus scanner or an indexer opens a fresh file for a moment, often without sharing
    // deletion: such a hold is waited out for a short while.
    if (attempt > 0) ::Sleep(static_cast<DWORD>(20 * attempt));
    // One rename: after a crash the target holds the old bytes or the new ones.
    if (::MoveFileExW(temp.c_str(), target.c_str(), kRename)) return {};
    e = ::GetLastError();
    if (!held_by_another_program(e) || names_a_folder(target)) break;
    // The rename is refused while another program has the target open, even when it
    // shares deletion (a viewer of the file, say). ReplaceFileW handles that case by moving
    // the open file out of the way first; that is two steps, so it only comes second.
    std::error_code ec;
    const auto absTarget = std::filesystem::absolute(target, ec);
    const auto absTemp = std::filesystem::absolute(temp, ec);
    if (::ReplaceFileW(absTarget.c_str(), absTemp.c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                       nullptr)) {
      return {};
    }
    // The old file went but the new one did not follow: the name is free for the rename.
    if (::GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
        ::MoveFileExW(temp.c_str(), target.c_str(), kRename)) {
      return {};
    }
  }
  return std::unexpected(os_failure(FileError::Step::Replace, e));
}

std::uint64_t file_size(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

FileResult<FileBytes> FileBytes::read(const std::filesystem::path& path, std::size_t padding) {
  Handle h = open_file(path, GENERIC_READ, OPEN_EXISTING);
  if (!h.ok()) return std::unexpected(os_failure(FileError::Step::Open, ::GetLastError()));
  // A disk file's size saves growing the buffer; a pipe or a device is read to its end.
  LARGE_INTEGER size{};
  std::size_t hint = 0;
  if (::GetFileType(h.get()) == FILE_TYPE_DISK && ::GetFileSizeEx(h.get(), &size)) {
    hint = static_cast<std::size_t>(size.QuadPart);
  }
  FileBytes bytes;
  // One spare byte beyond the hint lets the end of file show up without growing.
  if (!bytes.reserve(hint + 1 + padding)) {
    return std::unexpected(os_failure(FileError::Step::Read, ERROR_NOT_ENOUGH_MEMORY));
  }
  for (;;) {
    if (bytes.capacity_ - bytes.size_ < padding + 1 &&
        !bytes.reserve(bytes.capacity_ * 2 + 65536)) {
      return std::unexpected(os_failure(FileError::Step::Read, ERROR_NOT_ENOUGH_MEMORY));
    }
    const auto want = static_cast<DWORD>(std::min(bytes.capacity_ - bytes.size_ - padding, kChunk));
    DWORD got = 0;
    if (!::ReadFile(h.get(), bytes.data_ + bytes.size_, want, &got, nullptr)) {
      const DWORD e = ::GetLastError();
      if (e == ERROR_BROKEN_PIPE) break;  // the writer of a pipe closed its end
      return std::unexpected(os_failure(FileError::Step::Read, e));
    }
    if (got == 0) break;
    bytes.size_ += got;
  }
  // The padding reads as zeros, as on Linux.
  std::memset(bytes.data_ + bytes.size_, 0, bytes.capacity_ - bytes.size_);
  return bytes;
}

void FileBytes::release() {
  std::free(data_);  // never mapped on Windows
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

}  // namespace kelvora::platform
