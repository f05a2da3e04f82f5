#include "steam/http_transport.hpp"

#include <curl/curl.h>

#include <mutex>

#include "steam/failure_map.hpp"

namespace kelvora {

namespace {

// Header parsing state of the attempt in flight; reset by every status line so that
// only the last (final) response of a redirect chain counts.
struct HeaderState {
  long status = 0;
  bool complete = false;
  std::string retryAfter;
};

bool iequals_prefix(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char a = line[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != name[i]) return false;
  }
  return true;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* h = static_cast<HeaderState*>(user);
  const std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    *h = HeaderState{};
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos && sp + 4 <= line.size()) {
      long status = 0;
      for (std::size_t i = sp + 1; i < sp + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return size * n;
        status = status * 10 + (line[i] - '0');
      }
      h->status = status;
    }
  } else if (line == "\r\n" || line == "\n") {
    h->complete = true;
  } else if (iequals_prefix(line, "retry-after:")) {
    std::string_view v = line.substr(12);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
    h->retryAfter = std::string(v);
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

AppError init_error(std::string_view what) {
  return AppError::network("初始化网络客户端失败: " + std::string(what));
}

}  // namespace

// One easy handle: libcurl keeps its connections between requests.
struct HttpTransport::Impl {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;

  ~Impl() {
    if (curl) curl_easy_cleanup(curl);
    if (headers) curl_slist_free_all(headers);
  }
};

HttpTransport::HttpTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpTransport::HttpTransport(HttpTransport&&) noexcept = default;
HttpTransport& HttpTransport::operator=(HttpTransport&&) noexcept = default;
HttpTransport::~HttpTransport() = default;

Result<HttpTransport> HttpTransport::open(const HttpTransportOptions& options) {
  global_init();
  auto impl = std::make_unique<Impl>();
  impl->curl = curl_easy_init();
  if (!impl->curl) return std::unexpected(init_error("curl_easy_init failed"));
  CURL* c = impl->curl;
  for (const std::string& h : {"Accept: " + std::string(kAcceptHeader),
                               "Accept-Language: " + std::string(kAcceptLanguageHeader)}) {
    curl_slist* next = curl_slist_append(impl->headers, h.c_str());
    if (!next) return std::unexpected(init_error("out of memory"));
    impl->headers = next;
  }
  const std::string userAgent(kUserAgent);
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(c, opt, value);
  };
  set(CURLOPT_USERAGENT, userAgent.c_str());
  set(CURLOPT_HTTPHEADER, impl->headers);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.requestTimeout.count()));
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 3L);
  set(CURLOPT_MAXAGE_CONN, 45L);
  set(CURLOPT_ACCEPT_ENCODING, "gzip, br");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  if (rc != CURLE_OK) return std::unexpected(init_error(curl_easy_strerror(rc)));

  // Without a proxy libcurl keeps its environment proxies; an explicit one replaces
  // them, NO_PROXY included.
  if (!options.proxy.empty()) {
    if (curl_easy_setopt(c, CURLOPT_PROXY, options.proxy.c_str()) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_NOPROXY, "") != CURLE_OK) {
      return std::unexpected(AppError::invalid_settings("代理地址无法使用。"));
    }
  }
  return HttpTransport(std::move(impl));
}

HttpAttempt HttpTransport::get(std::string_view url) {
  CURL* curl = impl_->curl;
  HttpAttempt a;
  HeaderState h;
  const std::string u(url);
  curl_easy_setopt(curl, CURLOPT_URL, u.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &h);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
  const CURLcode code = curl_easy_perform(curl);
  // The handle must not point at this stack frame after we return.
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);

  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    a.outcome = HttpAttempt::Outcome::Response;
    a.status = static_cast<int>(status);
    a.retryAfter = std::move(h.retryAfter);
    return a;
  }
  a.body.clear();
  // A complete header block of a final (non-redirect) response means the failure struck
  // while the body was being read.
  const bool redirect = h.status >= 300 && h.status <= 399;
  if (h.complete && h.status >= 200 && !redirect && code != CURLE_TOO_MANY_REDIRECTS) {
    a.outcome = HttpAttempt::Outcome::BodyFailed;
    a.status = static_cast<int>(h.status);
    a.bodyFailure = classify_curl_body_failure(code);
    a.errorText = curl_easy_strerror(code);
    return a;
  }
  long osErrno = 0;
  long connectCode = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  a.outcome = HttpAttempt::Outcome::NoResponse;
  a.sendFailure = classify_curl_failure(code, osErrno, connectCode);
  a.errorText = curl_easy_strerror(code);
  return a;
}

}  // namespace kelvora
