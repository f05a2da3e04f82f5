#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "lib/app_error.hpp"
#include "lib/clock.hpp"
#include "platform/secret.hpp"
#include "store/records.hpp"

namespace kelvora {

inline constexpr std::string_view kDataFileName = "kelvora-data.json";

/// Loads the data file: absent -> fresh store; unreadable or not UTF-8 -> IO_ERROR
/// "读取本地数据失败: …"; not a valid store document -> the file is renamed to
/// "kelvora-data.corrupt-<UTC %Y%m%d-%H%M%S>.json" and a fresh store is returned.
/// A valid document gets the journal beside it replayed (see store/journal.hpp), its API
/// key unprotected, and is normalised. A damaged data file leaves any journal unread.
Result<PersistedStore> load_store(const std::filesystem::path& dataPath, const Clock& clock,
                                  const SecretProtector& secrets);

/// Normalises `store` in place, then replaces the data file whole: temporary file
/// (data path + ".tmp"), full write, flush to device, rename over the data file, flush the
/// directory; then removes the journal, now folded in. Call with the store lock held. On
/// failure the old data file and the journal are intact.
Result<void> save_store(const std::filesystem::path& dataPath, PersistedStore& store,
                        const Clock& clock, const SecretProtector& secrets);

/// Theme and accent as the settings in a data file say, normalised.
struct SavedAppearance {
  std::string theme;
  std::string accent;
  bool operator==(const SavedAppearance&) const = default;
};

/// The appearance from the first bytes of a data file alone (the writer puts "version" and
/// then "settings" first), so a window can be drawn in it long before a big file is loaded.
/// Nullopt when `head` does not hold a complete, readable settings object at that place.
std::optional<SavedAppearance> peek_appearance(std::string_view head);

/// peek_appearance on the first 64 KiB of the data file. A missing file gives the defaults
/// (a first start); an unreadable one gives nullopt.
std::optional<SavedAppearance> peek_saved_appearance(const std::filesystem::path& dataPath);

/// Size of the data file in bytes; 0 when it cannot be queried (e.g. not saved yet).
std::uint64_t data_file_size(const std::filesystem::path& dataPath);

/// "kelvora-data.json" -> "kelvora-data.json.tmp".
std::filesystem::path temp_path_for(const std::filesystem::path& dataPath);

/// "kelvora-data.corrupt-20240131-235959.json" for a Unix time.
std::string corrupt_file_name(std::int64_t unixTime);

}  // namespace kelvora
