/*
 * Checks what the CSV export accepts, what it refuses and which bytes reach the disk. Most tests
 * call write_csv_file directly on a temporary folder and compare the returned path or error, then
 * the file itself. The last one sends the same work through the router, where the path and
 * contents arrive as JSON and must be decoded before they are written.
 */
#include "commands/export_csv.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "lib/json_writer.hpp"

namespace kelvora {
namespace {

using testing::read_file;
using testing::TempDir;

// The edge rows follow std::filesystem's idea of an extension: ".csv" is a name that starts with a
// dot and has none, and "dir.csv/" ends in an empty file name.
TEST(ExportCsv, ExtensionMustBeCsvInAnyCase) {
  struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"a.csv", true},      {"a.CSV", true},   {"a.Csv", true},     {"x.y.csv", true},
      {"a.csv.txt", false}, {"a", false},      {".csv", false},     {"a.", false},
      {"a.cs", false},      {"a.csvx", false}, {"dir.csv/", false}, {"a .csv", true},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = (tmp.path() / c.name).string();
    auto r = write_csv_file(path, "a,b\n");
    if (c.ok) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, path);
    } else {
      // ASSERT rather than EXPECT, because error() may only be read when the result holds no
      // value.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), AppError::invalid_input("导出文件必须使用 .csv 扩展名。"));
    }
  }
}

TEST(ExportCsv, SizeLimitCountsBytes) {
  TempDir tmp;
  const auto path = (tmp.path() / "big.csv").string();
  std::string exact(kMaxCsvBytes, 'x');
  // 20 * 1024 * 1024 bytes, the largest size still accepted; the next part adds one byte and must
  // fail.
  ASSERT_EQ(exact.size(), 20'971'520u);
  auto ok = write_csv_file(path, exact);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(std::filesystem::file_size(path), 20'971'520u);

  exact.push_back('y');
  auto over = write_csv_file((tmp.path() / "over.csv").string(), exact);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), AppError::invalid_input("CSV 超过 20MB，请缩小导出范围。"));
  // The size is checked before the file is created, so a refused export leaves no empty file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "over.csv"));

  // 7,000,000 three-byte characters: fewer characters than the limit, more bytes.
  std::string chinese;
  // 7,000,000 * 3 = 21,000,000 bytes, which is above 20,971,520 although the character count is
  // far below it.
  chinese.reserve(21'000'000);
  for (int i = 0; i < 7'000'000; ++i) chinese += "表";
  auto wide = write_csv_file((tmp.path() / "wide.csv").string(), chinese);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().text, "CSV 超过 20MB，请缩小导出范围。");
}

TEST(ExportCsv, BytesAreWrittenAsReceived) {
  TempDir tmp;
  const auto path = (tmp.path() / "t.csv").string();
  // Holds a byte order mark, a tab, both kinds of line ending and doubled quotes. Any newline
  // translation or re-quoting on the way to the disk would change it.
  const std::string text = "\xEF\xBB\xBF名称,\t时长\r\n\"a\"\"b\",1\n";
  ASSERT_TRUE(write_csv_file(path, text));
  EXPECT_EQ(read_file(path), text);

  // Overwrites a longer file completely.
  ASSERT_TRUE(write_csv_file(path, "x"));
  EXPECT_EQ(read_file(path), "x");
}

TEST(ExportCsv, NulIsRefused) {
  TempDir tmp;
  const auto path = (tmp.path() / "n.csv").string();
  // The explicit length 3 keeps the NUL and the b; built from the bare literal, the string would
  // end after the a.
  auto r = write_csv_file(path, std::string("a\0b", 3));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::invalid_input("CSV 内容包含非法字符。"));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ExportCsv, MissingFoldersAreCreated) {
  TempDir tmp;
  const auto path = (tmp.path() / "a/b/c/out.csv").string();
  ASSERT_TRUE(write_csv_file(path, "1"));
  EXPECT_EQ(read_file(path), "1");
}

TEST(ExportCsv, ThroughTheRouterNeedsBothKeys) {
  testing::CommandFixture f;
  const auto path = (f.tmp.path() / "x.csv").string();
  std::string quoted;  // a Windows path has backslashes to escape
  append_json_string(quoted, path);
  auto missing = f.call("export_csv", R"({"path":)" + quoted + "}");
  ASSERT_EQ(missing.kind, CommandOutcome::Kind::Rejected);
  EXPECT_EQ(missing.text, "command export_csv missing required key contents");

  auto ok = f.call("export_csv", R"({"path":)" + quoted + R"(,"contents":"\ufeffa\u0009b\r\n"})");
  ASSERT_EQ(ok.kind, CommandOutcome::Kind::Ok) << ok.json;
  EXPECT_EQ(ok.json, quoted);
  // The expected literal is split after \xBF because the following a is a hex digit and would
  // otherwise be read as part of that escape.
  EXPECT_EQ(read_file(path),
            "\xEF\xBB\xBF"
            "a\tb\r\n");

  // The NUL is valid as a JSON escape, so the arguments parse and the command itself refuses them:
  // Failed, not Rejected.
  auto nul = f.call("export_csv", R"({"path":)" + quoted + R"(,"contents":"a\u0000b"})");
  ASSERT_EQ(nul.kind, CommandOutcome::Kind::Failed);
  EXPECT_EQ(nul.error->text, "CSV 内容包含非法字符。");
}

}  // namespace
}  // namespace kelvora
