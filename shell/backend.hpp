#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "shell/core/bridge.hpp"
#include "shell/core/page_look.hpp"
#include "shell/core/test_options.hpp"

namespace kelvora::shell {

/// The back end as the window sees it: the shared state built by start-up and the
/// router serving the commands on it. Lives until the process ends.
class BackEnd {
 public:
  virtual ~BackEnd() = default;
  virtual CommandHandler& handler() = 0;
  /// The saved theme and accent (the defaults while the store is not loaded).
  virtual SavedLook saved_look() = 0;
};

/// Start-up before any window work: data directory, store, AppState, router.
/// Error: the failure's description (printed after "运行 Kelvora失败"). A data directory
/// in use by another process is no error here: the window opens and every command
/// reports it until start-up succeeds on a later try.
std::expected<std::unique_ptr<BackEnd>, std::string> start_back_end(const TestOptions& test);

/// The appearance read off the data file's first bytes, when they tell it, without
/// loading the store: the window can then show the page's loading screen in the saved
/// theme while a big library still loads. Reads nothing but that file.
std::optional<SavedLook> peek_saved_look(const TestOptions& test);

}  // namespace kelvora::shell
