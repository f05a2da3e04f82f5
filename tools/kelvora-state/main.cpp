// Runs start-up as the program does and prints the state of the loaded store, without a
// window: for looking at a user's data file from a terminal.

#include <cstdio>
#include <string>

#include "app/startup.hpp"
#include "lib/json_writer.hpp"
#include "store/persistence.hpp"

int main() {
  // A failed start goes to stderr with exit code 1, so stdout carries either the JSON document or
  // nothing.
  auto state = kelvora::start_app_state();
  if (!state) {
    std::fprintf(stderr, "%s: %s\n", std::string(kelvora::kStartupFailure).c_str(),
                 state.error().text.c_str());
    return 1;
  }
  kelvora::AppState& app = **state;
  // `s` refers into the store that this lock guards, so the lock must stay alive until the last
  // field has been written.
  kelvora::StoreLock lock(app);
  const kelvora::PersistedStore& s = lock.store();

  std::size_t points = 0;
  // Adds up the lengths of the lists: two keys with 3 and 4 entries give 7 points, not 2.
  for (const auto& [key, list] : s.history) points += list.size();

  kelvora::JsonWriter w(kelvora::JsonWriter::Layout::Indented);
  w.begin_object();
  w.member("appVersion", app.appVersion);
  w.member("dataPath", app.dataPath.string());
  w.member("dataBytes", kelvora::data_file_size(app.dataPath));
  w.member("steamId", s.settings.steamId);
  // A key counts as present in either form, and one that is still sealed is also reported as
  // unavailable. With an empty apiKey and a filled sealedApiKey both members are true. The key
  // itself is not printed.
  w.member("hasApiKey", !s.settings.apiKey.empty() || !s.settings.sealedApiKey.empty());
  w.member("apiKeyUnavailable", !s.settings.sealedApiKey.empty());
  w.member("theme", s.settings.theme);
  w.member("accent", s.settings.accent);
  w.member("valueThreshold", s.settings.valueThreshold);
  w.member("games", static_cast<std::uint64_t>(s.games.size()));
  w.member("metadata", static_cast<std::uint64_t>(s.metadata.size()));
  w.member("prices", static_cast<std::uint64_t>(s.prices.size()));
  w.member("overrides", static_cast<std::uint64_t>(s.overrides.size()));
  w.member("historyPoints", static_cast<std::uint64_t>(points));
  // A missing profile or sync is written as null, so the document has the same members for every
  // store.
  w.key("profile");
  if (s.profile) {
    w.value(s.profile->personaName);
  } else {
    w.null();
  }
  w.key("lastSync");
  if (s.sync) {
    w.value(s.sync->syncedAt);
  } else {
    w.null();
  }
  w.member("createdAt", s.createdAt);
  w.end_object();
  std::printf("%s\n", w.str().c_str());
  return 0;
}
