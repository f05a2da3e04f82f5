#include "steam/steam_client.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "platform/system_proxy.hpp"
#include "platform/system_proxy_values.hpp"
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
  return platform::normalize_proxy_address(*address);
}

namespace {

// What a request gives back when its run was cancelled before it went out. The caller
// that set the stop flag sees the flag and does not report this text.
AppError cancelled_error(std::string_view label) {
  return AppError::network(std::string(label) + ": 已取消");
}

}  // namespace

struct SteamClient::Impl {
  std::optional<HttpTransport> transport;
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
  auto impl = std::make_unique<SteamClient::Impl>();
  impl->endpoints = options.endpoints;
  impl->timer = options.timer ? options.timer : std::make_shared<RealRetryTimer>();
  impl->clock = clock ? std::move(clock) : std::make_shared<SystemClock>();

  // The proxy text: the setting, else the operating system's.
  std::string proxy(trim_unicode(proxySetting));
  if (proxy.empty()) {
    auto system = options.systemProxy ? options.systemProxy() : read_system_proxy();
    if (system) proxy = *system;
  } else if (auto ok = check_proxy_setting(proxy); !ok) {
    return std::unexpected(ok.error());
  }
  impl->proxyInUse = !proxy.empty();

  auto transport = HttpTransport::open({.connectTimeout = options.connectTimeout,
                                        .requestTimeout = options.requestTimeout,
                                        .proxy = std::move(proxy)});
  if (!transport) return std::unexpected(std::move(transport.error()));
  impl->transport.emplace(std::move(*transport));

  // The process-wide pacers.
  impl->pacers = pacers;
  if (!impl->pacers.webApi || !impl->pacers.storefront) {
    return std::unexpected(AppError::network("初始化网络客户端失败: request pacers missing"));
  }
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
    HttpAttempt a = im.transport->get(url);
    if (a.outcome == HttpAttempt::Outcome::NoResponse) {
      const SendFailure failure = a.sendFailure;
      last = FetchError{send_failure_error(failure, label, im.proxyInUse),
                        failure == SendFailure::Connect || failure == SendFailure::Timeout};
      if (index < 2) im.pause(backoff_delay(index, im.timer->wall_ms()));
      if (im.stopped()) return std::unexpected(std::move(*last));
      continue;
    }
    if (a.outcome == HttpAttempt::Outcome::BodyFailed) {
      // The body broke off (or could not be decoded): not retried.
      return answered(body_read_error(label, a.bodyFailure, a.errorText));
    }
    StatusDecision d = decide_status(a.status, kind, index, label);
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
