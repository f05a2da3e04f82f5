// The journal beside the data file: every intact record is read back whatever damage
// surrounds it, loading replays it, and a full save folds it in.

#include "store/journal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "store/persistence.hpp"
#include "support/temp_dir.hpp"

namespace kelvora {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::int64_t kNow = 1'765'432'100;

// The description contains text shaped like the start of a record, much like the made-up one in
// the damage cases below. A reader looking for the next record after damage must not be misled by
// it.
AppMetadata metadata(std::string genre, std::int64_t at) {
  AppMetadata m;
  m.genres = {std::move(genre)};
  m.categories = {"单人"};
  m.shortDescription = "描述 \"KJ1 12 00000000\n\" 也可能出现在文本里";
  m.fetchedAt = at;
  return m;
}

// Metadata and price share one record, so a cut journal yields both or neither.
JournalRecord game_record(std::uint32_t appId, std::string genre) {
  JournalRecord r;
  r.appId = appId;
  r.metadata = metadata(std::move(genre), kNow);
  r.price = PriceSnapshot{12.5, 25, 50, "CNY", kNow};
  return r;
}

// The order matters for replay: the attempt for 30 is set and later cleared, and the run is
// started and later ended, so neither may be left once all the records are applied.
std::vector<JournalRecord> sample_records() {
  JournalRecord attempt;
  attempt.appId = 30;
  attempt.attempt = EnrichAttempt{kNow, "no-price"};
  JournalRecord cleared;
  cleared.appId = 30;
  cleared.clearAttempt = true;
  JournalRecord runStart;
  runStart.run.emplace(EnrichmentRun{kNow});
  JournalRecord runEnd;
  // run is an optional inside an optional. emplace fills the outer one with an empty inner one,
  // meaning that the run ended; assigning std::nullopt would empty the outer one, and the record
  // would say nothing about a run.
  runEnd.run.emplace(std::nullopt);
  return {runStart, game_record(10, "动作"), attempt, game_record(20, "冒险"), cleared, runEnd};
}

std::string encode_all(const std::vector<JournalRecord>& records) {
  std::string bytes;
  for (const auto& r : records) bytes += encode_journal_record(r);
  return bytes;
}

TEST(Journal, EveryKindOfRecordRoundTrips) {
  const auto records = sample_records();
  const JournalContents read = decode_journal(encode_all(records));
  EXPECT_EQ(read.records, records);
  EXPECT_EQ(read.skippedBytes, 0u);
}

// A crash can stop an append after any byte: the records before the cut are all read,
// the partial one never is.
TEST(Journal, ACutAtAnyByteKeepsExactlyTheWholeRecordsBeforeIt) {
  const auto records = sample_records();
  std::vector<std::size_t> ends;
  std::string bytes;
  for (const auto& r : records) {
    bytes += encode_journal_record(r);
    ends.push_back(bytes.size());
  }
  // Runs up to and including bytes.size(), so the empty journal and the complete one are both
  // covered. A record is whole when it ends at or before the cut: with ends at 40 and 300, a cut
  // at 299 gives one record and a cut at 300 gives two.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    const auto whole = static_cast<std::size_t>(
        std::count_if(ends.begin(), ends.end(), [&](std::size_t e) { return e <= cut; }));
    const JournalContents read = decode_journal(std::string_view(bytes).substr(0, cut));
    // Has to stop the test on a mismatch, because std::equal below steps through records for as
    // long as read.records lasts.
    ASSERT_EQ(read.records.size(), whole) << "cut at " << cut;
    EXPECT_TRUE(std::equal(read.records.begin(), read.records.end(), records.begin()))
        << "cut at " << cut;
  }
}

// Each case damages or replaces the second record. The reader must then find its place again and
// return the first record and everything from the third on.
TEST(Journal, DamageInTheMiddleCostsOnlyTheDamagedRecord) {
  const auto records = sample_records();
  struct Case {
    const char* what;
    std::function<std::string(std::string first, std::string second, std::string rest)> build;
  };
  const std::vector<Case> cases = {
      {"torn record followed by more appends",
       [](auto a, auto b, auto rest) { return a + b.substr(0, b.size() / 2) + rest; }},
      {"flipped payload byte",
       [](auto a, auto b, auto rest) {
         // Flips one bit and leaves the size unchanged, so the damage cannot be noticed from the
         // record's length.
         b[b.size() - 5] ^= 0x01;
         return a + b + rest;
       }},
      {"length that runs past the end of the payload",
       [](auto a, auto, auto rest) { return a + "KJ1 99999 0badc0de\n{}\n" + rest; }},
      {"zeros from a file system that extended the file before the crash",
       [](auto a, auto, auto rest) { return a + std::string(512, '\0') + rest; }},
  };
  const std::string first = encode_journal_record(records[0]);
  const std::string second = encode_journal_record(records[1]);
  const std::string rest = encode_all({records.begin() + 2, records.end()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const JournalContents read = decode_journal(c.build(first, second, rest));
    std::vector<JournalRecord> expected = {records[0]};
    expected.insert(expected.end(), records.begin() + 2, records.end());
    EXPECT_EQ(read.records, expected);
    EXPECT_GT(read.skippedBytes, 0u);
  }
}

// Members are built in this order and destroyed in reverse. protector needs the directory in tmp,
// and secrets refers to the object that protector owns, so moving either ahead of what it needs
// would use something not yet built.
struct Env {
  TempDir tmp;
  FixedClock clock{kNow};
  std::shared_ptr<SecretProtector> protector = platform::protector_in(tmp / "config");
  const SecretProtector& secrets = *protector;
  std::filesystem::path data = tmp / "kelvora-data.json";
};

// Holds the games 10, 20 and 30 that the sample records name. Replay restores nothing for a game
// outside the library, so the load tests need these entries.
PersistedStore library_store() {
  PersistedStore s = fresh_store(kNow);
  for (std::uint32_t id : {10u, 20u, 30u}) {
    s.games.push_back(StoredGame{id, "游戏" + std::to_string(id), 60, 0, kNow, kNow});
  }
  return s;
}

// Follows the whole cycle of save, appends, load and save. Records are applied in the order they
// were appended, so later ones win. The second save puts the result in the data file and removes
// the journal; the final load, with no journal left, must still give the same store.
TEST(Journal, LoadReplaysItAndAFullSaveFoldsItIn) {
  Env env;
  PersistedStore saved = library_store();
  ASSERT_TRUE(save_store(env.data, saved, env.clock, env.secrets));
  const std::string before = read_file(env.data);

  for (const auto& r : sample_records()) ASSERT_TRUE(append_journal(env.data, r));
  // Comes after the record that holds metadata and price for 20. The loaded store must have all
  // three, as an attempt does not replace what was fetched before.
  JournalRecord keep;
  keep.appId = 20;
  keep.attempt = EnrichAttempt{kNow, "no-content"};
  ASSERT_TRUE(append_journal(env.data, keep));
  EXPECT_EQ(read_file(env.data), before) << "appends never touch the data file";

  auto loaded = load_store(env.data, env.clock, env.secrets);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->metadata.at("10").genres, std::vector<std::string>{"动作"});
  EXPECT_EQ(loaded->metadata.at("20").genres, std::vector<std::string>{"冒险"});
  EXPECT_EQ(loaded->prices.at("20").finalPrice, 12.5);
  EXPECT_FALSE(loaded->enrichAttempts.contains("30")) << "set, then cleared";
  EXPECT_EQ(loaded->enrichAttempts.at("20").outcome, "no-content");
  EXPECT_FALSE(loaded->enrichmentRun) << "started, then ended";

  ASSERT_TRUE(save_store(env.data, *loaded, env.clock, env.secrets));
  EXPECT_FALSE(std::filesystem::exists(journal_path_for(env.data)));
  auto again = load_store(env.data, env.clock, env.secrets);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *loaded);
}

TEST(Journal, TornTailAtLoadIsIgnoredAndOlderFilesLoadAsBefore) {
  Env env;
  PersistedStore saved = library_store();
  ASSERT_TRUE(save_store(env.data, saved, env.clock, env.secrets));
  const std::string text = read_file(env.data);
  EXPECT_EQ(text.find("enrichAttempts"), std::string::npos) << "written only when present";
  EXPECT_EQ(text.find("enrichmentRun"), std::string::npos);

  const std::string good = encode_journal_record(game_record(10, "动作"));
  const std::string torn = encode_journal_record(game_record(20, "冒险"));
  // Cuts three bytes off the second record, as a crash during an append could. Loading still
  // succeeds: game 10 gets its data and game 20 has none.
  write_file(journal_path_for(env.data), good + torn.substr(0, torn.size() - 3));
  auto loaded = load_store(env.data, env.clock, env.secrets);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->metadata.contains("10"));
  EXPECT_FALSE(loaded->metadata.contains("20"));
}

// A journal left behind by a save that could not remove it (or a crash between the two)
// is older than that save. When the save took games out of the library — a sync, or
// clearing the Steam data — replaying it must not bring their store data back.
TEST(Journal, AStaleJournalBringsNothingBackForGamesThatLeft) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> libraryAfter;
  };
  for (const Case& c :
       std::vector<Case>{{"steam data cleared", {}}, {"20 left in a sync", {10, 30}}}) {
    SCOPED_TRACE(c.what);
    Env env;
    PersistedStore s = library_store();
    ASSERT_TRUE(save_store(env.data, s, env.clock, env.secrets));
    JournalRecord left = game_record(20, "冒险");
    left.attempt = EnrichAttempt{kNow, "no-price"};
    // Applies each record in memory as well as on disk, so s holds what the journal describes
    // before the games are taken out.
    for (const auto& r : {game_record(10, "动作"), left}) {
      apply_journal_record(s, r);
      ASSERT_TRUE(append_journal(env.data, r));
    }
    // Read now, because the full save below removes the journal and these bytes are needed to put
    // it back.
    const std::string journal = read_file(journal_path_for(env.data));

    s.games.erase(std::remove_if(s.games.begin(), s.games.end(),
                                 [&](const StoredGame& g) {
                                   return std::find(c.libraryAfter.begin(), c.libraryAfter.end(),
                                                    g.appId) == c.libraryAfter.end();
                                 }),
                  s.games.end());
    std::erase_if(s.metadata,
                  [&](const auto& kv) { return kv.first == "20" || c.libraryAfter.empty(); });
    std::erase_if(s.prices,
                  [&](const auto& kv) { return kv.first == "20" || c.libraryAfter.empty(); });
    ASSERT_TRUE(save_store(env.data, s, env.clock, env.secrets));
    write_file(journal_path_for(env.data), journal);  // as if the save had not removed it

    auto loaded = load_store(env.data, env.clock, env.secrets);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_FALSE(loaded->metadata.contains("20"));
    EXPECT_FALSE(loaded->prices.contains("20"));
    EXPECT_FALSE(loaded->enrichAttempts.contains("20"));
    // A game still in the library gets the same values again, as before.
    EXPECT_EQ(loaded->metadata.contains("10"), !c.libraryAfter.empty());
    EXPECT_EQ(*loaded, s);
  }
}

// Saving prunes attempts but keeps the run. Game 20 is in the library, so its zero time alone
// accounts for its removal, and of the three attempts only the one for 10 remains.
TEST(Journal, AttemptsOfGamesThatLeftTheLibraryAreDroppedAtSave) {
  Env env;
  PersistedStore s = library_store();
  s.enrichAttempts["10"] = EnrichAttempt{kNow, "not-available"};
  s.enrichAttempts["99"] = EnrichAttempt{kNow, "not-available"};  // not in the library
  s.enrichAttempts["20"] = EnrichAttempt{0, "no-price"};          // no time: meaningless
  s.enrichmentRun = EnrichmentRun{kNow};
  ASSERT_TRUE(save_store(env.data, s, env.clock, env.secrets));
  auto loaded = load_store(env.data, env.clock, env.secrets);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->enrichAttempts.size(), 1u);
  EXPECT_EQ(loaded->enrichAttempts.at("10").outcome, "not-available");
  ASSERT_TRUE(loaded->enrichmentRun);
  EXPECT_EQ(loaded->enrichmentRun->startedAt, kNow);
}

}  // namespace
}  // namespace kelvora
