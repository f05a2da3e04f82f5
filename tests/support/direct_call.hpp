#pragma once

// Runs a command handler directly, without the router's argument decoding: the context a
// handler needs, built around an application state, with the given Steam options.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "commands/context.hpp"
#include "lib/event_sink.hpp"
#include "platform/opener.hpp"
#include "steam/steam_client.hpp"

namespace kelvora::testing {

/// Refuses to open anything: handlers called this way have no desktop.
class NoOpener final : public Opener {
 public:
  std::expected<void, std::string> open_folder(const std::filesystem::path&) override {
    return std::unexpected(std::string("no desktop in this test"));
  }
  std::expected<void, std::string> open_url(std::string_view) override {
    return std::unexpected(std::string("no desktop in this test"));
  }
};

/// `DirectCall call(state, options); sync_library(call.ctx);`
struct DirectCall {
  DirectCall(AppState& state, SteamClientOptions options = {}, EventSink* events = nullptr)
      : steam(std::move(options)),
        ctx{state, *state.clock, steam, opener, events ? *events : nullSink} {}
  DirectCall(const DirectCall&) = delete;
  DirectCall& operator=(const DirectCall&) = delete;

  SteamClientOptions steam;
  NoOpener opener;
  NullEventSink nullSink;
  CommandContext ctx;
};

}  // namespace kelvora::testing
