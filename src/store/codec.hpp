#pragma once

// JSON form of the store records, read through the typed reader and written with our
// writer in the data file's key order.

#include <expected>
#include <string>
#include <string_view>

#include "lib/json_reader.hpp"
#include "lib/json_writer.hpp"
#include "store/records.hpp"

namespace kelvora {

void read_json(json::ValueReader& v, PersistedSettings& out);
void read_json(json::ValueReader& v, StoredGame& out);
void read_json(json::ValueReader& v, AppMetadata& out);
void read_json(json::ValueReader& v, GameOverride& out);
void read_json(json::ValueReader& v, PriceSnapshot& out);
void read_json(json::ValueReader& v, HistoryPoint& out);
void read_json(json::ValueReader& v, RankingFilter& out);
void read_json(json::ValueReader& v, PlayerProfile& out);
void read_json(json::ValueReader& v, SyncMeta& out);
void read_json(json::ValueReader& v, EnrichAttempt& out);
void read_json(json::ValueReader& v, EnrichmentRun& out);
/// "apiKey" is read as stored (still in protected form).
void read_json(json::ValueReader& v, PersistedStore& out);

/// Settings are written with `apiKeyText` in place of the in-memory key.
void write_json(JsonWriter& w, const PersistedSettings& s, std::string_view apiKeyText);
void write_json(JsonWriter& w, const StoredGame& g);
void write_json(JsonWriter& w, const AppMetadata& m);
void write_json(JsonWriter& w, const GameOverride& o);
void write_json(JsonWriter& w, const PriceSnapshot& p);
void write_json(JsonWriter& w, const HistoryPoint& h);
void write_json(JsonWriter& w, const RankingFilter& f);
void write_json(JsonWriter& w, const PlayerProfile& p);
void write_json(JsonWriter& w, const SyncMeta& s);
void write_json(JsonWriter& w, const EnrichAttempt& a);
void write_json(JsonWriter& w, const EnrichmentRun& r);
void write_json(JsonWriter& w, const PersistedStore& s, std::string_view apiKeyText);

/// Parses a data file document. Pass a string with kPadding spare capacity to avoid a copy.
std::expected<PersistedStore, json::ReadError> decode_store(const std::string& text);

/// Same, for a caller-owned buffer of `capacity` bytes (parsed in place when
/// capacity >= len + json::kPadding).
std::expected<PersistedStore, json::ReadError> decode_store(const char* data, std::size_t len,
                                                            std::size_t capacity);

/// The data file text (indented layout) with `apiKeyText` as the "apiKey" value.
std::string encode_store(const PersistedStore& store, std::string_view apiKeyText);

}  // namespace kelvora
