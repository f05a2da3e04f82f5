#include "store/persistence.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "lib/json_reader.hpp"
#include "store/codec.hpp"
#include "store/normalize.hpp"

namespace kelvora {

namespace {

// Reads the whole file into a buffer with room for the parser's padding.
Result<std::string> read_whole(const std::filesystem::path& path) {
  constexpr std::string_view kStep = "读取本地数据失败";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(AppError::io_step(kStep, os_error_text(errno)));
  struct stat st {};
  std::size_t hint = 0;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) hint = static_cast<std::size_t>(st.st_size);
  std::string buf;
  buf.reserve(hint + json::kPadding + 1);
  std::size_t size = 0;
  for (;;) {
    if (buf.size() < size + 65536) {
      buf.resize(std::max(buf.capacity() - json::kPadding - 1, size + 65536));
    }
    const ssize_t n = ::read(fd, buf.data() + size, buf.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return std::unexpected(AppError::io_step(kStep, os_error_text(e)));
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buf.resize(size);
  if (buf.capacity() < size + json::kPadding) buf.reserve(size + json::kPadding);
  if (!simdjson::validate_utf8(buf.data(), buf.size())) {
    return std::unexpected(AppError::io_step(kStep, "stream did not contain valid UTF-8"));
  }
  return buf;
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

  auto decoded = decode_store(*text);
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
  if (fd < 0) return std::unexpected(AppError::io_step("创建临时数据文件失败", os_error_text(errno)));

  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = n < 0 ? os_error_text(errno) : std::string("failed to write whole buffer");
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
