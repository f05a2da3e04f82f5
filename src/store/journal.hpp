#pragma once

// The data file's journal: small changes (one enriched game at a time) appended and
// flushed beside the data file instead of rewriting the whole file for each. Loading
// replays it; a full save of the data file folds it in and removes it.
//
// Record framing: "KJ1 <payload bytes> <crc32 of payload, 8 hex digits>\n<payload>\n",
// the payload one compact JSON object. A crash mid-append leaves a partial record; the
// reader skips any stretch that does not check out and goes on with the next header.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.hpp"
#include "store/records.hpp"

namespace kelvora {

inline constexpr std::string_view kJournalFileName = "kelvora-data.journal";

/// One change. Every part is optional; a record changes only what it carries.
struct JournalRecord {
  std::uint32_t appId = 0;  // the game the game parts are about
  std::optional<AppMetadata> metadata;
  std::optional<PriceSnapshot> price;
  /// Set: the game's attempt record becomes this; `clearAttempt`: it is removed.
  std::optional<EnrichAttempt> attempt;
  bool clearAttempt = false;
  /// Set: the run marker becomes the inner value (nullopt clears it).
  std::optional<std::optional<EnrichmentRun>> run;

  bool operator==(const JournalRecord&) const = default;
};

/// What a journal holds: the intact records in order, and how many bytes were skipped as
/// damaged (a torn last record, or garbage).
struct JournalContents {
  std::vector<JournalRecord> records;
  std::uint64_t skippedBytes = 0;
};

/// The journal beside a data file.
std::filesystem::path journal_path_for(const std::filesystem::path& dataPath);

/// The framed bytes of one record.
std::string encode_journal_record(const JournalRecord& record);
/// Reads every intact record of a journal's bytes.
JournalContents decode_journal(std::string_view bytes);

/// Lays one record over the store.
void apply_journal_record(PersistedStore& store, const JournalRecord& record);

/// Lays a journal's records over the data file they were written on top of, in order. The
/// game parts of a record whose game is not in the store's library are left out: such a
/// record is older than the save that removed the game (a sync or a clear whose removal
/// of the journal did not happen), and must not bring the game's store data back.
void replay_journal(PersistedStore& store, const std::vector<JournalRecord>& records);

/// Reads the journal beside `dataPath` (none: empty contents). Error: IO_ERROR when it
/// exists but cannot be read.
Result<JournalContents> read_journal(const std::filesystem::path& dataPath);

/// Appends one record and flushes it to the disk: after this returns the change survives
/// a crash. Errors: IO_ERROR "写入本地数据日志失败: …".
Result<void> append_journal(const std::filesystem::path& dataPath, const JournalRecord& record);

/// Size of the journal in bytes (0 when there is none).
std::uint64_t journal_size(const std::filesystem::path& dataPath);

/// Removes the journal once a full save holds everything it carried.
Result<void> remove_journal(const std::filesystem::path& dataPath);

}  // namespace kelvora
