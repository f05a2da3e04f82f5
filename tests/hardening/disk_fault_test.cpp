// Saves that the file system refuses: a full file system, a read-only one, and a
// temporary-file name that cannot be created. Each save answers with the exact IO_ERROR
// step text and the operating system's text, and the previous data file stays intact.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "lib/clock.hpp"
#include "platform/secret.hpp"
#include "store/normalize.hpp"
#include "store/persistence.hpp"
#include "support/temp_dir.hpp"

namespace kelvora::testing {
namespace {

constexpr std::int64_t kNow = 1'793'704'031;

PersistedStore store_with_games(std::uint32_t count, std::size_t descriptionBytes) {
  PersistedStore s = fresh_store(kNow);
  for (std::uint32_t i = 1; i <= count; ++i) {
    StoredGame g;
    g.appId = i;
    g.name = "游戏 " + std::to_string(i);
    g.firstSeenAt = kNow;
    s.games.push_back(g);
    AppMetadata m;
    m.genres = {"动作"};
    m.shortDescription = std::string(descriptionBytes, 'd');
    s.metadata[app_key(i)] = m;
  }
  normalize_store(s, kNow);
  return s;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A small tmpfs mounted at a fresh directory for the test's lifetime (root only).
class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::filesystem::path dir, const char* size) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    const std::string opts = std::string("size=") + size + ",mode=0755";
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, opts.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  bool remount_read_only() {
    return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string error_;
};

struct Fixture {
  TempDir tmp;
  FixedClock clock{kNow};
  platform::FileKeyProtector secrets{tmp / "config" / "secret.key"};
};

// The old file must be byte-for-byte what it was, and load as the old store.
void expect_intact(Fixture& f, const std::filesystem::path& dataPath, const std::string& bytes,
                   const PersistedStore& old) {
  EXPECT_EQ(read_file(dataPath), bytes);
  auto loaded = load_store(dataPath, f.clock, f.secrets);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_TRUE(std::filesystem::exists(dataPath)) << "the old file was set aside as damaged";
  EXPECT_TRUE(*loaded == old);
}

TEST(DiskFaults, FullFileSystemKeepsTheOldFile) {
  Fixture f;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs; not run";
  SmallTmpfs fs(f.tmp / "small", "192k");
  if (!fs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << fs.error() << "); not run";
  const auto dataPath = f.tmp / "small" / "kelvora-data.json";

  PersistedStore old = store_with_games(10, 100);
  ASSERT_TRUE(save_store(dataPath, old, f.clock, f.secrets));
  const std::string bytes = read_file(dataPath);

  PersistedStore big = store_with_games(200, 2000);  // about 450 KB: cannot fit
  auto r = save_store(dataPath, big, f.clock, f.secrets);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::IoError);
  EXPECT_EQ(r.error().text, "写入临时数据文件失败: " + os_error_text(ENOSPC));
  EXPECT_EQ(r.error().message(),
            "本地数据读写失败：写入临时数据文件失败: " + os_error_text(ENOSPC));
  expect_intact(f, dataPath, bytes, old);

  // Once there is room again (the failed temporary file is overwritten), saving works.
  PersistedStore next = store_with_games(12, 100);
  ASSERT_TRUE(save_store(dataPath, next, f.clock, f.secrets));
  EXPECT_FALSE(std::filesystem::exists(temp_path_for(dataPath)));
}

TEST(DiskFaults, ReadOnlyDirectoryKeepsTheOldFile) {
  Fixture f;
  const auto dir = f.tmp / "ro";
  const auto dataPath = dir / "kelvora-data.json";
  std::unique_ptr<SmallTmpfs> fs;
  int expectedErrno = EACCES;
  if (::geteuid() == 0) {
    // Root writes through permission bits, so make the file system itself read-only.
    fs = std::make_unique<SmallTmpfs>(dir, "1m");
    if (!fs->mounted())
      GTEST_SKIP() << "root, but cannot mount a tmpfs (" << fs->error() << "); not run";
    expectedErrno = EROFS;
  }
  PersistedStore old = store_with_games(5, 50);
  ASSERT_TRUE(save_store(dataPath, old, f.clock, f.secrets));
  const std::string bytes = read_file(dataPath);
  if (fs) {
    ASSERT_TRUE(fs->remount_read_only()) << std::strerror(errno);
  } else {
    std::filesystem::permissions(
        dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }

  PersistedStore next = store_with_games(6, 50);
  auto r = save_store(dataPath, next, f.clock, f.secrets);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "创建临时数据文件失败: " + os_error_text(expectedErrno));
  EXPECT_EQ(r.error().message(),
            "本地数据读写失败：创建临时数据文件失败: " + os_error_text(expectedErrno));
  expect_intact(f, dataPath, bytes, old);
}

TEST(DiskFaults, TemporaryNameTakenByADirectory) {
  Fixture f;
  const auto dataPath = f.tmp / "data" / "kelvora-data.json";
  PersistedStore old = store_with_games(3, 10);
  ASSERT_TRUE(save_store(dataPath, old, f.clock, f.secrets));
  const std::string bytes = read_file(dataPath);
  std::filesystem::create_directories(temp_path_for(dataPath));

  PersistedStore next = store_with_games(4, 10);
  auto r = save_store(dataPath, next, f.clock, f.secrets);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "创建临时数据文件失败: " + os_error_text(EISDIR));
  expect_intact(f, dataPath, bytes, old);
}

}  // namespace
}  // namespace kelvora::testing
