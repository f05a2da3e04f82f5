#pragma once

#include <string>
#include <string_view>

namespace kelvora {

/// Receives events a command emits while it runs (the window forwards them to the page,
/// the command runner prints them). Implementations must be callable from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  /// `payloadJson` is a complete JSON value.
  virtual void emit(std::string_view event, std::string payloadJson) = 0;
};

/// Drops every event; for callers that have nobody listening.
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

}  // namespace kelvora
