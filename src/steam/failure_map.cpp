/*
 * Turns the outcomes of one HTTP attempt into the app's errors and retry choices. A raw libcurl or
 * WinHTTP code goes through a classifier into SendFailure or BodyFailure, and that class then goes
 * into a message builder, so both stacks end in the same wording. A response status takes another
 * path: decide_status picks an action and builds the matching error with status_text. The wait
 * functions turn a Retry-After value or an attempt number into milliseconds and do not sleep
 * themselves. No function keeps state between calls; the clock value that varies the back-off is
 * passed in.
 */
#include "steam/failure_map.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace kelvora {

namespace {

// libcurl's result codes (curl.h, CURLcode); stable across its versions.
namespace curl {
constexpr int kCouldntResolveProxy = 5;
constexpr int kCouldntResolveHost = 6;
constexpr int kCouldntConnect = 7;
constexpr int kHttp2 = 16;
constexpr int kPartialFile = 18;
constexpr int kOperationTimedOut = 28;
constexpr int kSslConnectError = 35;
constexpr int kGotNothing = 52;
constexpr int kSslEngineNotFound = 53;
constexpr int kSslEngineSetFailed = 54;
constexpr int kSendError = 55;
constexpr int kRecvError = 56;
constexpr int kSslCertProblem = 58;
constexpr int kSslCipher = 59;
constexpr int kPeerFailedVerification = 60;
// Named by the body classifier alone; in classify_curl_failure this code falls through to Other.
constexpr int kBadContentEncoding = 61;
constexpr int kSslEngineInitFailed = 66;
constexpr int kSslCacertBadFile = 77;
constexpr int kSslShutdownFailed = 80;
constexpr int kSslCrlBadFile = 82;
constexpr int kSslIssuerError = 83;
constexpr int kSslPinnedPubKeyNotMatch = 90;
constexpr int kSslInvalidCertStatus = 91;
constexpr int kHttp2Stream = 92;
constexpr int kHttp3 = 95;
constexpr int kProxy = 97;
constexpr int kSslClientCert = 98;
}  // namespace curl

// WinHTTP's errors (winhttp.h) and the Winsock and Win32 ones Wine passes on (winerror.h).
namespace win {
constexpr std::uint32_t kTimeout = 12002;
constexpr std::uint32_t kNameNotResolved = 12007;
constexpr std::uint32_t kCannotConnect = 12029;
constexpr std::uint32_t kConnectionError = 12030;
constexpr std::uint32_t kSecureCertDateInvalid = 12037;
constexpr std::uint32_t kSecureCertCnInvalid = 12038;
constexpr std::uint32_t kClientAuthCertNeeded = 12044;
constexpr std::uint32_t kSecureInvalidCa = 12045;
constexpr std::uint32_t kSecureCertRevFailed = 12057;
constexpr std::uint32_t kInvalidServerResponse = 12152;
constexpr std::uint32_t kSecureChannelError = 12157;
constexpr std::uint32_t kSecureInvalidCert = 12169;
constexpr std::uint32_t kSecureCertRevoked = 12170;
constexpr std::uint32_t kSecureFailure = 12175;
constexpr std::uint32_t kSecureCertWrongUsage = 12179;
// From here to kConnectionAborted the values are Win32 system errors, and from 10050 on they are
// Winsock's. Neither range overlaps WinHTTP's 12000s, so one switch can hold all three families.
constexpr std::uint32_t kConnectionRefused = 1225;
constexpr std::uint32_t kNetworkUnreachable = 1231;
constexpr std::uint32_t kHostUnreachable = 1232;
constexpr std::uint32_t kConnectionAborted = 1236;
constexpr std::uint32_t kWsaNetDown = 10050;
constexpr std::uint32_t kWsaNetUnreach = 10051;
constexpr std::uint32_t kWsaNetReset = 10052;
constexpr std::uint32_t kWsaConnAborted = 10053;
constexpr std::uint32_t kWsaConnReset = 10054;
constexpr std::uint32_t kWsaTimedOut = 10060;
constexpr std::uint32_t kWsaConnRefused = 10061;
constexpr std::uint32_t kWsaHostUnreach = 10065;
constexpr std::uint32_t kWsaHostNotFound = 11001;
constexpr std::uint32_t kWsaTryAgain = 11002;
constexpr std::uint32_t kWsaNoData = 11004;
}  // namespace win

}  // namespace

// The order of the checks sets the precedence: time-out, then the proxy's answer, then the curl
// code. A failed connect (7) whose osErrno is ETIMEDOUT is therefore Timeout, not Connect.
SendFailure classify_curl_failure(int curlCode, long osErrno, long proxyConnectCode) {
  if (curlCode == curl::kOperationTimedOut || osErrno == ETIMEDOUT) return SendFailure::Timeout;
  // A proxy that answered CONNECT with anything but 2xx refused the tunnel.
  if (proxyConnectCode != 0 && (proxyConnectCode < 200 || proxyConnectCode > 299)) {
    // Must come before the switch: a CONNECT answered with 407 and reported as kRecvError would
    // otherwise count as BrokenOff. A code of 0 means the proxy gave no answer, so the switch
    // decides.
    return SendFailure::Connect;
  }
  switch (curlCode) {
    case curl::kCouldntResolveProxy:
    case curl::kCouldntResolveHost:
    case curl::kCouldntConnect:
    // TLS handshake and certificate failures share the class of a refused connection, so the user
    // reads that no connection could be made.
    case curl::kSslConnectError:
    case curl::kPeerFailedVerification:
    case curl::kSslCertProblem:
    case curl::kSslCipher:
    case curl::kSslCacertBadFile:
    case curl::kSslIssuerError:
    case curl::kSslPinnedPubKeyNotMatch:
    case curl::kSslInvalidCertStatus:
    case curl::kSslCrlBadFile:
    case curl::kSslEngineNotFound:
    case curl::kSslEngineSetFailed:
    case curl::kSslEngineInitFailed:
    case curl::kSslClientCert:
    case curl::kProxy:
      return SendFailure::Connect;
    case curl::kGotNothing:
    case curl::kRecvError:
    case curl::kSendError:
    case curl::kPartialFile:
    case curl::kHttp2:
    case curl::kHttp2Stream:
    case curl::kHttp3:
    // Shutdown belongs to the end of a TLS connection, so unlike the other TLS codes this one is
    // not a failure to connect.
    case curl::kSslShutdownFailed:
      return SendFailure::BrokenOff;
    default:
      return SendFailure::Other;
  }
}

// Narrower than classify_curl_failure, as the connection already stood. Codes such as kSendError
// or kHttp2Stream become Other here, and body_read_error then shows the text the transport
// supplied.
BodyFailure classify_curl_body_failure(int curlCode) {
  switch (curlCode) {
    case curl::kOperationTimedOut:
      return BodyFailure::Timeout;
    case curl::kRecvError:
      return BodyFailure::Reset;
    case curl::kPartialFile:
      return BodyFailure::CutShort;
    case curl::kBadContentEncoding:
      return BodyFailure::Undecodable;
    default:
      return BodyFailure::Other;
  }
}

// WinHTTP, Win32 and Winsock numbers for the same trouble share a class: 12029, 1225 and 10061 all
// give Connect. An error missing from the tables becomes Other.
SendFailure classify_winhttp_failure(std::uint32_t error) {
  switch (error) {
    case win::kTimeout:
    case win::kWsaTimedOut:
      return SendFailure::Timeout;
    case win::kNameNotResolved:
    case win::kCannotConnect:
    case win::kSecureFailure:
    case win::kSecureChannelError:
    case win::kSecureInvalidCa:
    case win::kSecureCertDateInvalid:
    case win::kSecureCertCnInvalid:
    case win::kSecureCertRevFailed:
    case win::kSecureInvalidCert:
    case win::kSecureCertRevoked:
    case win::kSecureCertWrongUsage:
    case win::kClientAuthCertNeeded:
    case win::kConnectionRefused:
    case win::kNetworkUnreachable:
    case win::kHostUnreachable:
    case win::kWsaNetDown:
    case win::kWsaNetUnreach:
    case win::kWsaConnRefused:
    case win::kWsaHostUnreach:
    case win::kWsaHostNotFound:
    case win::kWsaTryAgain:
    case win::kWsaNoData:
      return SendFailure::Connect;
    case win::kConnectionError:
    // Counts as BrokenOff only while no response has arrived; classify_winhttp_body_failure has no
    // case for it and gives Other.
    case win::kInvalidServerResponse:
    case win::kConnectionAborted:
    case win::kWsaNetReset:
    case win::kWsaConnAborted:
    case win::kWsaConnReset:
      return SendFailure::BrokenOff;
    default:
      return SendFailure::Other;
  }
}

// Yields only Timeout, Reset or Other. CutShort and Undecodable have no WinHTTP number here, so
// they cannot come out of this function.
BodyFailure classify_winhttp_body_failure(std::uint32_t error) {
  switch (error) {
    case win::kTimeout:
    case win::kWsaTimedOut:
      return BodyFailure::Timeout;
    case win::kConnectionError:
    case win::kConnectionAborted:
    case win::kWsaNetReset:
    case win::kWsaConnAborted:
    case win::kWsaConnReset:
      return BodyFailure::Reset;
    default:
      return BodyFailure::Other;
  }
}

// A label "X" with BrokenOff and no proxy gives "X: 请求未完成（未使用代理）". The proxy note is added to
// every class except Timeout.
AppError send_failure_error(SendFailure failure, std::string_view label, bool proxyInUse) {
  std::string_view reason;
  switch (failure) {
    case SendFailure::Timeout:
      // Returns at once, so neither the label nor the proxy note reaches a time-out error.
      return AppError::timeout();
    case SendFailure::Connect:
      reason = "无法建立连接（网络或代理不可用）";
      break;
    case SendFailure::BrokenOff:
      reason = "请求未完成";
      break;
    case SendFailure::Other:
      reason = "网络请求失败";
      break;
  }
  std::string text(label);
  text += ": ";
  text += reason;
  text += proxyInUse ? "（已使用代理）" : "（未使用代理）";
  return AppError::network(std::move(text));
}

AppError body_read_error(std::string_view label, BodyFailure failure,
                         std::string_view transportText) {
  // libcurl's wording, which the Linux build has always shown; WinHTTP's failures of the
  // same kind read the same.
  std::string_view reason;
  // There is no default label, so a compiler that checks enum switches can point out a new
  // BodyFailure value; without a case its reason would stay empty.
  switch (failure) {
    case BodyFailure::Timeout:
      // A time-out in the body stays a network error with this text, whereas send_failure_error
      // answers SendFailure::Timeout with AppError::timeout().
      reason = "Timeout was reached";
      break;
    case BodyFailure::Reset:
      reason = "Failure when receiving data from the peer";
      break;
    case BodyFailure::CutShort:
      reason = "Transferred a partial file";
      break;
    case BodyFailure::Undecodable:
      reason = "Unrecognized or bad HTTP Content or Transfer-Encoding";
      break;
    case BodyFailure::Other:
      // This view borrows the caller's text, which is copied into the message below before the
      // function returns. The other classes ignore transportText.
      reason = transportText;
      break;
  }
  std::string text = "读取 ";
  text += label;
  text += " 响应失败: ";
  text += reason;
  return AppError::network(std::move(text));
}

namespace {

// Reason phrases of the IANA HTTP status code registry.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      // Reached by any number without a case, including gaps in the list such as 306 or 509 and
      // values outside 100 to 599.
      return "<unknown status code>";
  }
}

}  // namespace

std::string status_text(int status) {
  std::string text = std::to_string(status);
  text += ' ';
  text += reason_phrase(status);
  return text;
}

// Strips the edges, drops one plus sign, then reads digits: " +12 " gives 12, while "-3", "1.5"
// and "++5" give 0. Zero is not an error for the caller, since rate_limit_wait raises it to its
// minimum.
std::uint64_t parse_retry_after(std::string_view value) {
  // Optional white space around the field value is not part of it.
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                            value.back() == '\n')) {
    value.remove_suffix(1);
  }
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  // Catches a blank value as well as a lone "+", which is empty once its sign is gone.
  if (value.empty()) return 0;
  std::uint64_t seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned overflow would wrap to a small number. With
    // seconds at 1844674407370955161, a digit of 5 still fits and gives exactly the 64-bit
    // maximum; a 6 saturates.
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::numeric_limits<std::uint64_t>::max();
    }
    seconds = seconds * 10 + digit;
  }
  return seconds;
}

std::chrono::milliseconds rate_limit_wait(std::uint64_t retryAfterSeconds) {
  // 0 becomes 2, 5 stays 5, and a saturated value becomes 10. Clamping first also keeps the signed
  // conversion below in range.
  const std::uint64_t s = std::clamp<std::uint64_t>(retryAfterSeconds, 2, 10);
  return std::chrono::milliseconds(static_cast<std::int64_t>(s) * 1000);
}

// Attempt 0 waits 600 to 849 ms, attempt 1 waits 1200 to 1449 ms, and from attempt 4 on the wait
// stays within 9600 to 9849 ms.
std::chrono::milliseconds backoff_delay(int attemptIndex, std::int64_t wallMs) {
  // Also keeps the shift count valid, as shifting by a negative number is undefined.
  const int exponent = std::clamp(attemptIndex, 0, 4);
  std::int64_t jitter = wallMs % 250;
  // The remainder takes the sign of wallMs in C++, so -1 gives -1 and is moved to 249, which keeps
  // the jitter within 0 to 249.
  if (jitter < 0) jitter += 250;
  // For attempt 2 and wallMs 1234 this is 2400 + 234 = 2634 ms.
  return std::chrono::milliseconds((std::int64_t{600} << exponent) + jitter);
}

// The specific statuses are settled first, and whatever is left shares one message. A label "X"
// with 503 reads "X 返回 HTTP 503 Service Unavailable".
StatusDecision decide_status(int status, ServiceKind kind, int attemptIndex,
                             std::string_view label) {
  using A = StatusDecision::Action;
  if (status >= 200 && status <= 299) return {A::ReturnBody, {}};
  // Decided before the general branch, so a 429 has its own action for either service kind and
  // whatever the attempt number.
  if (status == 429) return {A::RateLimited, AppError::rate_limited()};
  // Fails on the first attempt without a retry; only the error depends on the service kind.
  if (status == 401 || status == 403) {
    if (kind == ServiceKind::WebApi) return {A::Fail, AppError::unauthorized()};
    return {A::Fail,
            AppError::storefront_error("商店接口拒绝了本次请求（可能被限流或区域限制）。")};
  }
  std::string text(label);
  text += " 返回 HTTP ";
  text += status_text(status);
  // Built before the retry choice, so a Retry carries the same error as a Fail and the cause is at
  // hand if the caller gives up.
  AppError error = kind == ServiceKind::WebApi ? AppError::steam_error(std::move(text))
                                               : AppError::storefront_error(std::move(text));
  // Only server errors are retried, and only from attempts 0 and 1: a 503 on attempt 2 fails, and
  // a 404 or a leftover 3xx fails at once.
  if (status >= 500 && status <= 599 && attemptIndex < 2) return {A::Retry, std::move(error)};
  return {A::Fail, std::move(error)};
}

}  // namespace kelvora
