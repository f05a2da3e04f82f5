#include "steam/http_transport.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/windows_text.hpp"
#include "steam/content_decoding.hpp"
#include "steam/failure_map.hpp"

namespace kelvora {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct HandleCloser {
  void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::wstring widen(std::string_view utf8) {
  return platform::wide_from_utf8(utf8);
}

std::string narrow(std::wstring_view text) {
  return platform::utf8_from_wide(text);
}

// Fixed, not the system's message: WinHTTP's own codes have none outside winhttp.dll.
std::string error_text(DWORD error) {
  return "WinHTTP 错误 " + std::to_string(error);
}

std::string percent_decode(std::string_view s) {
  std::string out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The proxy as WinHTTP takes it: "host:port" (a scheme in front makes Wine's WinHTTP look
// the whole text up as a host name), with the user and password of "user:pw@" apart.
struct ProxyTarget {
  std::wstring hostPort;
  std::wstring user;
  std::wstring password;
};

std::optional<ProxyTarget> proxy_target(std::string_view address) {
  // WinHTTP speaks plain HTTP to every proxy; an https:// one would be misread.
  constexpr std::string_view kHttp = "http://";
  if (!address.starts_with(kHttp)) return std::nullopt;
  std::string_view authority = address.substr(kHttp.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  ProxyTarget t;
  if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    t.user = widen(percent_decode(userinfo.substr(0, colon)));
    if (colon != std::string_view::npos) {
      t.password = widen(percent_decode(userinfo.substr(colon + 1)));
    }
    authority.remove_prefix(at + 1);
  }
  const std::size_t close = authority.starts_with("[") ? authority.find(']') : 0;
  if (close == std::string_view::npos) return std::nullopt;
  const std::size_t colon = authority.find(':', close);
  std::string hostPort(authority.substr(0, colon));
  if (hostPort.empty()) return std::nullopt;
  // libcurl's default proxy port, so that an address means the same on every system.
  const std::string_view port =
      colon == std::string_view::npos ? std::string_view{} : authority.substr(colon + 1);
  hostPort += ":";
  hostPort += port.empty() ? "1080" : std::string(port);
  t.hostPort = widen(hostPort);
  return t;
}

std::optional<std::wstring> query_header(HINTERNET request, DWORD info) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

bool is_redirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Milliseconds until `deadline`, at least 1 (WinHTTP reads 0 as "wait forever").
DWORD remaining_ms(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 1, 0x7FFFFFFF));
}

HttpAttempt no_response(SendFailure failure, DWORD error) {
  HttpAttempt a;
  a.outcome = HttpAttempt::Outcome::NoResponse;
  a.sendFailure = failure;
  a.errorText = error_text(error);
  return a;
}

HttpAttempt no_response(DWORD error) {
  return no_response(classify_winhttp_failure(error), error);
}

HttpAttempt body_failed(int status, BodyFailure failure, std::string text) {
  HttpAttempt a;
  a.outcome = HttpAttempt::Outcome::BodyFailed;
  a.status = status;
  a.bodyFailure = failure;
  a.errorText = std::move(text);
  return a;
}

}  // namespace

// One WinHTTP session: it keeps the connections between requests.
struct HttpTransport::Impl {
  Handle session;
  std::chrono::milliseconds connectTimeout{};
  std::chrono::milliseconds requestTimeout{};
  // WinHTTP undoes gzip and deflate itself (Windows 8.1 and later; Wine 8 refuses the
  // option, and then the answers are decoded here).
  bool stackDecompresses = false;
  std::wstring proxyUser;
  std::wstring proxyPassword;
};

HttpTransport::HttpTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpTransport::HttpTransport(HttpTransport&&) noexcept = default;
HttpTransport& HttpTransport::operator=(HttpTransport&&) noexcept = default;
HttpTransport::~HttpTransport() = default;

Result<HttpTransport> HttpTransport::open(const HttpTransportOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->connectTimeout = options.connectTimeout;
  impl->requestTimeout = options.requestTimeout;

  std::optional<ProxyTarget> proxy;
  if (!options.proxy.empty()) {
    proxy = proxy_target(options.proxy);
    if (!proxy) return std::unexpected(AppError::invalid_settings("代理地址无法使用。"));
    impl->proxyUser = proxy->user;
    impl->proxyPassword = proxy->password;
  }
  // Without a proxy the request goes direct: WinHTTP reads no environment variables.
  const std::wstring agent = widen(kUserAgent);
  impl->session.reset(WinHttpOpen(
      agent.c_str(), proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
      proxy ? proxy->hostPort.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!impl->session) {
    const DWORD error = GetLastError();
    if (proxy && error == ERROR_INVALID_PARAMETER) {
      return std::unexpected(AppError::invalid_settings("代理地址无法使用。"));
    }
    return std::unexpected(
        AppError::network("初始化网络客户端失败: WinHttpOpen: " + error_text(error)));
  }
  HINTERNET s = impl->session.get();

  DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_GZIP | WINHTTP_DECOMPRESSION_FLAG_DEFLATE;
  impl->stackDecompresses =
      WinHttpSetOption(s, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
  // Redirects between http and https both ways, as libcurl follows them.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
  if (!WinHttpSetOption(s, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy)) {
    return std::unexpected(
        AppError::network("初始化网络客户端失败: redirect policy: " + error_text(GetLastError())));
  }
  return HttpTransport(std::move(impl));
}

HttpAttempt HttpTransport::get(std::string_view url) {
  Impl& im = *impl_;
  const auto deadline = SteadyClock::now() + im.requestTimeout;

  const std::wstring wurl = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wurl.c_str(), static_cast<DWORD>(wurl.size()), 0, &parts)) {
    return no_response(SendFailure::Other, GetLastError());
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return no_response(SendFailure::Other, ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  Handle connection(WinHttpConnect(im.session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return no_response(GetLastError());
  Handle request(
      WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES,
                         parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return no_response(GetLastError());
  HINTERNET r = request.get();

  const int connectMs = static_cast<int>(std::min(im.connectTimeout, im.requestTimeout).count());
  const int requestMs = static_cast<int>(im.requestTimeout.count());
  WinHttpSetTimeouts(r, connectMs, connectMs, requestMs, requestMs);
  DWORD maxRedirects = 3;
  WinHttpSetOption(r, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &maxRedirects,
                   sizeof maxRedirects);
  // No cookie jar, as with libcurl.
  DWORD features = WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(r, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);

  const std::wstring headers =
      widen("Accept: " + std::string(kAcceptHeader) +
            "\r\nAccept-Language: " + std::string(kAcceptLanguageHeader) + "\r\n");
  DWORD status = 0;
  // A second round only when the proxy asks for the credentials of its address.
  for (int round = 0; round < 2; ++round) {
    // Wine's WinHTTP already waits for the answer inside WinHttpSendRequest, and by the
    // response time-out only (unlimited unless set).
    DWORD wait = remaining_ms(deadline);
    WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
    if (!WinHttpSendRequest(r, headers.c_str(), static_cast<DWORD>(headers.size()),
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
      return no_response(GetLastError());
    }
    if (!WinHttpReceiveResponse(r, nullptr)) return no_response(GetLastError());
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return no_response(SendFailure::BrokenOff, GetLastError());
    }
    if (status != 407 || round == 1 || im.proxyUser.empty()) break;
    DWORD supported = 0;
    DWORD first = 0;
    DWORD target = 0;
    if (!WinHttpQueryAuthSchemes(r, &supported, &first, &target)) break;
    const DWORD scheme =
        (supported & WINHTTP_AUTH_SCHEME_BASIC) ? WINHTTP_AUTH_SCHEME_BASIC : first;
    if (!WinHttpSetCredentials(r, WINHTTP_AUTH_TARGET_PROXY, scheme, im.proxyUser.c_str(),
                               im.proxyPassword.c_str(), nullptr)) {
      break;
    }
  }
  // A redirect that was not followed: past the limit, or to another kind of address.
  if (is_redirect(status) && query_header(r, WINHTTP_QUERY_LOCATION)) {
    return no_response(SendFailure::Other, ERROR_WINHTTP_REDIRECT_FAILED);
  }

  HttpAttempt a;
  a.status = static_cast<int>(status);
  if (auto retryAfter = query_header(r, WINHTTP_QUERY_RETRY_AFTER)) {
    a.retryAfter = narrow(*retryAfter);
  }
  const std::string encoding =
      narrow(query_header(r, WINHTTP_QUERY_CONTENT_ENCODING).value_or(L""));
  std::optional<std::uint64_t> contentLength;
  if (auto text = query_header(r, WINHTTP_QUERY_CONTENT_LENGTH)) {
    std::uint64_t n = 0;
    bool digits = !text->empty();
    for (wchar_t c : *text) {
      if (c < L'0' || c > L'9' || n > (UINT64_MAX - 9) / 10) {
        digits = false;
        break;
      }
      n = n * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    if (digits) contentLength = n;
  }

  std::string raw;
  char buffer[64 * 1024];
  while (true) {
    if (SteadyClock::now() >= deadline) {
      return body_failed(a.status, BodyFailure::Timeout, error_text(ERROR_WINHTTP_TIMEOUT));
    }
    DWORD wait = remaining_ms(deadline);
    WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
    DWORD read = 0;
    if (!WinHttpReadData(r, buffer, sizeof buffer, &read)) {
      const DWORD error = GetLastError();
      return body_failed(a.status, classify_winhttp_body_failure(error), error_text(error));
    }
    if (read == 0) break;
    raw.append(buffer, read);
  }
  // Wine ends the body quietly where the server closed early; the announced length tells.
  const bool encoded = !encoding.empty();
  if (contentLength && (!encoded || !im.stackDecompresses) && raw.size() < *contentLength) {
    return body_failed(a.status, BodyFailure::CutShort, error_text(ERROR_WINHTTP_CONNECTION_ERROR));
  }
  if (encoded && !im.stackDecompresses) {
    auto decoded = decode_content(encoding, raw);
    if (!decoded) {
      return body_failed(a.status, BodyFailure::Undecodable, "Content-Encoding: " + encoding);
    }
    raw = std::move(*decoded);
  }
  a.outcome = HttpAttempt::Outcome::Response;
  a.body = std::move(raw);
  return a;
}

}  // namespace kelvora
