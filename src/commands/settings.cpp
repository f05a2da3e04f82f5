/*
 * Turns the settings form into a stored change in three steps: decode the JSON, check and
 * normalise it without the store, then apply it under the store lock. A SettingsChange carries the
 * outcome between the last two, so refused input returns its error before the lock is taken or any
 * setting is touched.
 */
#include "commands/settings.hpp"

#include <algorithm>
#include <cmath>

#include "commands/store_change.hpp"
#include "steam/proxy.hpp"
#include "steam/web_api.hpp"
#include "store/normalize.hpp"

namespace kelvora {

namespace {

bool is_theme(std::string_view t) {
  return t == "system" || t == "light" || t == "dark";
}

bool is_accent(std::string_view a) {
  return a == "violet" || a == "brass" || a == "forest" || a == "wine" || a == "ink";
}

}  // namespace

void read_json(json::ValueReader& v, SettingsInput& out) {
  v.object([&](json::ObjectReader& o) {
    o.required("steamId", out.steamId);
    o.optional("apiKey", out.apiKey);
    o.optional("clearApiKey", out.clearApiKey, false);
    o.required("theme", out.theme);
    o.optional("accent", out.accent, "violet");
    o.required("valueThreshold", out.valueThreshold);
    o.required("proxyUrl", out.proxyUrl);
    o.required("autoEnrich", out.autoEnrich);
  });
}

// Expects a finite value, which check_settings_input ensures first. 3.14159 becomes 314 cents,
// then 3.14; a negative value ends at the lower bound, 0.1.
double round_threshold(double value) {
  double cents = std::round(value * 100.0);  // half away from zero
  return std::clamp(cents, 10.0, 499.0) / 100.0;
}

Result<SettingsChange> check_settings_input(const SettingsInput& input) {
  SettingsChange change;

  change.steamId = std::string(trim_unicode(input.steamId));
  if (!change.steamId.empty()) {
    if (auto ok = check_steam_id(change.steamId); !ok) return std::unexpected(ok.error());
  }

  change.theme = is_theme(input.theme) ? input.theme : "system";
  change.accent = is_accent(input.accent) ? input.accent : "violet";

  change.proxyUrl = std::string(trim_unicode(input.proxyUrl));
  if (!change.proxyUrl.empty()) {
    if (auto ok = check_proxy_setting(change.proxyUrl); !ok) return std::unexpected(ok.error());
  }

  if (!std::isfinite(input.valueThreshold)) {
    return std::unexpected(AppError::invalid_settings("性价比阈值必须是有效数字。"));
  }
  change.valueThreshold = round_threshold(input.valueThreshold);

  // Clearing wins over a typed key, which is then not even checked. With neither a clear request
  // nor a non-blank key, change.key keeps its default, Keep.
  if (input.clearApiKey) {
    change.key = SettingsChange::Key::Clear;
  } else if (input.apiKey) {
    std::string key(trim_unicode(*input.apiKey));
    if (!key.empty()) {
      if (auto ok = check_api_key(key); !ok) return std::unexpected(ok.error());
      change.key = SettingsChange::Key::Replace;
      change.newKey = std::move(key);
    }
  }

  change.autoEnrich = input.autoEnrich;
  return change;
}

void apply_settings(PersistedSettings& settings, const SettingsChange& change) {
  settings.steamId = change.steamId;
  switch (change.key) {
    case SettingsChange::Key::Clear:
      // Both forms must go: sync_library and test_connection fall back to the sealed key when the
      // plain one is empty, so a leftover would still be used.
      settings.apiKey.clear();
      settings.sealedApiKey.clear();
      break;
    case SettingsChange::Key::Replace:
      settings.apiKey = change.newKey;
      settings.sealedApiKey.clear();  // the unreadable old key gives way to the new one
      break;
    case SettingsChange::Key::Keep:
      break;
  }
  settings.theme = change.theme;
  settings.accent = change.accent;
  settings.valueThreshold = change.valueThreshold;
  settings.proxyUrl = change.proxyUrl;
  settings.autoEnrich = change.autoEnrich;
}

Result<BootstrapPayload> save_settings(CommandContext& ctx, const SettingsInput& input) {
  auto change = check_settings_input(input);
  if (!change) return std::unexpected(change.error());
  // The lambda returns void, so change_store goes straight on to saving. Dereferencing change is
  // valid because the error case has returned above.
  return change_store(ctx, [&](PersistedStore& store) { apply_settings(store.settings, *change); });
}

}  // namespace kelvora
