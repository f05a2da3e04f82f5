#pragma once

// save_settings: credentials, appearance, cost target, proxy and automatic enrichment.

#include <optional>
#include <string>

#include "commands/bootstrap.hpp"
#include "commands/context.hpp"
#include "lib/app_error.hpp"
#include "lib/json_reader.hpp"
#include "store/records.hpp"

namespace kelvora {

/// The "input" of save_settings, as the page sends it.
struct SettingsInput {
  std::string steamId;
  /// Null, missing or blank keeps the stored key.
  std::optional<std::string> apiKey;
  bool clearApiKey = false;
  std::string theme;
  std::string accent = "violet";
  double valueThreshold = 0.0;
  std::string proxyUrl;
  bool autoEnrich = true;
};

/// Required: steamId, theme, valueThreshold, proxyUrl, autoEnrich.
void read_json(json::ValueReader& v, SettingsInput& out);

/// A checked settings change, ready to be applied under the store lock.
struct SettingsChange {
  enum class Key { Keep, Clear, Replace };
  std::string steamId;
  Key key = Key::Keep;
  std::string newKey;  // for Key::Replace
  std::string theme;
  std::string accent;
  double valueThreshold = 2.0;
  std::string proxyUrl;
  bool autoEnrich = true;
};

/// The checks that need no store, in order: Steam64ID (when not empty), proxy address
/// (when not blank), finite threshold, API key (when one is given and not cleared).
/// Unknown themes and accents fall back to "system" and "violet" without an error.
Result<SettingsChange> check_settings_input(const SettingsInput& input);

/// value × 100 rounded half away from zero (on the binary product), clamped to 10…499,
/// ÷ 100: 2.345 → 2.35, 1.005 → 1.0, 7 → 4.99, 0.05 → 0.1.
double round_threshold(double value);

void apply_settings(PersistedSettings& settings, const SettingsChange& change);

/// The command: checks, then under the store lock applies, saves and builds the view.
Result<BootstrapPayload> save_settings(CommandContext& ctx, const SettingsInput& input);

}  // namespace kelvora
