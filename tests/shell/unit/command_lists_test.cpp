// The router's table is the one list of commands; the window's allow-list and the page's
// list must name exactly the same commands, so adding one cannot leave either behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "commands/router.hpp"
#include "shell/core/bridge.hpp"

namespace kelvora {
namespace {

std::vector<std::string> sorted(auto&& names) {
  std::vector<std::string> out(std::begin(names), std::end(names));
  std::sort(out.begin(), out.end());
  return out;
}

// The quoted names of `export const COMMAND_NAMES = [ ... ]` in the page's code.
std::vector<std::string> page_command_names() {
  const std::filesystem::path file =
      std::filesystem::path(KELVORA_SOURCE_DIR) / "frontend" / "data" / "commands.ts";
  std::ifstream in(file);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto start = text.find("export const COMMAND_NAMES = [");
  if (start == std::string::npos) return {};
  const auto end = text.find(']', start);
  const std::string list = text.substr(start, end - start);
  std::vector<std::string> names;
  const std::regex quoted("'([a-z_]+)'");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

TEST(CommandLists, WindowAndPageNameExactlyTheRoutersCommands) {
  const auto router = sorted(command_names());
  ASSERT_EQ(router.size(), 16u);
  EXPECT_EQ(sorted(shell::kCommandNames), router) << "shell/bridge.hpp kCommandNames";
  EXPECT_EQ(sorted(page_command_names()), router) << "frontend/data/commands.ts COMMAND_NAMES";
  for (const auto& name : router) EXPECT_TRUE(shell::is_known_command(name)) << name;
}

}  // namespace
}  // namespace kelvora
