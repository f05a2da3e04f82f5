#pragma once

// A real AppState on a temporary data directory with a fixed clock, a router over it,
// an opener that records instead of launching, and an event sink that keeps events.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.hpp"
#include "commands/router.hpp"
#include "lib/json_reader.hpp"
#include "store/persistence.hpp"
#include "support/temp_dir.hpp"

namespace kelvora::testing {

class RecordingOpener final : public Opener {
 public:
  std::expected<void, std::string> open_folder(const std::filesystem::path& dir) override {
    std::lock_guard g(m_);
    opened.push_back(dir.string());
    if (failWith) return std::unexpected(*failWith);
    return {};
  }
  std::expected<void, std::string> open_url(std::string_view url) override {
    std::lock_guard g(m_);
    opened.emplace_back(url);
    if (failWith) return std::unexpected(*failWith);
    return {};
  }
  std::vector<std::string> opened;
  std::optional<std::string> failWith;

 private:
  std::mutex m_;
};

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, std::string payloadJson) override {
    std::lock_guard g(m_);
    events.emplace_back(std::string(event), std::move(payloadJson));
  }
  std::vector<std::pair<std::string, std::string>> events;

 private:
  std::mutex m_;
};

inline constexpr std::int64_t kNow = 1'793'704'031;

struct CommandFixture {
  TempDir tmp;
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(kNow);
  std::shared_ptr<SecretProtector> secrets = platform::protector_in(tmp / "config");
  std::unique_ptr<AppState> state;
  SteamClientOptions steam;
  RecordingOpener opener;
  RecordingSink sink;
  std::unique_ptr<Router> router;

  CommandFixture() { start(); }

  /// (Re)starts on the data directory, as the program does at launch.
  void start() {
    router.reset();
    state.reset();  // the earlier run ends first, as a program does before the next launch
    auto s = start_app_state(StartupOptions{tmp / "data", clock, secrets});
    if (!s) throw std::runtime_error(s.error().text);
    state = std::move(*s);
    // Nothing here may reach the real Steam services.
    steam.endpoints.webApiBase = "http://127.0.0.1:9";
    steam.endpoints.storefrontBase = "http://127.0.0.1:9";
    router = std::make_unique<Router>(*state, steam, opener);
  }

  CommandOutcome call(std::string_view name, std::string_view args = "{}") {
    return router->call(name, args, sink);
  }

  std::filesystem::path data_file() const { return state->dataPath; }

  /// Puts games into the in-memory store (as a sync would) and saves.
  void seed(std::vector<StoredGame> games) {
    StoreLock lock(*state);
    lock->games = std::move(games);
    auto saved = save_store(state->dataPath, lock.store(), *clock, *secrets);
    if (!saved) throw std::runtime_error(saved.error().message());
  }

  PersistedStore snapshot() {
    StoreLock lock(*state);
    return lock.store();
  }

  /// The store as the data file holds it now.
  PersistedStore on_disk() {
    auto loaded = load_store(state->dataPath, *clock, *secrets);
    if (!loaded) throw std::runtime_error(loaded.error().message());
    return *loaded;
  }
};

inline StoredGame game(std::uint32_t appId, std::string name, std::uint32_t minutes = 0) {
  StoredGame g;
  g.appId = appId;
  g.name = std::move(name);
  g.playtimeMinutes = minutes;
  g.firstSeenAt = kNow - 86'400;
  return g;
}

/// Reads one field of a JSON result with a custom reader callback.
template <class F>
void read_json_text(const std::string& text, F&& fn) {
  auto r = json::read_document(text, std::forward<F>(fn));
  ASSERT_TRUE(r) << r.error().message;
}

}  // namespace kelvora::testing
