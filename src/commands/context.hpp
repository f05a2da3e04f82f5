#pragma once

// What every command handler works with. The router builds one per call from its
// long-lived parts and the caller's event sink.

#include "app/app_state.hpp"
#include "lib/clock.hpp"
#include "lib/event_sink.hpp"
#include "platform/opener.hpp"
#include "steam/steam_client.hpp"

namespace kelvora {

struct CommandContext {
  /// The shared state; the store only through `state.lock_store()`.
  AppState& state;
  /// The wall clock every command reads (the same object as `*state.clock`).
  const Clock& clock;
  /// How Steam clients are built: base addresses (the real services, or a loopback
  /// server in tests and tools), back-off timer, time-outs.
  const SteamClientOptions& steam;
  /// Opens folders and web pages on the desktop.
  Opener& opener;
  /// Receives progress events of the running command.
  EventSink& events;
};

}  // namespace kelvora
