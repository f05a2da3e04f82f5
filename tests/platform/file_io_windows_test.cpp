#include "platform/file_io.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/path_text.hpp"
#include "platform/windows_text.hpp"
#include "support/temp_dir.hpp"

namespace kelvora::platform {
namespace {

using Step = FileError::Step;
using kelvora::testing::read_file;
using kelvora::testing::TempDir;

// Another program's handle on a file, opened for reading with the given sharing.
class Reader {
 public:
  Reader(const std::filesystem::path& path, DWORD share)
      : h_(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Reader() {
    if (ok()) ::CloseHandle(h_);
  }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  // Everything from the start of the file, as this handle sees it.
  std::string read_from_start() const {
    LARGE_INTEGER zero{};
    ::SetFilePointerEx(h_, zero, nullptr, FILE_BEGIN);
    std::string out(4096, '\0');
    DWORD got = 0;
    if (!::ReadFile(h_, out.data(), static_cast<DWORD>(out.size()), &got, nullptr))
      return "<failed>";
    out.resize(got);
    return out;
  }

 private:
  HANDLE h_;
};

FileResult<void> without_bytes(const FileResult<FileBytes>& read) {
  if (read) return {};
  return std::unexpected(read.error());
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST(FileError, CarriesTheWindowsCodeAndItsText) {
  TempDir tmp;
  const struct {
    const char* what;
    FileResult<void> result;
    Step step;
    DWORD code;
  } cases[] = {
      {"write into a missing folder", write_file(tmp / "no-such-dir" / "a.csv", "x"), Step::Create,
       ERROR_PATH_NOT_FOUND},
      {"read a missing file", without_bytes(FileBytes::read(tmp / "nothing.json")), Step::Open,
       ERROR_FILE_NOT_FOUND},
      {"append in a missing folder", append_durably(tmp / "no-such-dir" / "j", "x"), Step::Create,
       ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error().step, c.step) << c.what;
    EXPECT_EQ(c.result.error().code, static_cast<int>(c.code)) << c.what;
    EXPECT_EQ(c.result.error().text, windows_error_text(c.code)) << c.what;
    EXPECT_FALSE(c.result.error().text.starts_with("Windows 错误")) << c.what;
  }
}

TEST(ReplaceFileDurably, AReaderThatSharesDeletionDoesNotBlockIt) {
  TempDir tmp;
  const auto target = tmp / "data.json";
  kelvora::testing::write_file(target, "old");
  Reader reader(target, kShareAll);
  ASSERT_TRUE(reader.ok());

  auto replaced = replace_file_durably(target, tmp / "data.json.tmp", "new contents");
  ASSERT_TRUE(replaced) << replaced.error().text;
  EXPECT_EQ(read_file(target), "new contents");
  // The open handle still belongs to the old file.
  EXPECT_EQ(reader.read_from_start(), "old");
}

TEST(ReplaceFileDurably, TheFileJustLoadedCanBeReplacedAndRenamed) {
  TempDir tmp;
  const auto target = tmp / "data.json";
  kelvora::testing::write_file(target, "loaded");
  auto loaded = FileBytes::read(target, 64);
  ASSERT_TRUE(loaded);

  // The store saves over the file whose bytes it still holds...
  auto replaced = replace_file_durably(target, tmp / "data.json.tmp", "saved");
  ASSERT_TRUE(replaced) << replaced.error().text;
  EXPECT_EQ(loaded->view(), "loaded");
  EXPECT_EQ(read_file(target), "saved");

  // ...and moves a damaged one aside while its bytes are still in hand.
  auto again = FileBytes::read(target);
  ASSERT_TRUE(again);
  std::error_code ec;
  std::filesystem::rename(target, tmp / "aside.json", ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(again->view(), "saved");
}

TEST(ReplaceFileDurably, AReaderThatKeepsDeletionOutFailsTheReplaceAndTheTargetStays) {
  TempDir tmp;
  const auto target = tmp / "data.json";
  kelvora::testing::write_file(target, "old");
  {
    Reader stubborn(target, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(stubborn.ok());
    auto replaced = replace_file_durably(target, tmp / "data.json.tmp", "new");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().step, Step::Replace);
    EXPECT_EQ(stubborn.read_from_start(), "old");
  }
  EXPECT_EQ(read_file(target), "old");
  // Once that program lets go, the next save goes through.
  ASSERT_TRUE(replace_file_durably(target, tmp / "data.json.tmp", "new"));
  EXPECT_EQ(read_file(target), "new");
}

TEST(FileIo, ChineseFolderAndFileNames) {
  TempDir tmp;
  const auto dir = tmp.path() / path_from_utf8("测试目录");
  std::filesystem::create_directories(dir);
  EXPECT_EQ(dir.filename().wstring(), L"\u6d4b\u8bd5\u76ee\u5f55");
  const auto file = dir / path_from_utf8("数据.json");

  ASSERT_TRUE(write_file(file, "一"));
  ASSERT_TRUE(replace_file_durably(file, dir / path_from_utf8("数据.json.tmp"), "二"));
  ASSERT_TRUE(append_durably(file, "三"));
  auto bytes = FileBytes::read(file);
  ASSERT_TRUE(bytes) << bytes.error().text;
  EXPECT_EQ(bytes->view(), "二三");
  EXPECT_EQ(platform::file_size(file), std::string("二三").size());
  EXPECT_TRUE(path_to_utf8(file).ends_with("\\测试目录\\数据.json")) << path_to_utf8(file);

  // Only the two names made here exist: no stray temporary, no name mangled on the way.
  std::vector<std::wstring> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().wstring());
  }
  EXPECT_EQ(names, std::vector<std::wstring>{L"\u6570\u636e.json"});
}

// A named pipe has no size: its bytes are read until the writer closes, the buffer growing
// several times on the way.
TEST(FileBytes, ReadsAPipeToItsEndWithPadding) {
  const std::wstring name =
      L"\\\\.\\pipe\\kelvora-test-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     1, 65536, 65536, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << windows_error_text(::GetLastError());
  const std::string streamed(1'000'000, 's');
  std::thread writer([&] {
    if (::ConnectNamedPipe(server, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED) {
      std::string_view rest = streamed;
      DWORD done = 0;
      while (!rest.empty() &&
             ::WriteFile(server, rest.data(), static_cast<DWORD>(rest.size()), &done, nullptr)) {
        rest.remove_prefix(done);
      }
      ::FlushFileBuffers(server);
    }
    ::CloseHandle(server);
  });
  auto piped = FileBytes::read(std::filesystem::path(name), 64);
  if (!piped) {
    // The writer still waits for a reader: connect and leave, so that it can end.
    ::CloseHandle(::CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  }
  writer.join();
  ASSERT_TRUE(piped) << piped.error().text;
  EXPECT_EQ(piped->size(), streamed.size());
  EXPECT_EQ(piped->view(), streamed);
  ASSERT_GE(piped->capacity(), piped->size() + 64);
  EXPECT_EQ(std::string(piped->data() + piped->size(), 64), std::string(64, '\0'));
}

}  // namespace
}  // namespace kelvora::platform
