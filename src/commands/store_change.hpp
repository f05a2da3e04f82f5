#pragma once

// The shape every store-changing command shares: take the store lock, change the
// in-memory store, save, build the view from what was saved, release.

#include <type_traits>
#include <utility>

#include "commands/bootstrap.hpp"
#include "commands/context.hpp"
#include "lib/app_error.hpp"
#include "store/persistence.hpp"

namespace kelvora {

/// Runs `change(PersistedStore&)` under the store lock. `change` returns void, or
/// Result<void> to refuse (the store must then be left as it was). A failed save returns
/// its IO_ERROR and keeps the change in memory; the next successful save writes it.
template <class Change>
Result<BootstrapPayload> change_store(CommandContext& ctx, Change&& change) {
  auto lock = ctx.state.lock_store();
  PersistedStore& store = lock.store();
  if constexpr (std::is_void_v<std::invoke_result_t<Change&, PersistedStore&>>) {
    change(store);
  } else {
    if (auto ok = change(store); !ok) return std::unexpected(std::move(ok.error()));
  }
  if (auto saved = save_store(ctx.state.dataPath, store, ctx.clock, *ctx.state.secrets); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return build_state_bootstrap(ctx.state, store);
}

}  // namespace kelvora
