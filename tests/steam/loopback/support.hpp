#pragma once

// Shared pieces of the loopback tests: an AppState in a temporary directory, a retry
// timer that records instead of sleeping, scripted server answers, event recording.

#include <stdlib.h>
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "app/startup.hpp"
#include "http_server.hpp"
#include "lib/event_sink.hpp"
#include "platform/secret.hpp"
#include "steam/steam_client.hpp"
#include "support/temp_dir.hpp"

namespace kelvora::testing {

using testserver::HttpReply;
using testserver::HttpRequest;
using testserver::HttpServer;

/// Records the back-off and rate-limit waits without sleeping; jitter 0.
class RecordingTimer final : public RetryTimer {
 public:
  void sleep_for(std::chrono::milliseconds d) const override {
    std::lock_guard lk(m_);
    sleeps_.push_back(d.count());
  }
  std::int64_t wall_ms() const override { return 1'700'000'000'000; }
  std::vector<std::int64_t> sleeps() const {
    std::lock_guard lk(m_);
    return sleeps_;
  }

 private:
  mutable std::mutex m_;
  mutable std::vector<std::int64_t> sleeps_;
};

/// A started AppState over a temporary data directory with a fixed clock.
struct TestApp {
  explicit TestApp(std::int64_t now = 1'750'000'000) : clock(std::make_shared<FixedClock>(now)) {
    // Requests in these tests go straight to the loopback server unless a test sets
    // a proxy itself.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                          "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      unsetenv(v);
    }
    StartupOptions o;
    o.dataDir = dir.path() / "data";
    o.clock = clock;
    o.secrets = std::make_shared<platform::FileKeyProtector>(dir.path() / "config" / "secret.key");
    auto started = start_app_state(o);
    if (!started) throw std::runtime_error(started.error().text);
    state = std::move(*started);
  }

  std::filesystem::path data_file() const { return state->dataPath; }

  TempDir dir;
  std::shared_ptr<FixedClock> clock;
  std::unique_ptr<AppState> state;
};

/// Client options aimed at `base` for both services, with no system proxy.
inline SteamClientOptions loopback_options(const std::string& base,
                                           std::shared_ptr<const RetryTimer> timer = nullptr) {
  SteamClientOptions o;
  o.endpoints = SteamEndpoints{base, base};
  o.timer = std::move(timer);
  o.systemProxy = [] { return std::optional<std::string>(); };
  return o;
}

/// Answers from a queue, then `fallback`.
class Script {
 public:
  explicit Script(HttpReply fallback = HttpReply::json("{}")) : fallback_(std::move(fallback)) {}
  void push(HttpReply r, int times = 1) {
    std::lock_guard lk(m_);
    for (int i = 0; i < times; ++i) queue_.push_back(r);
  }
  void set_fallback(HttpReply r) {
    std::lock_guard lk(m_);
    fallback_ = std::move(r);
  }
  HttpReply next() {
    std::lock_guard lk(m_);
    if (queue_.empty()) return fallback_;
    HttpReply r = std::move(queue_.front());
    queue_.pop_front();
    return r;
  }

 private:
  std::mutex m_;
  std::deque<HttpReply> queue_;
  HttpReply fallback_;
};

/// A loopback server answering from a Script.
struct ScriptedServer {
  Script script;
  HttpServer server{[this](const HttpRequest&) { return script.next(); }};
};

inline HttpReply reply_with(int status, std::string body = "{}", testserver::Headers headers = {}) {
  HttpReply r = HttpReply::json(std::move(body), status);
  for (auto& h : headers) r.headers.push_back(std::move(h));
  return r;
}

inline HttpReply action_reply(HttpReply::Action a, std::string body = std::string(4000, 'x')) {
  HttpReply r = HttpReply::json(std::move(body));
  r.action = a;
  return r;
}

/// Starts `argv` (the program first) as a user whose home, config and data folders lie in
/// `home`, with standard output and error going to the files home/"out" and home/"err".
/// The process id, or -1 when it could not start.
pid_t spawn_as_user(const std::filesystem::path& home, std::vector<std::string> argv,
                    const std::vector<std::string>& extraEnv = {});

/// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port();

inline constexpr const char* kTinyproxy = "/usr/bin/tinyproxy";
/// The name the test proxy puts in the Via header of what it forwards.
inline constexpr const char* kViaName = "kelvora-test-proxy";

/// Whether something accepts connections on 127.0.0.1:`port`.
bool accepts_connections(std::uint16_t port);

/// A tinyproxy of our own on a loopback port, with its configuration in a temporary
/// directory; stopped (by its process id) when the object goes.
class Tinyproxy {
 public:
  Tinyproxy();
  ~Tinyproxy();
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;
  bool running() const { return pid_ > 0 && accepts_connections(port_); }
  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

/// Seconds between two request arrivals.
inline double gap(const HttpRequest& a, const HttpRequest& b) {
  return std::chrono::duration<double>(b.receivedAt - a.receivedAt).count();
}

struct RecordedEvent {
  std::string name;
  std::string payload;
};

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, std::string payloadJson) override {
    std::lock_guard lk(m_);
    events_.push_back({std::string(event), std::move(payloadJson)});
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lk(m_);
    return events_;
  }

 private:
  mutable std::mutex m_;
  std::vector<RecordedEvent> events_;
};

}  // namespace kelvora::testing
