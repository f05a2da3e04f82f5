#pragma once

// What every command handler works with. The router builds one per call from its
// long-lived parts and the caller's event sink.

#include "lib/app_state.hpp"
#include "lib/clock.hpp"
#include "lib/event_sink.hpp"
#include "platform/opener.hpp"

namespace kelvora {

/// Base addresses of the Steam services (defined with the Steam client).
struct SteamEndpoints;

struct CommandContext {
  /// The shared state; the store only through `state.lock_store()`.
  AppState& state;
  /// The wall clock every command reads (the same object as `*state.clock`).
  const Clock& clock;
  /// Where Steam requests go (the real services, or a loopback server in tests).
  const SteamEndpoints& steam;
  /// Opens folders and web pages on the desktop.
  Opener& opener;
  /// Receives progress events of the running command.
  EventSink& events;
};

}  // namespace kelvora
