#pragma once

// One HTTP GET as the Steam client needs it, over the system's HTTP stack: libcurl on
// Linux (http_transport_posix.cpp), WinHTTP on Windows (http_transport_windows.cpp). The
// transport makes exactly one attempt and says what it produced; retries, pacing and the
// error texts belong to the client (steam_client.cpp, failure_map.cpp).

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "lib/app_error.hpp"

namespace kelvora {

/// Sent with every request.
inline constexpr std::string_view kUserAgent = "KelvoraAssistant/1.0 (Windows; local desktop app)";
inline constexpr std::string_view kAcceptHeader = "application/json";
inline constexpr std::string_view kAcceptLanguageHeader = "zh-CN,zh;q=0.9,en;q=0.8";

/// What went wrong when no response arrived.
enum class SendFailure {
  Timeout,    // connect or whole-request time-out
  Connect,    // name resolution, refused/unreachable, TLS handshake, the proxy
  BrokenOff,  // a connection existed but the exchange ended before a full response
  Other,      // anything else (too many redirects, …)
};

/// What went wrong while the body of a response was read.
enum class BodyFailure {
  Timeout,      // the whole-request time-out struck mid-body
  Reset,        // the connection failed (reset) mid-body
  CutShort,     // the connection closed before the announced length arrived
  Undecodable,  // the Content-Encoding could not be undone
  Other,        // anything else; the transport's own text describes it
};

struct HttpTransportOptions {
  std::chrono::milliseconds connectTimeout{10'000};
  /// The whole request, redirects and body included.
  std::chrono::milliseconds requestTimeout{25'000};
  /// "http://host:port" or "https://host:port" (a checked, normalised address), or empty
  /// for none: libcurl then follows the environment's proxy variables, WinHTTP goes direct.
  std::string proxy;
};

/// The result of one attempt: a response, no response, or a response whose body failed.
struct HttpAttempt {
  enum class Outcome { Response, NoResponse, BodyFailed };
  Outcome outcome = Outcome::NoResponse;
  /// Response: the final status (after redirects), its Retry-After value and the
  /// decoded body.
  int status = 0;
  std::string retryAfter;
  std::string body;
  /// NoResponse.
  SendFailure sendFailure = SendFailure::Other;
  /// BodyFailed; `errorText` is the transport's description (used for BodyFailure::Other).
  BodyFailure bodyFailure = BodyFailure::Other;
  std::string errorText;
};

/// One connection pool with the fixed request configuration: the headers above, at most
/// three redirects (http and https only), compressed answers decoded, certificates
/// checked. Move-only; one request at a time.
class HttpTransport {
 public:
  /// Errors: INVALID_SETTINGS "代理地址无法使用。" when the stack refuses the proxy address,
  /// NETWORK "初始化网络客户端失败: …" when it cannot be set up at all.
  static Result<HttpTransport> open(const HttpTransportOptions& options);

  HttpTransport(HttpTransport&&) noexcept;
  HttpTransport& operator=(HttpTransport&&) noexcept;
  ~HttpTransport();

  /// One GET of `url` (absolute http(s) address, query included).
  HttpAttempt get(std::string_view url);

  struct Impl;

 private:
  explicit HttpTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvora
