#pragma once

// Whole-file reads and writes for the data file, the CSV export and the key file: the
// one place that calls open, write, fsync, rename and mmap for them (on Windows
// CreateFileW, WriteFile, FlushFileBuffers and MoveFileExW).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvora::platform {

/// Why a file operation failed: the step that failed and the operating system's text
/// (UTF-8).
struct FileError {
  enum class Step {
    Open,            // opening for reading
    Read,            // reading the bytes
    Create,          // creating or truncating the file to write
    Write,           // writing the bytes
    Flush,           // flushing the file's contents to the disk
    Close,           // closing after a write
    Replace,         // renaming the written file over the target
    FlushDirectory,  // flushing the directory that holds the renamed file
  };
  Step step;
  std::string text;
  int code = 0;  // errno on Linux, the Windows error code on Windows; 0 where there is none
};

template <typename T>
using FileResult = std::expected<T, FileError>;

struct WriteOptions {
  mode_t mode = 0666;  // before the umask; Windows files take their folder's permissions
  bool flush = false;  // fsync (FlushFileBuffers) before closing
};

/// Creates or truncates `path` and writes every byte of `bytes`, retrying partial and
/// interrupted writes. A failed close counts: it can be the first sign of a full disk.
FileResult<void> write_file(const std::filesystem::path& path, std::string_view bytes,
                            WriteOptions options = {});

/// Writes `bytes` to `temp`, flushes it, renames it over `target` and flushes the
/// directory, so that after a crash or power cut `target` holds either the old bytes or
/// the new ones in full. A file system that cannot flush a directory is not an error.
/// Windows: the rename is MoveFileExW with write-through, and no directory is flushed. A
/// target another program holds open while sharing deletion is replaced by ReplaceFileW
/// instead (which is not a single step); one held without sharing deletion (a virus
/// scanner, say) is tried again for a moment before the Replace step fails.
FileResult<void> replace_file_durably(const std::filesystem::path& target,
                                      const std::filesystem::path& temp, std::string_view bytes);

/// Appends `bytes` to `path` (created with `mode` before the umask when missing) and
/// flushes them to the disk before returning; a new file's directory entry is flushed too.
/// A crash mid-append can leave a partial tail, which readers of the file must tolerate.
/// `truncateTo`: cut the file to that many bytes first (drops a partial tail).
FileResult<void> append_durably(const std::filesystem::path& path, std::string_view bytes,
                                std::uint64_t truncateTo = UINT64_MAX, mode_t mode = 0600);

/// Flushes directory `dir` (entries created, renamed or linked in it). File systems that
/// cannot do this give no error; on Windows this does nothing (see file_io_windows.cpp).
FileResult<void> flush_directory(const std::filesystem::path& dir);

/// The size of a regular file in bytes; 0 when it is missing or unreadable.
std::uint64_t file_size(const std::filesystem::path& path);

/// A file's bytes followed by at least `padding` readable bytes (zeros), for parsers that
/// read past the end. On Linux a regular file is mapped rather than copied: for a file of
/// tens of megabytes that saves copying every byte into a fresh buffer. On Windows the
/// bytes are read into a buffer, because a mapped file cannot be replaced or renamed, and
/// the store does both to the file it has just loaded. The file is open only during read(),
/// shared for reading, writing and deletion.
class FileBytes {
 public:
  static FileResult<FileBytes> read(const std::filesystem::path& path, std::size_t padding = 0);

  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  FileBytes(FileBytes&& o) noexcept;
  FileBytes& operator=(FileBytes&& o) noexcept;
  ~FileBytes();

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  /// size() plus the readable padding behind it.
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_, size_}; }

 private:
  // The Linux twin's steps: map a descriptor, or read it to its end.
  bool map(int fd, std::size_t size, std::size_t padding);
  int read_all(int fd, std::size_t sizeHint, std::size_t padding);
  bool reserve(std::size_t capacity);
  void release();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace kelvora::platform
