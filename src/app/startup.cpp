#include "app/startup.hpp"

#include <system_error>

#include "platform/data_dir.hpp"
#include "store/persistence.hpp"

namespace kelvora {

std::expected<std::unique_ptr<AppState>, std::string> start_app_state(
    const StartupOptions& options) {
  std::shared_ptr<const Clock> clock = options.clock;
  if (!clock) clock = std::make_shared<SystemClock>();
  std::shared_ptr<const SecretProtector> secrets = options.secrets;
  if (!secrets) secrets = platform::FileKeyProtector::for_current_user();

  // 1. Data directory.
  std::filesystem::path dataDir;
  if (options.dataDir) {
    dataDir = *options.dataDir;
  } else {
    auto dir = platform::app_data_dir();
    if (!dir) return std::unexpected("无法定位应用数据目录: " + dir.error());
    dataDir = *dir;
  }
  // 2. Create it (the operating system's text alone on failure).
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (ec) return std::unexpected(ec.message());
  // 3. Data file path.
  std::filesystem::path dataPath = dataDir / kDataFileName;
  // 4. Load.
  auto store = load_store(dataPath, *clock, *secrets);
  if (!store) return std::unexpected("加载本地数据失败: " + store.error().message());

  // 5-7. Version, pacers, state.
  auto state = std::make_unique<AppState>();
  state->dataPath = std::move(dataPath);
  state->appVersion = std::string(kAppVersion);
  state->pacers = SteamPacers::make();
  state->clock = std::move(clock);
  state->secrets = std::move(secrets);
  state->store = std::move(*store);
  return state;
}

}  // namespace kelvora
