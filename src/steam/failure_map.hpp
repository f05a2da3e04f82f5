#pragma once

// Pure pieces of the request loop: how a transport failure or an HTTP status becomes an
// AppError, how long to wait before a retry, and how Retry-After is read.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/app_error.hpp"
#include "steam/steam_client.hpp"

namespace kelvora {

/// What went wrong when no response arrived.
enum class SendFailure {
  Timeout,    // connect or whole-request time-out, or an OS "timed out"
  Connect,    // name resolution, refused/unreachable, TLS handshake, proxy tunnel
  BrokenOff,  // a connection existed but the exchange ended before a full response
  Other,      // anything else (too many redirects, …)
};

/// Classifies a libcurl result. `osErrno` is CURLINFO_OS_ERRNO, `proxyConnectCode` the
/// proxy's answer to CONNECT (CURLINFO_HTTP_CONNECTCODE, 0 when there was none).
SendFailure classify_send_failure(int curlCode, long osErrno, long proxyConnectCode);

/// TIMEOUT, or NETWORK carrying label + ": " + reason + proxy note.
AppError send_failure_error(SendFailure failure, std::string_view label, bool proxyInUse);

/// NETWORK carrying "读取 " + label + " 响应失败: " + errorText.
AppError body_read_error(std::string_view label, std::string_view errorText);

/// "503 Service Unavailable"; "599 <unknown status code>" for a code without a phrase.
std::string status_text(int status);

/// Seconds named by a Retry-After value: plain visible ASCII digits, optionally after one
/// "+"; anything else (an HTTP date, empty) counts as 0.
std::uint64_t parse_retry_after(std::string_view value);

/// The wait after a 429: the Retry-After seconds clamped to 2…10 s.
std::chrono::milliseconds rate_limit_wait(std::uint64_t retryAfterSeconds);

/// Back-off before retrying attempt `attemptIndex` (0-based): 600 ms × 2^min(index, 4)
/// plus wallMs mod 250.
std::chrono::milliseconds backoff_delay(int attemptIndex, std::int64_t wallMs);

/// What the request loop does with a response status.
struct StatusDecision {
  enum class Action { ReturnBody, RateLimited, Retry, Fail } action;
  AppError error;  // for Fail (and the RateLimited failure to remember)
};

/// Decides by status for attempt `attemptIndex` (0, 1 or 2).
StatusDecision decide_status(int status, ServiceKind kind, int attemptIndex,
                             std::string_view label);

}  // namespace kelvora
