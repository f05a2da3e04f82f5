// Steam command load figures against the loopback test server:
//   enrich  — 30 games needing details, paced by the real store pacer; compared with the
//             pacing floor of 29 × 0.9 s.
//   sync    — a 25,000-game owned-games answer: the whole command, and the merge and save
//             on their own, on a fresh store and on one that already holds the library
//             with a long history.
//   library — the collector's library (10,000 games, about 90 MB of data file) with 149
//             games lacking store data: a 29-game enrich_games batch, then an
//             enrich_library run over the other 120, each with the bytes it wrote to disk
//             (/proc/self/io) against the data file's size and its time against the
//             pacing floor.
//
//   kelvora-bench-steam [--only enrich|sync|library] [--games N]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "app/startup.hpp"
#include "commands/context.hpp"
#include "commands/enrich.hpp"
#include "commands/sync.hpp"
#include "platform/secret.hpp"
#include "steam_fixture.hpp"
#include "store/persistence.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using namespace kelvora;
using Steady = std::chrono::steady_clock;

namespace {

constexpr const char* kSteamId = "76561198000000001";
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr std::int64_t kNow = 1'760'000'000;

double seconds_since(Steady::time_point t) {
  return std::chrono::duration<double>(Steady::now() - t).count();
}

// The benchmarks open nothing on the desktop.
class NoOpener final : public Opener {
 public:
  std::expected<void, std::string> open_folder(const std::filesystem::path&) override {
    return std::unexpected(std::string("no desktop"));
  }
  std::expected<void, std::string> open_url(std::string_view) override {
    return std::unexpected(std::string("no desktop"));
  }
};

struct Bench {
  Bench() {
    dir = fs::temp_directory_path() / ("kelvora-bench-steam-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    StartupOptions o;
    o.dataDir = dir / "data";
    clock = std::make_shared<FixedClock>(kNow);
    o.clock = clock;
    o.secrets = std::make_shared<platform::FileKeyProtector>(dir / "config/secret.key");
    auto s = start_app_state(o);
    if (!s) {
      std::fprintf(stderr, "start-up failed: %s\n", s.error().text.c_str());
      std::exit(1);
    }
    state = std::move(*s);
    auto lock = state->lock_store();
    lock->settings.steamId = kSteamId;
    lock->settings.apiKey = kKey;
  }
  ~Bench() { fs::remove_all(dir); }

  SteamClientOptions options(const std::string& base) {
    SteamClientOptions o;
    o.endpoints = SteamEndpoints{base, base};
    o.systemProxy = [] { return std::optional<std::string>(); };
    return o;
  }

  // The commands as the router runs them, against the server at `base`.
  Result<BootstrapPayload> sync(const std::string& base) {
    NullEventSink sink;
    const SteamClientOptions steam = options(base);
    NoOpener opener;
    CommandContext ctx{*state, *state->clock, steam, opener, sink};
    return sync_library(ctx);
  }
  Result<EnrichResult> enrich(const std::string& base, const EnrichArgs& args, EventSink& sink) {
    const SteamClientOptions steam = options(base);
    NoOpener opener;
    CommandContext ctx{*state, *state->clock, steam, opener, sink};
    return enrich_games(ctx, args);
  }
  Result<EnrichLibraryResult> enrich_library(const std::string& base, EventSink& sink) {
    const SteamClientOptions steam = options(base);
    NoOpener opener;
    CommandContext ctx{*state, *state->clock, steam, opener, sink};
    return kelvora::enrich_library(ctx, EnrichLibraryArgs{});
  }

  fs::path dir;
  std::shared_ptr<FixedClock> clock;
  std::unique_ptr<AppState> state;
};

std::vector<testserver::FixtureGame> make_games(std::size_t n) {
  std::mt19937 gen(42);
  auto rng = [&] { return static_cast<std::uint32_t>(gen()); };
  std::vector<testserver::FixtureGame> games;
  games.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t forever = rng() % 4 == 0 ? 0 : rng() % 50'000;
    games.push_back({static_cast<std::uint32_t>(10 + i * 10),
                     "Synthetic Game " + std::to_string(i) + " 测试游戏", forever,
                     rng() % 10 == 0 ? std::optional<std::uint32_t>(forever / 10) : std::nullopt,
                     forever ? kNow - static_cast<std::int64_t>(rng() % 40'000'000) : 0});
  }
  return games;
}

// A store answer with everything a game can have.
testserver::FixtureDetails full_details() {
  testserver::FixtureDetails d;
  d.genres = {"动作", "冒险", "独立"};
  d.categories = {"单人", "Steam 成就", "Steam 云"};
  d.shortDescription = std::string(600, 'x');
  d.releaseDate = "2020 年 1 月 1 日";
  d.developers = {"Dev"};
  d.publishers = {"Pub"};
  d.price = testserver::FixturePrice{4800, 9600, 50, "CNY"};
  return d;
}

class NullSink final : public EventSink {
 public:
  void emit(std::string_view, std::string) override { ++count; }
  int count = 0;
};

int bench_enrich() {
  constexpr std::size_t kBatch = 30;
  constexpr std::size_t kLibrary = 2'000;  // each per-game save writes a realistic store
  Bench b;
  testserver::FixtureConfig c;
  c.games = make_games(kLibrary);
  for (std::size_t i = 0; i < kBatch; ++i) {
    c.details[c.games[i].appid] = full_details();
  }
  c.encoding = testserver::HttpReply::Encoding::Gzip;
  testserver::SteamTestServer steam(c);
  {
    auto sync = b.sync(steam.base_url());
    if (!sync) {
      std::fprintf(stderr, "sync failed: %s\n", sync.error().message().c_str());
      return 1;
    }
  }
  // Let the Web API requests of the sync clear the store pacer's first slot fairly.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EnrichArgs args;
  for (std::size_t i = 0; i < kBatch; ++i) args.appIds.push_back(c.games[i].appid);
  NullSink sink;
  const auto t0 = Steady::now();
  auto r = b.enrich(steam.base_url(), args, sink);
  const double took = seconds_since(t0);
  if (!r || r->updated != kBatch) {
    std::fprintf(stderr, "enrichment failed\n");
    return 1;
  }
  const double floor = (kBatch - 1) * 0.9;
  std::printf(
      "enrich: %zu games (library %zu), %.3f s; pacing floor %.1f s; +%.2f %% over the floor; %d "
      "events\n",
      kBatch, kLibrary, took, floor, (took / floor - 1.0) * 100.0, sink.count);
  return took <= floor * 1.10 ? 0 : 2;
}

// Bytes this process has written: `write_bytes` is what went to the storage layer,
// `wchar` every byte handed to write() (the loopback server's answers included).
struct WrittenBytes {
  std::uint64_t storage = 0;
  std::uint64_t calls = 0;
};
WrittenBytes written_bytes() {
  WrittenBytes w;
  std::FILE* f = std::fopen("/proc/self/io", "r");
  if (!f) return w;
  char key[64];
  unsigned long long value = 0;
  while (std::fscanf(f, "%63[^:]: %llu\n", key, &value) == 2) {
    if (!std::strcmp(key, "write_bytes")) w.storage = value;
    if (!std::strcmp(key, "wchar")) w.calls = value;
  }
  std::fclose(f);
  return w;
}

int bench_library() {
  constexpr std::size_t kBatch = 29;
  constexpr std::size_t kRun = 120;
  Bench b;
  PersistedStore library = bench::make_library(bench::kCollectorLibrary);
  testserver::FixtureConfig c;
  std::vector<std::uint32_t> missing;
  for (std::size_t i = 0; i < kBatch + kRun; ++i) {
    // Spread over the library, as new purchases and never-enriched games are.
    const std::uint32_t appId = library.games[i * 61 % library.games.size()].appId;
    library.metadata.erase(app_key(appId));
    library.prices.erase(app_key(appId));
    missing.push_back(appId);
    c.details[appId] = full_details();
  }
  {
    auto lock = b.state->lock_store();
    lock.store() = std::move(library);
    if (auto saved =
            save_store(b.state->dataPath, lock.store(), *b.state->clock, *b.state->secrets);
        !saved) {
      std::fprintf(stderr, "could not write the library: %s\n", saved.error().message().c_str());
      return 1;
    }
  }
  const double fileMb = static_cast<double>(fs::file_size(b.state->dataPath)) / 1e6;
  testserver::SteamTestServer steam(c);
  int status = 0;

  {
    EnrichArgs args;
    args.appIds.assign(missing.begin(), missing.begin() + kBatch);
    NullSink sink;
    const WrittenBytes before = written_bytes();
    const auto t0 = Steady::now();
    auto r = b.enrich(steam.base_url(), args, sink);
    const double took = seconds_since(t0);
    const WrittenBytes after = written_bytes();
    if (!r || r->updated != kBatch) {
      std::fprintf(stderr, "enrich_games failed\n");
      return 1;
    }
    const double mb = static_cast<double>(after.storage - before.storage) / 1e6;
    std::printf(
        "library: enrich_games %zu games on a %.1f MB data file: %.1f s (floor %.1f s), wrote "
        "%.1f MB = %.2f × the data file (write() calls %.1f MB)\n",
        kBatch, fileMb, took, (kBatch - 1) * 0.9, mb, mb / fileMb,
        static_cast<double>(after.calls - before.calls) / 1e6);
    if (mb > 2 * fileMb) status = 2;
  }
  {
    NullSink sink;
    const WrittenBytes before = written_bytes();
    const auto t0 = Steady::now();
    auto r = b.enrich_library(steam.base_url(), sink);
    const double took = seconds_since(t0);
    const WrittenBytes after = written_bytes();
    if (!r || r->run.updated != kRun || r->run.failed != 0) {
      std::fprintf(stderr, "enrich_library failed\n");
      return 1;
    }
    const double mb = static_cast<double>(after.storage - before.storage) / 1e6;
    const double floor = (kRun - 1) * 0.9;
    std::printf(
        "library: enrich_library %zu games on a %.1f MB data file: %.1f s (floor %.1f s, +%.1f "
        "%%), wrote %.1f MB = %.2f × the data file (write() calls %.1f MB), %d events\n",
        kRun, fileMb, took, floor, (took / floor - 1.0) * 100.0, mb, mb / fileMb,
        static_cast<double>(after.calls - before.calls) / 1e6, sink.count);
    if (mb > 3 * fileMb) status = 2;
  }
  return status;
}

int bench_sync(std::size_t n) {
  Bench b;
  testserver::FixtureConfig c;
  c.games = make_games(n);
  testserver::SteamTestServer steam(c);
  const std::string answer = testserver::owned_games_json(c.games, 0);
  std::printf("sync: owned-games answer %zu games, %.1f MB\n", n,
              static_cast<double>(answer.size()) / 1e6);

  // The whole command on a fresh store (two paced requests included).
  auto t0 = Steady::now();
  auto first = b.sync(steam.base_url());
  const double whole = seconds_since(t0);
  if (!first) {
    std::fprintf(stderr, "sync failed: %s\n", first.error().message().c_str());
    return 1;
  }
  std::printf("  sync_library, fresh store: %.3f s (incl. the 0.42 s Web API spacing)\n", whole);

  // Merge and save alone on stores that already hold the library with a history of
  // `days` daily points per game (a month of daily syncs, and the 120-point worst case).
  auto parsed = parse_owned_games(answer, kNow + 86'400);
  if (!parsed) return 1;
  double worst = 0.0;
  for (int days : {0, 30, 119}) {
    PersistedStore copy;
    {
      auto lock = b.state->lock_store();
      copy = lock.store();
    }
    for (auto& [key, points] : copy.history) {
      std::vector<HistoryPoint> full;
      for (int d = days; d >= 1; --d) full.push_back({kNow - d * 86'400, 100});
      full.push_back(points.back());
      points = std::move(full);
    }
    auto tm = Steady::now();
    merge_library(copy, parsed->games, kNow + 86'400);
    const double merge = seconds_since(tm);
    auto tp = Steady::now();
    auto saved = save_store(b.state->dataPath, copy, *b.clock, *b.state->secrets);
    const double save = seconds_since(tp);
    if (!saved) return 1;
    if (days == 0) worst = merge + save;
    std::printf(
        "  merge %.3f s + save %.3f s = %.3f s with %d earlier points per game (file %.1f MB)\n",
        merge, save, merge + save, days,
        static_cast<double>(fs::file_size(b.state->dataPath)) / 1e6);
  }
  {
    // The in-memory store gets the month of history for the re-sync below.
    auto lock = b.state->lock_store();
    for (auto& [key, points] : lock->history) {
      std::vector<HistoryPoint> full;
      for (int d = 30; d >= 1; --d) full.push_back({kNow - d * 86'400, 100});
      full.push_back(points.back());
      points = std::move(full);
    }
  }

  b.clock->set(kNow + 2 * 86'400);
  auto t0b = Steady::now();
  auto again = b.sync(steam.base_url());
  const double whole2 = seconds_since(t0b);
  if (!again) return 1;
  std::printf(
      "  sync_library, re-sync with a month of history: %.3f s (incl. pacing and the bootstrap "
      "view)\n",
      whole2);
  return worst <= 2.0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  std::size_t games = 25'000;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      only = argv[++i];
    } else if (!std::strcmp(argv[i], "--games") && i + 1 < argc) {
      games = std::stoul(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: kelvora-bench-steam [--only enrich|sync|library] [--games N]\n");
      return 2;
    }
  }
  int rc = 0;
  if (only.empty() || only == "sync") rc |= bench_sync(games);
  if (only.empty() || only == "enrich") rc |= bench_enrich();
  if (only.empty() || only == "library") rc |= bench_library();
  return rc;
}
