#include "app/startup.hpp"

#include <system_error>

#include "platform/data_dir.hpp"
#include "platform/dir_lock.hpp"
#include "platform/priority.hpp"
#include "platform/secret.hpp"
#include "store/journal.hpp"
#include "store/persistence.hpp"

namespace kelvora {

AppError data_dir_in_use() {
  return AppError::io("数据目录正被另一个 Kelvora 使用。");
}

std::expected<std::unique_ptr<AppState>, StartupError> start_app_state(
    const StartupOptions& options) {
  auto fail = [](std::string text) { return std::unexpected(StartupError{std::move(text), {}}); };
  std::shared_ptr<const Clock> clock = options.clock;
  if (!clock) clock = std::make_shared<SystemClock>();
  std::shared_ptr<const SecretProtector> secrets = options.secrets;
  if (!secrets) secrets = platform::protector_for_current_user();

  // 1. Data directory.
  std::filesystem::path dataDir;
  if (options.dataDir) {
    dataDir = *options.dataDir;
  } else {
    auto dir = platform::app_data_dir();
    if (!dir) return fail("无法定位应用数据目录: " + dir.error());
    dataDir = *dir;
  }
  // 2. Create it (the operating system's text alone on failure).
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (ec) return fail(ec.message());
  // The lock comes before the data file is read: a second process must change nothing.
  auto lock = platform::DirectoryLock::acquire(dataDir);
  if (!lock && lock.error().busy) {
    AppError busy = data_dir_in_use();
    return std::unexpected(StartupError{busy.message(), busy});
  }
  if (!lock) return fail("无法锁定数据目录: " + lock.error().text);
  // 3. Data file path.
  std::filesystem::path dataPath = dataDir / kDataFileName;
  // 4. Load.
  auto load = [&] { return load_store(dataPath, *clock, *secrets); };
  auto store = options.loadBelowNormalPriority ? platform::run_below_normal_priority(load) : load();
  if (!store) return fail("加载本地数据失败: " + store.error().message());

  // 5-7. Version, pacers, state.
  auto state = std::make_unique<AppState>();
  state->dataDirLock = std::move(*lock);
  state->dataPath = std::move(dataPath);
  state->appVersion = std::string(kAppVersion);
  state->pacers = SteamPacers::make();
  state->clock = std::move(clock);
  state->secrets = std::move(secrets);
  state->store = std::move(*store);
  // Changes a previous process left in the journal go into the data file now, so the
  // journal stays short. Should that fail, the journal still holds them.
  if (journal_size(state->dataPath) > 0) {
    (void)save_store(state->dataPath, state->store, *state->clock, *state->secrets);
  }
  return state;
}

}  // namespace kelvora
