#pragma once

// The one way the program talks to Steam: an HTTP transport (steam/http_transport.hpp) per
// command run, paced by the process-wide request pacers, with retries and failure mapping.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_error.hpp"
#include "lib/clock.hpp"
#include "steam/http_transport.hpp"
#include "steam/request_pacer.hpp"

namespace kelvora {

/// Which Steam service a request is for; decides the pacer, 401/403 handling and the
/// error code of a final bad status.
enum class ServiceKind { WebApi, Storefront };

/// Base addresses (scheme + authority, no trailing slash) of the two services. Tests
/// and tools point them at a loopback server.
struct SteamEndpoints {
  std::string webApiBase = "https://api.steampowered.com";
  std::string storefrontBase = "https://store.steampowered.com";
};

/// Back-off sleeps and the wall-clock reading used for their jitter. Tests inject a fake
/// to check the full retry schedule without waiting for it; pacer waits stay real.
class RetryTimer {
 public:
  virtual ~RetryTimer() = default;
  virtual void sleep_for(std::chrono::milliseconds d) const = 0;
  /// Milliseconds since the Unix epoch.
  virtual std::int64_t wall_ms() const = 0;
};

/// Really sleeps; reads the system clock.
class RealRetryTimer final : public RetryTimer {
 public:
  void sleep_for(std::chrono::milliseconds d) const override;
  std::int64_t wall_ms() const override;
};

/// Everything build_steam_client needs besides the pacers, the clock and the proxy setting.
struct SteamClientOptions {
  SteamEndpoints endpoints;
  /// Back-off sleeps; RealRetryTimer when empty.
  std::shared_ptr<const RetryTimer> timer;
  /// Where the operating system's proxy comes from; read_system_proxy() when empty.
  std::function<std::optional<std::string>()> systemProxy;
  /// Connect and whole-request time-outs. Only tests shorten them.
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds requestTimeout{25'000};
};

/// A configured HTTP client for one command run. Move-only; owns its connections.
class SteamClient {
 public:
  struct Impl;
  explicit SteamClient(std::unique_ptr<Impl> impl);
  SteamClient(SteamClient&&) noexcept;
  SteamClient& operator=(SteamClient&&) noexcept;
  ~SteamClient();

  /// True when a proxy (from the setting or the operating system) was configured; decides
  /// the proxy note of network failure texts.
  bool proxy_in_use() const;
  const SteamEndpoints& endpoints() const;
  /// Wall clock for the times written into fetched records.
  const Clock& clock() const;
  /// From now on pacer and retry waits end early once `*flag` is true (a cancelled run);
  /// a request then returns an error without going out. Null: waits run to the end.
  void stop_when(const std::atomic<bool>* flag);

  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

/// Builds a client: trimmed `proxySetting`, else the operating system's proxy, else none
/// (libcurl's environment proxies then apply; WinHTTP goes direct). Errors:
/// INVALID_SETTINGS for an unusable proxy, NETWORK "初始化网络客户端失败: …" when the HTTP
/// stack cannot be set up.
/// Every client shares the process's `pacers`; `clock` (the system clock when empty)
/// stamps fetched records. Does not take the store lock; pass a copy of the setting.
Result<SteamClient> build_steam_client(const SteamPacers& pacers,
                                       std::shared_ptr<const Clock> clock,
                                       std::string_view proxySetting,
                                       const SteamClientOptions& options = {});

/// A failed request: its error, and whether the server (or the proxy) could not be
/// reached at all on the last attempt — no connection, or no answer before the time-out —
/// as opposed to an answer that was bad. A caller that makes many requests tells a
/// connection that is down from trouble with one of them by it.
struct FetchError {
  AppError error;
  bool unreachable = false;
};
template <class T>
using FetchResult = std::expected<T, FetchError>;

/// GET `url` (query included); the complete body of a 2xx answer, or one AppError.
/// Passes the kind's pacer before every attempt, retries transient failures (three
/// attempts), waits after 429. Never call it with the store lock held.
Result<std::string> fetch_bytes(SteamClient& client, std::string_view url, std::string_view label,
                                ServiceKind kind);
/// fetch_bytes, saying also whether the failure was an unreachable server.
FetchResult<std::string> fetch_body(SteamClient& client, std::string_view url,
                                    std::string_view label, ServiceKind kind);

/// The operating system's per-user proxy address ("http://host:port"), or nothing.
std::optional<std::string> read_system_proxy();

}  // namespace kelvora
