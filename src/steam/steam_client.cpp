#include "steam/steam_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/system_proxy.hpp"
#include "steam/failure_map.hpp"
#include "steam/proxy.hpp"
#include "store/normalize.hpp"

namespace kelvora {

void RealRetryTimer::sleep_for(std::chrono::milliseconds d) const {
  std::this_thread::sleep_for(d);
}

std::int64_t RealRetryTimer::wall_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::string> read_system_proxy() {
  const auto address = platform::read_desktop_proxy();
  if (!address) return std::nullopt;
  return normalize_proxy_address(*address);
}

namespace {

// What one attempt produced.
struct Attempt {
  CURLcode code = CURLE_OK;
  bool responseArrived = false;
  long status = 0;
  std::string retryAfter;
  std::string body;
  long osErrno = 0;
  long connectCode = 0;
};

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

// What a request gives back when its run was cancelled before it went out. The caller
// that set the stop flag sees the flag and does not report this text.
AppError cancelled_error(std::string_view label) {
  return AppError::network(std::string(label) + ": 已取消");
}

}  // namespace

struct SteamClient::Impl {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  bool proxyInUse = false;
  SteamEndpoints endpoints;
  SteamPacers pacers;
  std::shared_ptr<const RetryTimer> timer;
  std::shared_ptr<const Clock> clock;
  // Set by a run that can be cancelled: waits end early once it is true.
  const std::atomic<bool>* stop = nullptr;

  bool stopped() const { return stop && stop->load(); }

  // A retry wait; with a stop flag it is slept in short slices so a cancel is seen soon.
  void pause(std::chrono::milliseconds d) const {
    if (!stop) {
      timer->sleep_for(d);
      return;
    }
    constexpr std::chrono::milliseconds kSlice{50};
    while (d > std::chrono::milliseconds::zero() && !stopped()) {
      const auto step = std::min(d, kSlice);
      timer->sleep_for(step);
      d -= step;
    }
  }

  ~Impl() {
    if (curl) curl_easy_cleanup(curl);
    if (headers) curl_slist_free_all(headers);
  }

  Attempt perform(std::string_view url) {
    Attempt a;
    HeaderState h;
    const std::string u(url);
    curl_easy_setopt(curl, CURLOPT_URL, u.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &h);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
    a.code = curl_easy_perform(curl);
    long osErrno = 0;
    long connectCode = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    a.osErrno = osErrno;
    a.connectCode = connectCode;
    a.status = h.status;
    a.retryAfter = std::move(h.retryAfter);
    if (a.code == CURLE_OK) {
      a.responseArrived = true;
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      a.status = status;
    } else {
      // A complete header block of a final (non-redirect) response means the failure
      // struck while the body was being read.
      const bool redirect = h.status >= 300 && h.status <= 399;
      a.responseArrived =
          h.complete && h.status >= 200 && !redirect && a.code != CURLE_TOO_MANY_REDIRECTS;
    }
    // The handle must not point at this stack frame after we return.
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    return a;
  }
};

SteamClient::SteamClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SteamClient::SteamClient(SteamClient&&) noexcept = default;
SteamClient& SteamClient::operator=(SteamClient&&) noexcept = default;
SteamClient::~SteamClient() = default;
bool SteamClient::proxy_in_use() const {
  return impl_->proxyInUse;
}
const SteamEndpoints& SteamClient::endpoints() const {
  return impl_->endpoints;
}
const Clock& SteamClient::clock() const {
  return *impl_->clock;
}
void SteamClient::stop_when(const std::atomic<bool>* flag) {
  impl_->stop = flag;
}

Result<SteamClient> build_steam_client(const SteamPacers& pacers,
                                       std::shared_ptr<const Clock> clock,
                                       std::string_view proxySetting,
                                       const SteamClientOptions& options) {
  global_init();
  auto impl = std::make_unique<SteamClient::Impl>();
  impl->endpoints = options.endpoints;
  impl->timer = options.timer ? options.timer : std::make_shared<RealRetryTimer>();
  impl->clock = clock ? std::move(clock) : std::make_shared<SystemClock>();

  auto init_error = [](std::string_view what) {
    return std::unexpected(AppError::network("初始化网络客户端失败: " + std::string(what)));
  };

  // 1. The client with the fixed configuration.
  impl->curl = curl_easy_init();
  if (!impl->curl) return init_error("curl_easy_init failed");
  CURL* c = impl->curl;
  for (const char* h : {"Accept: application/json", "Accept-Language: zh-CN,zh;q=0.9,en;q=0.8"}) {
    curl_slist* next = curl_slist_append(impl->headers, h);
    if (!next) return init_error("out of memory");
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
  if (rc != CURLE_OK) return init_error(curl_easy_strerror(rc));

  // 2. The proxy text: the setting, else the operating system's.
  std::string proxy(trim_unicode(proxySetting));
  if (proxy.empty()) {
    auto system = options.systemProxy ? options.systemProxy() : read_system_proxy();
    if (system) proxy = *system;
  } else if (auto ok = check_proxy_setting(proxy); !ok) {
    return std::unexpected(ok.error());
  }
  // 3./4. Without one libcurl keeps its environment proxies; an explicit one replaces
  // them, NO_PROXY included.
  if (!proxy.empty()) {
    if (curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str()) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_NOPROXY, "") != CURLE_OK) {
      return std::unexpected(AppError::invalid_settings("代理地址无法使用。"));
    }
    impl->proxyInUse = true;
  }

  // 6. The process-wide pacers.
  impl->pacers = pacers;
  if (!impl->pacers.webApi || !impl->pacers.storefront) return init_error("request pacers missing");
  return SteamClient(std::move(impl));
}

Result<std::string> fetch_bytes(SteamClient& client, std::string_view url, std::string_view label,
                                ServiceKind kind) {
  auto body = fetch_body(client, url, label, kind);
  if (!body) return std::unexpected(std::move(body.error().error));
  return std::move(*body);
}

FetchResult<std::string> fetch_body(SteamClient& client, std::string_view url,
                                    std::string_view label, ServiceKind kind) {
  auto& im = client.impl();
  RequestPacer& pacer = kind == ServiceKind::WebApi ? *im.pacers.webApi : *im.pacers.storefront;
  std::optional<FetchError> last;
  auto answered = [](AppError e) { return std::unexpected(FetchError{std::move(e), false}); };
  int attempts = 0;
  while (true) {
    if (attempts == 3) return std::unexpected(std::move(*last));
    const int index = attempts++;
    if (im.stop) {
      if (!pacer.wait_turn(*im.stop)) return answered(cancelled_error(label));
    } else {
      pacer.wait_turn();
    }
    Attempt a = im.perform(url);
    if (!a.responseArrived) {
      const SendFailure failure = classify_send_failure(a.code, a.osErrno, a.connectCode);
      last = FetchError{send_failure_error(failure, label, im.proxyInUse),
                        failure == SendFailure::Connect || failure == SendFailure::Timeout};
      if (index < 2) im.pause(backoff_delay(index, im.timer->wall_ms()));
      if (im.stopped()) return std::unexpected(std::move(*last));
      continue;
    }
    if (a.code != CURLE_OK) {
      // The body broke off (or could not be decoded): not retried.
      return answered(body_read_error(label, curl_easy_strerror(a.code)));
    }
    StatusDecision d = decide_status(static_cast<int>(a.status), kind, index, label);
    switch (d.action) {
      case StatusDecision::Action::ReturnBody:
        pacer.note_served();
        return std::move(a.body);
      case StatusDecision::Action::RateLimited: {
        last = FetchError{std::move(d.error), false};
        const std::uint64_t retryAfter = parse_retry_after(a.retryAfter);
        pacer.note_rate_limited(retryAfter > 0
                                    ? std::optional(std::chrono::seconds(static_cast<std::int64_t>(
                                          std::min<std::uint64_t>(retryAfter, 86'400))))
                                    : std::nullopt);
        im.pause(rate_limit_wait(retryAfter));
        break;
      }
      case StatusDecision::Action::Retry:
        last = FetchError{std::move(d.error), false};
        im.pause(backoff_delay(index, im.timer->wall_ms()));
        break;
      case StatusDecision::Action::Fail:
        return answered(std::move(d.error));
    }
    if (im.stopped()) return std::unexpected(std::move(*last));
  }
}

}  // namespace kelvora
