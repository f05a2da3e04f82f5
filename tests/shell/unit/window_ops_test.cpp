/*
 * Checks the window operations the page can ask for: names are mapped to an enum, the save
 * dialog's result becomes JSON text, and a proposed file name is cut down to a bare name. The
 * tests call free functions with fixed input and share no state.
 */
#include "shell/core/window_ops.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

namespace kelvora::shell {
namespace {

TEST(WindowOps, KnowsExactlyThePagesOperations) {
  struct Case {
    const char* name;
    WindowOp op;
  };
  // Names must match exactly: another case, a trailing space or an empty name gives Unknown.
  for (const Case& c :
       {Case{"minimize", WindowOp::Minimize}, Case{"toggleMaximize", WindowOp::ToggleMaximize},
        Case{"close", WindowOp::Close}, Case{"startDrag", WindowOp::StartDrag},
        Case{"saveDialog", WindowOp::SaveDialog}, Case{"maximize", WindowOp::Unknown},
        Case{"Minimize", WindowOp::Unknown}, Case{"close ", WindowOp::Unknown},
        Case{"", WindowOp::Unknown}}) {
    EXPECT_EQ(window_op_from_name(c.name), c.op) << c.name;
  }
  EXPECT_EQ(unknown_window_op_error(), R"("unknown window operation")");
}

TEST(WindowOps, SaveDialogAnswersAJsonStringPathOrNull) {
  EXPECT_EQ(save_dialog_answer(std::nullopt), "null");
  // A Windows path and a Chinese name come back to the page exactly.
  for (const std::string& path : {std::string(R"(C:\Users\李雷\Downloads\吃灰 "排行".csv)"),
                                  std::string("/home/u/下载/kelvora.csv")}) {
    const std::string answer = save_dialog_answer(path);
    simdjson::dom::parser parser;
    std::string_view decoded;
    ASSERT_EQ(parser.parse(simdjson::padded_string(answer)).get(decoded), simdjson::SUCCESS)
        << answer;
    EXPECT_EQ(decoded, path);
  }
}

TEST(SaveDialogName, ProposesANameNeverAFolder) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Only the part after the last slash or backslash survives, control characters are dropped, and
  // 300 bytes are cut to 255. Where no usable name is left, as with "dir/" or "..", kelvora.csv
  // stands in.
  const Case cases[] = {
      {"kelvora-backlog-2026-12-15.csv", "kelvora-backlog-2026-12-15.csv"},
      {"吃灰排行.csv", "吃灰排行.csv"},
      {"/etc/passwd", "passwd"},
      {"../../.bashrc", ".bashrc"},
      {"..\\..\\win.csv", "win.csv"},
      {"dir/", "kelvora.csv"},
      {"..", "kelvora.csv"},
      {"", "kelvora.csv"},
      {"a\nb\tc.csv", "abc.csv"},
      {std::string(300, 'a'), std::string(255, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_default_file_name(c.in), c.out) << c.in;
  // Cutting a long Chinese name leaves valid UTF-8 (whole three-byte characters).
  std::string longName;
  for (int i = 0; i < 100; ++i) longName += "游";
  std::string cut = safe_default_file_name(longName);
  EXPECT_LE(cut.size(), 255u);
  // The input is 100 characters of three bytes, 300 in all; a remainder would mean a character was
  // split.
  EXPECT_EQ(cut.size() % 3, 0u);
}

}  // namespace
}  // namespace kelvora::shell
