// A child process saves a changing store over and over; the parent kills it with SIGKILL
// at random moments. After every kill the data file must load as exactly the store of the
// last finished save or of the save that was in flight: never a mix, never empty.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "lib/clock.hpp"
#include "platform/secret.hpp"
#include "store/normalize.hpp"
#include "store/persistence.hpp"
#include "support/temp_dir.hpp"

namespace kelvora::testing {
namespace {

constexpr std::int64_t kNow = 1'793'704'031;

// Store number k: its size swings between a few hundred bytes and a few hundred
// kilobytes, so kills land before, during and after the write, the flush and the rename.
PersistedStore store_number(std::uint64_t k) {
  PersistedStore s = fresh_store(kNow);
  s.createdAt = static_cast<std::int64_t>(1'000'000 + k);  // tells the stores apart
  s.settings.steamId = "7656119800000" + std::to_string(1000 + k % 9000);
  s.settings.apiKey = k % 3 == 0 ? "" : "0123456789abcdef0123456789abcd" + std::to_string(10 + k % 90);
  s.settings.valueThreshold = 0.1 + static_cast<double>(k % 400) / 100.0;
  const std::uint32_t games = static_cast<std::uint32_t>((k * 7919) % 400);
  for (std::uint32_t i = 1; i <= games; ++i) {
    StoredGame g;
    g.appId = i * 10;
    g.name = "游戏 " + std::to_string(i) + " 第 " + std::to_string(k) + " 版";
    g.playtimeMinutes = static_cast<std::uint32_t>(i * k % 100'000);
    g.firstSeenAt = kNow - i;
    s.games.push_back(g);
    AppMetadata m;
    m.genres = {"动作", "冒险"};
    m.shortDescription = std::string(200, 'x') + std::to_string(k);
    m.fetchedAt = kNow;
    s.metadata[app_key(g.appId)] = m;
    s.history[app_key(g.appId)] = {HistoryPoint{kNow - 86'400, g.playtimeMinutes / 2},
                                   HistoryPoint{kNow, g.playtimeMinutes}};
  }
  normalize_store(s, kNow);
  return s;
}

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

TEST(CrashSafety, SigkillDuringSavesLeavesTheBeforeOrAfterStore) {
  TempDir tmp;
  const auto dataPath = tmp / "data" / "kelvora-data.json";
  FixedClock clock(kNow);
  platform::FileKeyProtector secrets(tmp / "config" / "secret.key");
  ASSERT_TRUE(secrets.protect("warm-up"));  // make the key file before any child exists

  // Index of the last save the child finished; shared with the child.
  auto* done = static_cast<std::atomic<std::uint64_t>*>(::mmap(
      nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
      MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(done, MAP_FAILED);
  new (done) std::atomic<std::uint64_t>(0);

  std::uint64_t next = 1;
  {
    PersistedStore first = store_number(0);
    ASSERT_TRUE(save_store(dataPath, first, clock, secrets));
  }

  const int kills = env_int("KELVORA_HARDENING_KILLS", 250);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delayUs(0, 40'000);
  int survived = 0;
  int midSave = 0;  // kills after which the file held the store that was in flight
  std::uint64_t totalSaves = 0;

  for (int round = 0; round < kills; ++round) {
    done->store(next - 1);
    const std::uint64_t start = next;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (std::uint64_t k = start;; ++k) {
        PersistedStore s = store_number(k);
        if (!save_store(dataPath, s, clock, secrets)) ::_exit(3);
        done->store(k);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself, status " << status;

    const std::uint64_t last = done->load();
    totalSaves += last + 1 - start;
    auto loaded = load_store(dataPath, clock, secrets);
    ASSERT_TRUE(loaded) << loaded.error().message();
    ASSERT_TRUE(std::filesystem::exists(dataPath)) << "round " << round
                                                   << ": the data file was set aside as damaged";
    const std::uint64_t k = static_cast<std::uint64_t>(loaded->createdAt - 1'000'000);
    ASSERT_TRUE(k == last || k == last + 1)
        << "round " << round << ": file holds store " << k << ", last finished save " << last;
    ASSERT_TRUE(*loaded == store_number(k)) << "round " << round << ": store " << k << " is mixed";
    midSave += k == last + 1;
    next = k + 1;
    ++survived;
  }
  ::munmap(done, sizeof(std::atomic<std::uint64_t>));
  std::printf("crash safety: %d kills survived, %llu saves finished, %d kills caught a save "
              "after its rename\n",
              survived, static_cast<unsigned long long>(totalSaves), midSave);
  EXPECT_EQ(survived, kills);
  EXPECT_GT(totalSaves, 0u);
}

}  // namespace
}  // namespace kelvora::testing
