#include "store/persistence.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include "lib/json_reader.hpp"
#include "platform/file_io.hpp"
#include "store/codec.hpp"
#include "store/journal.hpp"
#include "store/normalize.hpp"

namespace kelvora {

namespace {

using platform::FileError;

constexpr std::string_view kReadStep = "读取本地数据失败";

// Reads the whole file followed by the parser's padding. Whether it is UTF-8 the parser
// tells, in the same pass that finds its structure.
Result<platform::FileBytes> read_whole(const std::filesystem::path& path) {
  auto bytes = platform::FileBytes::read(path, json::kPadding);
  if (!bytes) return std::unexpected(AppError::io_step(kReadStep, bytes.error().text));
  return std::move(*bytes);
}

// The user-facing name of a failed step of a save.
std::string_view save_step_text(FileError::Step step) {
  switch (step) {
    case FileError::Step::Create:
      return "创建临时数据文件失败";
    case FileError::Step::Flush:
      return "同步临时数据文件失败";
    case FileError::Step::Replace:
      return "替换本地数据文件失败";
    case FileError::Step::FlushDirectory:
      return "同步数据目录失败";
    case FileError::Step::Open:
    case FileError::Step::Read:
    case FileError::Step::Write:
    case FileError::Step::Close:
      break;
  }
  return "写入临时数据文件失败";
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& dataPath) {
  std::filesystem::path tmp = dataPath;
  tmp.replace_extension(dataPath.extension().string() + ".tmp");
  return tmp;
}

std::string corrupt_file_name(std::int64_t unixTime) {
  using namespace std::chrono;
  const sys_seconds t{seconds{unixTime}};
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return std::string("kelvora-data.corrupt-") + stamp + ".json";
}

namespace {

std::size_t skip_space(std::string_view t, std::size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\t')) ++i;
  return i;
}

// Index just past the JSON string starting at `i` (a quote), or npos when it runs off.
std::size_t string_end(std::string_view t, std::size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Index just past the JSON value starting at `i`, or npos when it runs off the text.
std::size_t value_end(std::string_view t, std::size_t i) {
  int depth = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"') {
      i = string_end(t, i);
      if (i == std::string_view::npos) return i;
      if (depth == 0) return i;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth < 0) return std::string_view::npos;
      if (depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\n' || c == '\r' || c == '\t')) {
      return i;  // the end of a number, true, false or null
    }
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<SavedAppearance> peek_appearance(std::string_view head) {
  std::size_t i = skip_space(head, 0);
  if (i >= head.size() || head[i] != '{') return std::nullopt;
  // At most a few members before the settings; a file written otherwise waits for the load.
  for (int member = 0; member < 4; ++member) {
    i = skip_space(head, i + 1);
    if (i >= head.size() || head[i] != '"') return std::nullopt;
    const std::size_t keyEnd = string_end(head, i);
    if (keyEnd == std::string_view::npos) return std::nullopt;
    const std::string_view key = head.substr(i + 1, keyEnd - i - 2);
    i = skip_space(head, keyEnd);
    if (i >= head.size() || head[i] != ':') return std::nullopt;
    i = skip_space(head, i + 1);
    const std::size_t end = value_end(head, i);
    if (end == std::string_view::npos) return std::nullopt;
    if (key == "settings") {
      PersistedSettings settings;
      const std::string text(head.substr(i, end - i));
      auto read = json::read_document(text, [&](json::ValueReader& v) { read_json(v, settings); });
      if (!read) return std::nullopt;
      normalize_appearance(settings.theme, settings.accent);
      return SavedAppearance{std::move(settings.theme), std::move(settings.accent)};
    }
    i = skip_space(head, end);
    if (i >= head.size() || head[i] != ',') return std::nullopt;
  }
  return std::nullopt;
}

std::optional<SavedAppearance> peek_saved_appearance(const std::filesystem::path& dataPath) {
  std::error_code missing;
  if (!std::filesystem::exists(dataPath, missing) && !missing) {
    PersistedSettings defaults;
    return SavedAppearance{defaults.theme, defaults.accent};
  }
  // Mapped, so only the pages read here come from the disk.
  auto bytes = platform::FileBytes::read(dataPath);
  if (!bytes) return std::nullopt;
  constexpr std::size_t kHead = 64 * 1024;
  return peek_appearance(std::string_view(bytes->data(), std::min(bytes->size(), kHead)));
}

std::uint64_t data_file_size(const std::filesystem::path& dataPath) {
  return platform::file_size(dataPath);
}

Result<PersistedStore> load_store(const std::filesystem::path& dataPath, const Clock& clock,
                                  const SecretProtector& secrets) {
  std::error_code missing;
  if (!std::filesystem::exists(dataPath, missing)) return fresh_store(clock.now_unix());

  auto text = read_whole(dataPath);
  if (!text) return std::unexpected(std::move(text.error()));

  auto decoded = decode_store(text->data(), text->size(), text->capacity());
  // Bytes that are not UTF-8 are a fault of reading, not a damaged store: start-up stops
  // and the file stays where it is.
  if (!decoded && decoded.error().invalidUtf8) {
    return std::unexpected(AppError::io_step(kReadStep, "stream did not contain valid UTF-8"));
  }
  if (!decoded) {
    // A damaged file is kept for the user under a dated name; start afresh.
    const std::filesystem::path aside =
        dataPath.parent_path() / corrupt_file_name(clock.now_unix());
    std::error_code ignored;
    std::filesystem::rename(dataPath, aside, ignored);
    return fresh_store(clock.now_unix());
  }
  PersistedStore store = std::move(*decoded);
  // Changes made since the last full save.
  auto journal = read_journal(dataPath);
  if (!journal) return std::unexpected(std::move(journal.error()));
  replay_journal(store, journal->records);
  if (!store.settings.apiKey.empty()) {
    if (auto plain = secrets.unprotect(store.settings.apiKey)) {
      store.settings.apiKey = *plain;
    } else if (secrets.is_protected(store.settings.apiKey)) {
      // Its key is out of reach (a locked or absent keyring): keep the text as it is, so
      // the key is neither lost nor taken for a plain one.
      store.settings.sealedApiKey = std::exchange(store.settings.apiKey, {});
    }
  }
  normalize_store(store, clock.now_unix());
  return store;
}

Result<void> save_store(const std::filesystem::path& dataPath, PersistedStore& store,
                        const Clock& clock, const SecretProtector& secrets) {
  normalize_store(store, clock.now_unix());

  const std::filesystem::path dir = dataPath.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(AppError::io_step("创建数据目录失败", ec.message()));
  }

  std::string keyText;
  if (!store.settings.apiKey.empty()) {
    auto protectedKey = secrets.protect(store.settings.apiKey);
    if (!protectedKey) {
      return std::unexpected(AppError::io_step("序列化本地数据失败", protectedKey.error()));
    }
    keyText = std::move(*protectedKey);
  } else {
    keyText = store.settings.sealedApiKey;
  }
  const std::string text = encode_store(store, keyText);

  auto replaced = platform::replace_file_durably(dataPath, temp_path_for(dataPath), text);
  if (!replaced) {
    return std::unexpected(
        AppError::io_step(save_step_text(replaced.error().step), replaced.error().text));
  }
  // The file now holds everything the journal carried. Should the removal fail, replaying
  // the journal later sets the same values again, so the save still stands.
  (void)remove_journal(dataPath);
  return {};
}

}  // namespace kelvora
