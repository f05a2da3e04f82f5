#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: every answer comes from a handler and
// can misbehave on purpose (delays, dropped connections, resets, stalls, compressed
// bodies, redirects). It records every request with the time it arrived.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kelvora::testserver {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // path + "?" + query, as sent
  std::string path;
  std::string query;
  Headers headers;  // names lower-cased
  std::string body;
  std::chrono::steady_clock::time_point receivedAt;
  int connection = 0;  // which accepted connection carried it

  /// The first header of that (lower-case) name, or "".
  std::string header(std::string_view name) const;
  /// A decoded query parameter, or "".
  std::string param(std::string_view name) const;
};

struct HttpReply {
  enum class Encoding { Identity, Gzip, Brotli };
  enum class Action {
    Respond,            // a normal answer
    CloseWithoutReply,  // close the connection before sending anything
    CloseMidBody,       // headers, half the body, then a clean close
    ResetMidBody,       // headers, half the body, then a TCP reset
    StallMidBody,       // headers, half the body, then `stall` of silence, then the rest
    Hang,               // never answer (until the client gives up)
  };

  int status = 200;
  std::string reason;  // empty: the standard phrase (or nothing for unknown codes)
  Headers headers;
  std::string body;
  Encoding encoding = Encoding::Identity;
  Action action = Action::Respond;
  std::chrono::milliseconds delay{0};  // before anything is sent
  std::chrono::milliseconds stall{0};

  static HttpReply json(std::string body, int status = 200);
  static HttpReply redirect(std::string location, int status = 302);
};

class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  /// Listens on 127.0.0.1:`port` (0 = any free port) and serves until destroyed.
  explicit HttpServer(Handler handler, std::uint16_t port = 0);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:<port>"
  std::string base_url() const;

  std::vector<HttpRequest> requests() const;
  void clear_requests();
  /// Number of connections accepted so far.
  int connections() const { return connections_.load(); }

  void stop();

 private:
  void accept_loop();
  void serve(int fd, int connection);
  bool send_reply(int fd, const HttpReply& reply);
  /// Sleeps `d` unless the server stops first; false when stopping.
  bool pause(std::chrono::milliseconds d);

  Handler handler_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::condition_variable stopCv_;
  std::vector<std::thread> workers_;
  std::vector<HttpRequest> requests_;
};

/// Whether this build can send Brotli answers (libbrotlienc was found).
bool brotli_available();

/// gzip and Brotli encodings of a body.
std::string gzip_compress(std::string_view data);
std::string brotli_compress(std::string_view data);

/// Standard reason phrase of a status ("" when the code has none).
std::string_view standard_reason(int status);

}  // namespace kelvora::testserver
