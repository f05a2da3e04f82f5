#include "steam/failure_map.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace kelvora {

SendFailure classify_send_failure(int curlCode, long osErrno, long proxyConnectCode) {
  const auto code = static_cast<CURLcode>(curlCode);
  if (code == CURLE_OPERATION_TIMEDOUT || osErrno == ETIMEDOUT) return SendFailure::Timeout;
  // A proxy that answered CONNECT with anything but 2xx refused the tunnel.
  if (proxyConnectCode != 0 && (proxyConnectCode < 200 || proxyConnectCode > 299)) {
    return SendFailure::Connect;
  }
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_PROXY:
      return SendFailure::Connect;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return SendFailure::BrokenOff;
    default:
      return SendFailure::Other;
  }
}

AppError send_failure_error(SendFailure failure, std::string_view label, bool proxyInUse) {
  std::string_view reason;
  switch (failure) {
    case SendFailure::Timeout:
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

AppError body_read_error(std::string_view label, std::string_view errorText) {
  std::string text = "读取 ";
  text += label;
  text += " 响应失败: ";
  text += errorText;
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

std::uint64_t parse_retry_after(std::string_view value) {
  // Optional white space around the field value is not part of it.
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                            value.back() == '\n')) {
    value.remove_suffix(1);
  }
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return 0;
  std::uint64_t seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::numeric_limits<std::uint64_t>::max();
    }
    seconds = seconds * 10 + digit;
  }
  return seconds;
}

std::chrono::milliseconds rate_limit_wait(std::uint64_t retryAfterSeconds) {
  const std::uint64_t s = std::clamp<std::uint64_t>(retryAfterSeconds, 2, 10);
  return std::chrono::milliseconds(static_cast<std::int64_t>(s) * 1000);
}

std::chrono::milliseconds backoff_delay(int attemptIndex, std::int64_t wallMs) {
  const int exponent = std::clamp(attemptIndex, 0, 4);
  std::int64_t jitter = wallMs % 250;
  if (jitter < 0) jitter += 250;
  return std::chrono::milliseconds((std::int64_t{600} << exponent) + jitter);
}

StatusDecision decide_status(int status, ServiceKind kind, int attemptIndex,
                             std::string_view label) {
  using A = StatusDecision::Action;
  if (status >= 200 && status <= 299) return {A::ReturnBody, {}};
  if (status == 429) return {A::RateLimited, AppError::rate_limited()};
  if (status == 401 || status == 403) {
    if (kind == ServiceKind::WebApi) return {A::Fail, AppError::unauthorized()};
    return {A::Fail,
            AppError::storefront_error("商店接口拒绝了本次请求（可能被限流或区域限制）。")};
  }
  std::string text(label);
  text += " 返回 HTTP ";
  text += status_text(status);
  AppError error = kind == ServiceKind::WebApi ? AppError::steam_error(std::move(text))
                                               : AppError::storefront_error(std::move(text));
  if (status >= 500 && status <= 599 && attemptIndex < 2) return {A::Retry, std::move(error)};
  return {A::Fail, std::move(error)};
}

}  // namespace kelvora
