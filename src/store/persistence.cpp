#include "store/persistence.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "lib/json_reader.hpp"
#include "store/codec.hpp"
#include "store/normalize.hpp"

namespace kelvora {

namespace {

// The file's bytes followed by at least json::kPadding readable bytes, as the parser needs.
// A regular file is mapped rather than read: for a data file of tens of megabytes that
// saves copying every byte and faulting in a fresh buffer. The mapping lives only while
// the document is parsed; the records copy what they keep.
class FileText {
 public:
  FileText() = default;
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  FileText(FileText&& o) noexcept { *this = std::move(o); }
  FileText& operator=(FileText&& o) noexcept {
    release();
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
    mapped_ = std::exchange(o.mapped_, false);
    return *this;
  }
  ~FileText() { release(); }

  // Maps `size` bytes of `fd` followed by zero pages. False when the system refuses.
  bool map(int fd, std::size_t size) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t len = (size + json::kPadding + page - 1) / page * page;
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
  int read_all(int fd, std::size_t sizeHint) {
    release();
    // One spare byte beyond the hint lets the end of file show up without growing.
    if (!reserve(sizeHint + 1 + json::kPadding)) return ENOMEM;
    for (;;) {
      if (capacity_ - size_ < json::kPadding + 1 && !reserve(capacity_ * 2 + 65536)) return ENOMEM;
      const ssize_t n = ::read(fd, data_ + size_, capacity_ - size_ - json::kPadding);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return 0;
      size_ += static_cast<std::size_t>(n);
    }
  }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

 private:
  bool reserve(std::size_t capacity) {
    char* bigger = static_cast<char*>(std::realloc(data_, capacity));
    if (!bigger) return false;
    data_ = bigger;
    capacity_ = capacity;
    return true;
  }
  void release() {
    if (mapped_) {
      ::munmap(data_, capacity_);
    } else {
      std::free(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
};

// Reads the whole file; the bytes must be UTF-8.
Result<FileText> read_whole(const std::filesystem::path& path) {
  constexpr std::string_view kStep = "读取本地数据失败";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(AppError::io_step(kStep, os_error_text(errno)));
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const std::size_t size = regular && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  FileText text;
  if (!(size > 0 && text.map(fd, size))) {
    if (const int err = text.read_all(fd, size); err != 0) {
      ::close(fd);
      return std::unexpected(AppError::io_step(kStep, os_error_text(err)));
    }
  }
  ::close(fd);
  if (!simdjson::validate_utf8(text.data(), text.size())) {
    return std::unexpected(AppError::io_step(kStep, "stream did not contain valid UTF-8"));
  }
  return text;
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& dataPath) {
  std::filesystem::path tmp = dataPath;
  tmp.replace_extension(dataPath.extension().string() + ".tmp");
  return tmp;
}

std::string corrupt_file_name(std::int64_t unixTime) {
  std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return std::string("kelvora-data.corrupt-") + stamp + ".json";
}

std::uint64_t data_file_size(const std::filesystem::path& dataPath) {
  struct stat st {};
  if (::stat(dataPath.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

Result<PersistedStore> load_store(const std::filesystem::path& dataPath, const Clock& clock,
                                  const SecretProtector& secrets) {
  struct stat st {};
  if (::stat(dataPath.c_str(), &st) != 0) return fresh_store(clock.now_unix());

  auto text = read_whole(dataPath);
  if (!text) return std::unexpected(std::move(text.error()));

  auto decoded = decode_store(text->data(), text->size(), text->capacity());
  if (!decoded) {
    // A damaged file is kept for the user under a dated name; start afresh.
    const std::filesystem::path aside =
        dataPath.parent_path() / corrupt_file_name(clock.now_unix());
    std::error_code ignored;
    std::filesystem::rename(dataPath, aside, ignored);
    return fresh_store(clock.now_unix());
  }
  PersistedStore store = std::move(*decoded);
  if (!store.settings.apiKey.empty()) {
    if (auto plain = secrets.unprotect(store.settings.apiKey)) store.settings.apiKey = *plain;
  }
  normalize_store(store, clock.now_unix());
  return store;
}

Result<void> save_store(const std::filesystem::path& dataPath, PersistedStore& store,
                        const Clock& clock, const SecretProtector& secrets) {
  normalize_store(store, clock.now_unix());

  const std::filesystem::path dir = dataPath.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(AppError::io_step("创建数据目录失败", ec.message()));
  }

  std::string keyText;
  if (!store.settings.apiKey.empty()) {
    auto protectedKey = secrets.protect(store.settings.apiKey);
    if (!protectedKey) {
      return std::unexpected(AppError::io_step("序列化本地数据失败", protectedKey.error()));
    }
    keyText = std::move(*protectedKey);
  }
  const std::string text = encode_store(store, keyText);

  const std::filesystem::path tmp = temp_path_for(dataPath);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    return std::unexpected(AppError::io_step("创建临时数据文件失败", os_error_text(errno)));

  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why =
          n < 0 ? os_error_text(errno) : std::string("failed to write whole buffer");
      ::close(fd);
      return std::unexpected(AppError::io_step("写入临时数据文件失败", why));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(AppError::io_step("同步临时数据文件失败", os_error_text(e)));
  }
  ::close(fd);

  if (::rename(tmp.c_str(), dataPath.c_str()) != 0) {
    return std::unexpected(AppError::io_step("替换本地数据文件失败", os_error_text(errno)));
  }

  // The rename lives in the directory; without flushing it a power cut can bring back
  // the old file (or none) even though the new contents reached the disk.
  const std::filesystem::path dirToSync = dir.empty() ? std::filesystem::path(".") : dir;
  const int dfd = ::open(dirToSync.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return std::unexpected(AppError::io_step("同步数据目录失败", os_error_text(errno)));
  const int rc = ::fsync(dfd);
  const int e = errno;
  ::close(dfd);
  // Some file systems cannot flush a directory at all; there is nothing more to do there.
  if (rc != 0 && e != EINVAL && e != ENOTSUP) {
    return std::unexpected(AppError::io_step("同步数据目录失败", os_error_text(e)));
  }
  return {};
}

}  // namespace kelvora
