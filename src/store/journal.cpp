/*
 * Turns single store changes into framed, checksummed text records and back, and lays them over a
 * PersistedStore. append_journal encodes one record and appends it durably; read_journal loads the
 * bytes and has decode_journal pick out the records that check out. replay_journal then applies
 * them in file order, so for the same part of the same game the last record wins. remove_journal
 * may run only after a full save, since until then the journal is where these changes are kept.
 */
#include "store/journal.hpp"

#include <cstdio>
#include <system_error>
#include <unordered_set>

#include "lib/crc32.hpp"
#include "lib/json_reader.hpp"
#include "lib/json_writer.hpp"
#include "platform/file_io.hpp"
#include "store/codec.hpp"

namespace kelvora {

namespace {

// The trailing space belongs to the mark. The same four characters inside an intact payload do no
// harm, because decoding jumps over the payload as a whole.
constexpr std::string_view kMagic = "KJ1 ";
// No single record comes near this; a larger length is damage.
constexpr std::uint64_t kMaxPayload = 16u << 20;

// A missing key means "leave as it is", while a null means "clear it", so absent parts must not be
// written as null.
std::string payload_of(const JournalRecord& r) {
  JsonWriter w;
  w.begin_object();
  if (r.appId != 0) w.member("appId", r.appId);
  if (r.metadata) {
    w.key("metadata");
    write_json(w, *r.metadata);
  }
  if (r.price) {
    w.key("price");
    write_json(w, *r.price);
  }
  if (r.attempt) {
    w.key("attempt");
    // A new attempt wins over clearAttempt when both are set, the same choice apply_journal_record
    // makes.
    write_json(w, *r.attempt);
  } else if (r.clearAttempt) {
    w.key("attempt");
    w.null();
  }
  if (r.run) {
    w.key("run");
    // The outer optional says whether the record touches the run marker at all, the inner one
    // whether a marker remains.
    if (*r.run) {
      write_json(w, **r.run);
    } else {
      w.null();
    }
  }
  w.end_object();
  return w.take();
}

std::optional<JournalRecord> parse_payload(std::string_view payload) {
  JournalRecord r;
  auto read = json::read_document(std::string(payload), [&](json::ValueReader& v) {
    v.object([&](json::ObjectReader& o) {
      o.optional("appId", r.appId);
      o.optional("metadata", r.metadata);
      o.optional("price", r.price);
      // Read by hand because a null here is an instruction to clear, which must stay distinct from
      // a missing field.
      o.field("attempt", false, [&](json::ValueReader& a) {
        if (a.is_null()) {
          r.clearAttempt = true;
        } else {
          read_json(a, r.attempt.emplace());
        }
      });
      o.field("run", false, [&](json::ValueReader& run) {
        if (run.is_null()) {
          // Fills the outer optional with an empty inner one. Assigning nullopt to r.run would
          // empty the outer one and lose the clear.
          r.run.emplace(std::nullopt);
        } else {
          EnrichmentRun mark;
          read_json(run, mark);
          r.run.emplace(mark);
        }
      });
    });
  });
  if (!read) return std::nullopt;
  return r;
}

// Parses "<digits> <8 hex>\n" at `p`; the position after the newline, or npos.
std::size_t parse_header(std::string_view bytes, std::size_t p, std::uint64_t& length,
                         std::uint32_t& crc) {
  length = 0;
  std::size_t digits = 0;
  // Ten digits at most keep the length far from overflowing 64 bits. An eleventh digit is left
  // standing where the space must be, so the header is refused.
  while (p < bytes.size() && bytes[p] >= '0' && bytes[p] <= '9' && digits < 10) {
    length = length * 10 + static_cast<std::uint64_t>(bytes[p] - '0');
    ++p;
    ++digits;
  }
  if (digits == 0 || p >= bytes.size() || bytes[p] != ' ') return std::string_view::npos;
  ++p;
  crc = 0;
  // Exactly eight lowercase digits, as %08x writes them; each shifts the value by four bits, so
  // "0000001f" gives 31.
  for (int i = 0; i < 8; ++i, ++p) {
    if (p >= bytes.size()) return std::string_view::npos;
    const char c = bytes[p];
    std::uint32_t nibble = 0;
    if (c >= '0' && c <= '9') {
      nibble = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      nibble = static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      return std::string_view::npos;
    }
    crc = (crc << 4) | nibble;
  }
  if (p >= bytes.size() || bytes[p] != '\n') return std::string_view::npos;
  return p + 1;
}

}  // namespace

std::filesystem::path journal_path_for(const std::filesystem::path& dataPath) {
  return dataPath.parent_path() / kJournalFileName;
}

std::string encode_journal_record(const JournalRecord& record) {
  const std::string payload = payload_of(record);
  char header[40];
  // The length counts the payload's bytes without its closing newline. The longest header is 30
  // characters plus the terminator, so 40 is enough.
  std::snprintf(header, sizeof header, "%zu %08x\n", payload.size(),
                static_cast<unsigned>(crc32(payload)));
  std::string out;
  out.reserve(kMagic.size() + 24 + payload.size());
  out += kMagic;
  out += header;
  out += payload;
  out += '\n';
  return out;
}

JournalContents decode_journal(std::string_view bytes) {
  JournalContents out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t at = bytes.find(kMagic, pos);
    if (at == std::string_view::npos) {
      out.skippedBytes += bytes.size() - pos;
      break;
    }
    std::uint64_t length = 0;
    std::uint32_t crc = 0;
    const std::size_t body = parse_header(bytes, at + kMagic.size(), length, crc);
    std::optional<JournalRecord> record;
    // The order matters: a header must have parsed and the length be plausible before bytes[body +
    // length] is read. A record torn off by a crash usually stops here, as fewer bytes follow than
    // it announces.
    if (body != std::string_view::npos && length <= kMaxPayload &&
        length + 1 <= bytes.size() - body && bytes[body + length] == '\n') {
      const std::string_view payload = bytes.substr(body, length);
      // The checksum is compared first, so damaged bytes are not handed to the JSON reader.
      if (crc32(payload) == crc) record = parse_payload(payload);
    }
    if (!record) {
      // Not a record after all: look for the next header after this one.
      out.skippedBytes += at + 1 - pos;
      // Moves on by one byte and not by the announced length, which may be wrong. If a record at
      // 100 is torn at 150 and a new one starts there, the search from 101 still finds it.
      pos = at + 1;
      continue;
    }
    out.skippedBytes += at - pos;
    out.records.push_back(std::move(*record));
    pos = body + length + 1;
  }
  return out;
}

// Each part present replaces the stored value as a whole, without merging. AppID 0 stands for no
// game, so only the run marker of such a record can take effect.
void apply_journal_record(PersistedStore& store, const JournalRecord& r) {
  if (r.appId != 0) {
    const std::string key = app_key(r.appId);
    if (r.metadata) store.metadata[key] = *r.metadata;
    if (r.price) store.prices[key] = *r.price;
    if (r.attempt) {
      store.enrichAttempts[key] = *r.attempt;
    } else if (r.clearAttempt) {
      store.enrichAttempts.erase(key);
    }
  }
  if (r.run) store.enrichmentRun = *r.run;
}

void replay_journal(PersistedStore& store, const std::vector<JournalRecord>& records) {
  std::unordered_set<std::uint32_t> library;
  library.reserve(store.games.size());
  for (const StoredGame& g : store.games) library.insert(g.appId);
  for (const JournalRecord& r : records) {
    if (r.appId == 0 || library.contains(r.appId)) {
      apply_journal_record(store, r);
    } else if (r.run) {
      // The run marker belongs to no single game, so it is kept even when the record's game has
      // left the library.
      JournalRecord runOnly;
      runOnly.run = r.run;
      apply_journal_record(store, runOnly);
    }
  }
}

Result<JournalContents> read_journal(const std::filesystem::path& dataPath) {
  const std::filesystem::path path = journal_path_for(dataPath);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return JournalContents{};
  auto bytes = platform::FileBytes::read(path);
  if (!bytes) return std::unexpected(AppError::io_step("读取本地数据日志失败", bytes.error().text));
  return decode_journal(bytes->view());
}

Result<void> append_journal(const std::filesystem::path& dataPath, const JournalRecord& record) {
  auto appended =
      platform::append_durably(journal_path_for(dataPath), encode_journal_record(record));
  if (!appended) {
    return std::unexpected(AppError::io_step("写入本地数据日志失败", appended.error().text));
  }
  return {};
}

std::uint64_t journal_size(const std::filesystem::path& dataPath) {
  return platform::file_size(journal_path_for(dataPath));
}

Result<void> remove_journal(const std::filesystem::path& dataPath) {
  const std::filesystem::path path = journal_path_for(dataPath);
  std::error_code ec;
  // remove returns false both for a missing file and for a failure; only ec tells them apart. A
  // missing journal counts as success.
  if (!std::filesystem::remove(path, ec)) {
    if (ec) return std::unexpected(AppError::io_step("删除本地数据日志失败", ec.message()));
    return {};
  }
  // Make the removal durable, or a power cut could bring back changes already folded in.
  if (auto flushed = platform::flush_directory(path.parent_path()); !flushed) {
    return std::unexpected(AppError::io_step("同步数据目录失败", flushed.error().text));
  }
  return {};
}

}  // namespace kelvora
