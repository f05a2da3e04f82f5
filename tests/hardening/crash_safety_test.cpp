// A child process saves a changing store over and over; the parent kills it with SIGKILL
// at random moments. After every kill the data file must load as exactly the store of the
// last finished save or of the save that was in flight: never a mix, never empty. The
// same for small changes recorded in the journal and folded into the data file now and
// then: nothing but the change in flight is ever lost.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "lib/clock.hpp"
#include "platform/secret.hpp"
#include "store/journal.hpp"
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
  s.settings.apiKey =
      k % 3 == 0 ? "" : "0123456789abcdef0123456789abcd" + std::to_string(10 + k % 90);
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

using Steady = std::chrono::steady_clock;

// Index of the last save the child finished, in memory shared with the child.
struct SharedCounter {
  SharedCounter() {
    void* p = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) value = new (p) std::atomic<std::uint64_t>(0);
  }
  ~SharedCounter() {
    if (value) ::munmap(value, sizeof(std::atomic<std::uint64_t>));
  }
  SharedCounter(const SharedCounter&) = delete;
  SharedCounter& operator=(const SharedCounter&) = delete;
  std::atomic<std::uint64_t>* value = nullptr;
};

struct Tally {
  int survived = 0;
  int midSave = 0;      // kills after which the file held the store that was in flight
  int beforeFirst = 0;  // kills that came before the round's first save finished
  std::uint64_t totalSaves = 0;
};

class CrashSafety : public ::testing::Test {
 protected:
  // A child that saves stores `next`, `next` + 1, ... until it is killed.
  pid_t start_saving_child() {
    done_.value->store(next_ - 1);
    const std::uint64_t start = next_;
    const pid_t child = ::fork();
    if (child == 0) {
      for (std::uint64_t k = start;; ++k) {
        PersistedStore s = store_number(k);
        if (!save_store(dataPath_, s, clock_, secrets_)) ::_exit(3);
        done_.value->store(k);
      }
    }
    return child;
  }

  // Kills the child and checks that the data file holds exactly the store of the last
  // finished save or of the one in flight; the next child continues after it.
  void kill_and_check(pid_t child, const std::string& round) {
    const std::uint64_t start = next_;
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself, status " << status;

    const std::uint64_t last = done_.value->load();
    tally_.totalSaves += last + 1 - start;
    tally_.beforeFirst += last + 1 == start;
    auto loaded = load_store(dataPath_, clock_, secrets_);
    ASSERT_TRUE(loaded) << loaded.error().message();
    ASSERT_TRUE(std::filesystem::exists(dataPath_))
        << round << ": the data file was set aside as damaged";
    const std::uint64_t k = static_cast<std::uint64_t>(loaded->createdAt - 1'000'000);
    ASSERT_TRUE(k == last || k == last + 1)
        << round << ": file holds store " << k << ", last finished save " << last;
    ASSERT_TRUE(*loaded == store_number(k)) << round << ": store " << k << " is mixed";
    tally_.midSave += k == last + 1;
    next_ = k + 1;
    ++tally_.survived;
  }

  TempDir tmp_;
  const std::filesystem::path dataPath_ = tmp_ / "data" / "kelvora-data.json";
  FixedClock clock_{kNow};
  platform::FileKeyProtector secrets_{tmp_ / "config" / "secret.key"};
  SharedCounter done_;
  std::uint64_t next_ = 1;
  Tally tally_;
};

TEST_F(CrashSafety, SigkillDuringSavesLeavesTheBeforeOrAfterStore) {
  ASSERT_NE(done_.value, nullptr);
  ASSERT_TRUE(secrets_.protect("warm-up"));  // make the key file before any child exists
  {
    PersistedStore first = store_number(0);
    ASSERT_TRUE(save_store(dataPath_, first, clock_, secrets_));
  }

  // A save costs well under a millisecond in a release build and tens to hundreds in a
  // sanitizer build on a busy machine, so no fixed range of kill delays suits every
  // build. Measure instead: the time this build takes, fork included, to finish a few
  // saves. That round is killed and checked like the others.
  constexpr std::uint64_t kCalibrationSaves = 3;
  // Only a child that cannot save at all should reach this bound.
  constexpr auto kCalibrationBound = std::chrono::seconds(120);
  Steady::duration calibration{};
  {
    const std::uint64_t target = next_ + kCalibrationSaves - 1;
    const auto t0 = Steady::now();
    const pid_t child = start_saving_child();
    ASSERT_GE(child, 0);
    while (done_.value->load() < target) {
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        FAIL() << "the saving child stopped by itself during calibration, status " << status;
      }
      if (Steady::now() - t0 > kCalibrationBound) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the saving child finished " << done_.value->load() + 1 - next_ << " of "
               << kCalibrationSaves << " saves in " << kCalibrationBound.count() << " s";
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    calibration = Steady::now() - t0;
    kill_and_check(child, "calibration round");
    if (HasFatalFailure()) return;
  }
  // The figures below count the rounds with random kill delays only.
  tally_ = Tally{};

  // Delays up to twice the calibration: a kill lands on average after a few saves, and
  // about one in six comes before the round's first save finished, so kills fall before,
  // during and after the write, the flush and the rename in every build.
  const auto maxDelay = std::max<std::int64_t>(
      2 * std::chrono::duration_cast<std::chrono::microseconds>(calibration).count(), 1);
  std::printf(
      "crash safety: calibration: %llu saves in %.1f ms, fork included; kill delays "
      "0-%.1f ms\n",
      static_cast<unsigned long long>(kCalibrationSaves),
      std::chrono::duration<double, std::milli>(calibration).count(),
      static_cast<double>(maxDelay) / 1000.0);

  const int kills = env_int("KELVORA_HARDENING_KILLS", 250);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::int64_t> delayUs(0, maxDelay);
  for (int round = 0; round < kills; ++round) {
    const pid_t child = start_saving_child();
    ASSERT_GE(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    kill_and_check(child, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
  std::printf(
      "crash safety: %d kills survived, %llu saves finished, %d kills caught a save "
      "after its rename, %d kills came before the round's first save finished\n",
      tally_.survived, static_cast<unsigned long long>(tally_.totalSaves), tally_.midSave,
      tally_.beforeFirst);
  EXPECT_EQ(tally_.survived, kills);
  // Kills must fall after finished saves too, not only during the first one.
  EXPECT_GT(tally_.totalSaves, 0u);
}

// ---- Journal appends and folds --------------------------------------------------------

constexpr std::uint32_t kJournalGames = 50;

// Change k (from 1) stores details for game k % 50 stamped with k; every 16th change the
// child folds the journal into the data file, as a long run does when it grows.
JournalRecord change_number(std::uint64_t k) {
  JournalRecord r;
  r.appId = static_cast<std::uint32_t>(k % kJournalGames) + 1;
  AppMetadata m;
  m.genres = {"动作"};
  m.shortDescription = std::string(static_cast<std::size_t>(k * 37 % 3000), 'd');
  m.fetchedAt = kNow + static_cast<std::int64_t>(k);
  r.metadata = std::move(m);
  r.price = PriceSnapshot{static_cast<double>(k % 1000), 100, 0, "CNY", kNow};
  return r;
}

PersistedStore journal_base() {
  PersistedStore s = fresh_store(kNow);
  for (std::uint32_t id = 1; id <= kJournalGames; ++id) {
    s.games.push_back(StoredGame{id, "游戏" + std::to_string(id), 10, 0, kNow, kNow});
  }
  normalize_store(s, kNow);
  return s;
}

// The store after changes 1..k.
PersistedStore store_after(std::uint64_t k) {
  PersistedStore s = journal_base();
  for (std::uint64_t g = 0; g < kJournalGames; ++g) {
    // The latest change up to k that touched game g + 1.
    if (k < g) continue;
    const std::uint64_t latest = k - (k - g) % kJournalGames;
    if (latest >= 1) apply_journal_record(s, change_number(latest));
  }
  normalize_store(s, kNow);
  return s;
}

// The newest change a loaded store holds.
std::uint64_t newest_change(const PersistedStore& s) {
  std::int64_t newest = kNow;
  for (const auto& [key, m] : s.metadata) newest = std::max(newest, m.fetchedAt);
  return static_cast<std::uint64_t>(newest - kNow);
}

TEST_F(CrashSafety, SigkillDuringJournalAppendsAndFoldsLosesOnlyTheChangeInFlight) {
  ASSERT_NE(done_.value, nullptr);
  {
    PersistedStore base = journal_base();
    ASSERT_TRUE(save_store(dataPath_, base, clock_, secrets_));
  }
  // Like the program: load (replaying the journal), fold at start-up, then record changes.
  auto start_recording_child = [&](std::uint64_t from) {
    done_.value->store(from - 1);
    const pid_t child = ::fork();
    if (child == 0) {
      auto loaded = load_store(dataPath_, clock_, secrets_);
      if (!loaded) ::_exit(3);
      PersistedStore s = std::move(*loaded);
      if (journal_size(dataPath_) > 0 && !save_store(dataPath_, s, clock_, secrets_)) ::_exit(4);
      for (std::uint64_t k = from;; ++k) {
        const JournalRecord r = change_number(k);
        apply_journal_record(s, r);
        if (!append_journal(dataPath_, r)) ::_exit(5);
        if (k % 16 == 0 && !save_store(dataPath_, s, clock_, secrets_)) ::_exit(6);
        done_.value->store(k);
      }
    }
    return child;
  };

  std::uint64_t next = 1;
  int survived = 0;
  int inFlightKept = 0;
  std::uint64_t changes = 0;
  std::mt19937 rng(777);
  // A round's first change comes after a load and often a fold: delays up to 40 ms cover
  // those, and the appends that follow, in every build.
  std::uniform_int_distribution<int> delayUs(0, 40'000);
  const int kills = env_int("KELVORA_HARDENING_KILLS", 250);
  for (int round = 0; round < kills; ++round) {
    const pid_t child = start_recording_child(next);
    ASSERT_GE(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status))
        << "round " << round << ": the child stopped by itself, " << status;
    const std::uint64_t last = done_.value->load();
    auto loaded = load_store(dataPath_, clock_, secrets_);
    ASSERT_TRUE(loaded) << loaded.error().message();
    const std::uint64_t k = newest_change(*loaded);
    // Change `last` finished (flushed) before the kill; `last` + 1 may have got through.
    ASSERT_TRUE(k == last || k == last + 1)
        << "round " << round << ": holds change " << k << ", last finished " << last;
    ASSERT_TRUE(*loaded == store_after(k)) << "round " << round << ": change " << k << " mixed";
    inFlightKept += k == last + 1;
    changes += last + 1 - next;
    next = k + 1;
    ++survived;
  }
  std::printf(
      "crash safety (journal): %d kills survived, %llu changes recorded, %d kills kept the "
      "change in flight\n",
      survived, static_cast<unsigned long long>(changes), inFlightKept);
  EXPECT_EQ(survived, kills);
  EXPECT_GT(changes, 0u);
}

}  // namespace
}  // namespace kelvora::testing
