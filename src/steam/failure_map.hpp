#pragma once

// Pure pieces of the request loop: how a transport failure or an HTTP status becomes an
// AppError, how long to wait before a retry, and how Retry-After is read. The error codes
// of both HTTP stacks are classified here too, by number, so that the tables compile and
// read the same on every system.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/app_error.hpp"
#include "steam/http_transport.hpp"
#include "steam/steam_client.hpp"

namespace kelvora {

/// Classifies a libcurl result (a CURLcode) of a request that got no response. `osErrno`
/// is CURLINFO_OS_ERRNO, `proxyConnectCode` the proxy's answer to CONNECT
/// (CURLINFO_HTTP_CONNECTCODE, 0 when there was none).
SendFailure classify_curl_failure(int curlCode, long osErrno, long proxyConnectCode);

/// Classifies a libcurl result that struck after a response's header block arrived.
BodyFailure classify_curl_body_failure(int curlCode);

/// Classifies the error (GetLastError) of a WinHTTP call that got no response. Wine's
/// WinHTTP passes Winsock errors on where Windows reports its own, so both count.
SendFailure classify_winhttp_failure(std::uint32_t error);

/// Classifies the error of a WinHTTP read after a response's header block arrived.
BodyFailure classify_winhttp_body_failure(std::uint32_t error);

/// TIMEOUT, or NETWORK carrying label + ": " + reason + proxy note.
AppError send_failure_error(SendFailure failure, std::string_view label, bool proxyInUse);

/// NETWORK carrying "读取 " + label + " 响应失败: " + the failure's text: one fixed text
/// per class, whichever HTTP stack saw it, and `transportText` for BodyFailure::Other.
AppError body_read_error(std::string_view label, BodyFailure failure,
                         std::string_view transportText);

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
