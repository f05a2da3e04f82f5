// The back end the window starts, when another process holds its data directory.
#include "shell/backend.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/startup.hpp"
#include "support/temp_dir.hpp"

namespace kelvora::shell {
namespace {

struct DroppingSink final : EventSink {
  void emit(std::string_view, std::string_view) override {}
};

// The window opens either way; while the directory is held every command reports why
// (the page shows that on its failure screen), and once it is free the next command,
// as the page's reload sends, starts the back end for real.
TEST(BackEnd, WaitsForADataDirectoryAnotherProcessHolds) {
  testing::TempDir tmp;
  auto other = start_app_state(StartupOptions{tmp / "data", nullptr, nullptr});
  ASSERT_TRUE(other) << other.error().text;

  TestOptions options;
  options.dataDir = (tmp / "data").string();
  auto backEnd = start_back_end(options);
  ASSERT_TRUE(backEnd) << backEnd.error();
  DroppingSink sink;
  for (const char* command : {"get_bootstrap", "load_demo"}) {
    BridgeReply refused = (*backEnd)->handler().call(command, "{}", sink);
    EXPECT_FALSE(refused.ok) << command;
    EXPECT_EQ(refused.json, data_dir_in_use().to_json()) << command;
  }
  EXPECT_FALSE(std::filesystem::exists(tmp / "data" / "kelvora-data.json"));

  other->reset();  // the other process ends
  BridgeReply loaded = (*backEnd)->handler().call("get_bootstrap", "{}", sink);
  EXPECT_TRUE(loaded.ok) << loaded.json;
  EXPECT_NE(loaded.json.find(R"("settings":)"), std::string::npos) << loaded.json;
}

}  // namespace
}  // namespace kelvora::shell
