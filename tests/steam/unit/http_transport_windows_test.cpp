// The WinHTTP transport against a small Winsock server in the test process: the Steam
// client must give the very texts the Linux build gives for the same server behaviour
// (tests/steam/loopback/fetch_test.cpp holds them for libcurl).

#include "steam/http_transport.hpp"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "steam/steam_client.hpp"

namespace kelvora {
namespace {

using namespace std::chrono_literals;

struct Request {
  std::string target;  // as sent: a path, or an absolute address through a proxy
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased

  std::string header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k == name) return v;
    }
    return "";
  }
};

struct Reply {
  enum class Action { Respond, CloseWithoutReply, CloseMidBody, ResetMidBody, StallMidBody, Hang };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Action action = Action::Respond;
};

Reply reply(int status, std::string body = "", decltype(Reply::headers) headers = {}) {
  return Reply{status, std::move(headers), std::move(body), Reply::Action::Respond};
}
Reply act(Reply::Action action) {
  return Reply{200, {}, std::string(4000, 'x'), action};
}

class WinsockInit {
 public:
  WinsockInit() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockInit() { WSACleanup(); }
};

// HTTP/1.1 on 127.0.0.1, one request per connection ("Connection: close"). Every wait
// polls the stop flag, so the destructor ends the threads promptly.
class Server {
 public:
  using Handler = std::function<Reply(const Request&)>;

  explicit Server(Handler handler) : handler_(std::move(handler)) {
    listen_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listen_, 16);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~Server() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : workers_) t.join();
    closesocket(listen_);
  }

  std::uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Request> requests() const {
    std::lock_guard lk(m_);
    return requests_;
  }

 private:
  bool readable(SOCKET s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{0, ms * 1000};
    return select(0, &set, nullptr, nullptr, &tv) > 0;
  }

  // Sleeps `d` in short steps; false when the server stops meanwhile.
  bool pause(std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
      if (stop_) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  void accept_loop() {
    while (!stop_) {
      if (!readable(listen_, 20)) continue;
      SOCKET c = accept(listen_, nullptr, nullptr);
      if (c == INVALID_SOCKET) continue;
      workers_.emplace_back([this, c] { serve(c); });
    }
  }

  void send_all(SOCKET c, std::string_view data) {
    while (!data.empty()) {
      const int n = send(c, data.data(), static_cast<int>(data.size()), 0);
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void serve(SOCKET c) {
    std::string buffer;
    while (buffer.find("\r\n\r\n") == std::string::npos && !stop_) {
      if (!readable(c, 20)) continue;
      char chunk[4096];
      const int n = recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      if (buffer.front() == '\x16') {
        // A TLS handshake on this plain port: answer in plain HTTP, as real servers do.
        send_all(c, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        closesocket(c);
        return;
      }
    }
    const std::size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) {
      closesocket(c);
      return;
    }
    Request req;
    const std::string head = buffer.substr(0, end);
    std::size_t pos = head.find("\r\n");
    const std::string line = head.substr(0, pos);
    req.target = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
    while (pos != std::string::npos && pos + 2 < head.size()) {
      const std::size_t next = head.find("\r\n", pos + 2);
      const std::string h =
          head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      const std::size_t colon = h.find(':');
      if (colon != std::string::npos) {
        std::string name = h.substr(0, colon);
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string value = h.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        req.headers.emplace_back(name, value);
      }
      pos = next;
    }
    {
      std::lock_guard lk(m_);
      requests_.push_back(req);
    }
    const Reply r = handler_(req);
    using A = Reply::Action;
    if (r.action == A::CloseWithoutReply) {
      closesocket(c);
      return;
    }
    if (r.action == A::Hang) {
      // Until the client gives up (closes) or the server stops.
      while (!stop_) {
        if (!readable(c, 20)) continue;
        char ch;
        if (recv(c, &ch, 1, 0) <= 0) break;
      }
      closesocket(c);
      return;
    }
    std::string text = "HTTP/1.1 " + std::to_string(r.status) + " X\r\n";
    for (const auto& [k, v] : r.headers) text += k + ": " + v + "\r\n";
    text += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (r.action == A::Respond) {
      send_all(c, text + r.body);
      shutdown(c, SD_SEND);
      pause(50ms);
      closesocket(c);
      return;
    }
    send_all(c, text + r.body.substr(0, r.body.size() / 2));
    if (r.action == A::ResetMidBody) {
      pause(20ms);  // let the client read what was sent
      linger l{1, 0};
      setsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    } else if (r.action == A::StallMidBody) {
      if (pause(20s)) send_all(c, r.body.substr(r.body.size() / 2));
    }
    closesocket(c);
  }

  Handler handler_;
  SOCKET listen_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  mutable std::mutex m_;
  std::vector<Request> requests_;
};

// A port with nothing listening on it.
std::uint16_t closed_port() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  closesocket(s);
  return ntohs(addr.sin_port);
}

class NoWaitTimer final : public RetryTimer {
 public:
  void sleep_for(std::chrono::milliseconds) const override {}
  std::int64_t wall_ms() const override { return 0; }
};

// fetch_bytes through a fresh client, as the program makes them.
Result<std::string> fetch(const std::string& url, std::string_view proxy = "",
                          std::chrono::milliseconds timeout = 25s,
                          ServiceKind kind = ServiceKind::WebApi,
                          std::string_view label = "Steam 游戏库") {
  static const SteamPacers pacers = SteamPacers::make(1ms);
  SteamClientOptions o;
  o.timer = std::make_shared<NoWaitTimer>();
  o.systemProxy = [] { return std::nullopt; };
  o.requestTimeout = timeout;
  auto client = build_steam_client(pacers, nullptr, proxy, o);
  if (!client) return std::unexpected(client.error());
  return fetch_bytes(*client, url, label, kind);
}

std::string message(const Result<std::string>& r) {
  return r ? "(success) " + *r : r.error().message();
}

// gzip -9 of "hello hello hello".
const std::string kGzipHello(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\x57\xc8\x40\x90\x00\x80\x88\xf9"
    "\xe5\x11\x00\x00\x00",
    28);

TEST(WinHttpTransport, OneAttemptGivesStatusRetryAfterAndBodyWithTheFixedHeaders) {
  WinsockInit ws;
  Server s([](const Request&) { return reply(429, "slow down", {{"Retry-After", "7"}}); });
  auto t = HttpTransport::open({});
  ASSERT_TRUE(t) << t.error().message();
  const HttpAttempt a = t->get(s.base() + "/IPlayerService/GetOwnedGames/v1/?key=k&format=json");
  EXPECT_EQ(a.outcome, HttpAttempt::Outcome::Response);
  EXPECT_EQ(a.status, 429);
  EXPECT_EQ(a.retryAfter, "7");
  EXPECT_EQ(a.body, "slow down");
  const auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/IPlayerService/GetOwnedGames/v1/?key=k&format=json");
  EXPECT_EQ(reqs[0].header("user-agent"), kUserAgent);
  EXPECT_EQ(reqs[0].header("accept"), "application/json");
  EXPECT_EQ(reqs[0].header("accept-language"), "zh-CN,zh;q=0.9,en;q=0.8");
  EXPECT_EQ(reqs[0].header("cookie"), "");
}

TEST(WinHttpTransport, CompressedAnswersArriveDecoded) {
  WinsockInit ws;
  Server s([](const Request& r) {
    if (r.target == "/gzip") return reply(200, kGzipHello, {{"Content-Encoding", "gzip"}});
    // A zlib stream with fixed Huffman codes.
    return reply(
        200, std::string("\x78\x01\xcb\x48\xcd\xc9\xc9\x57\xc8\x40\x90\x00\x3a\x2e\x06\x7d", 16),
        {{"Content-Encoding", "deflate"}});
  });
  EXPECT_EQ(message(fetch(s.base() + "/gzip")), "(success) hello hello hello");
  EXPECT_EQ(message(fetch(s.base() + "/deflate")), "(success) hello hello hello");
  // Compression is asked for only where WinHTTP undoes it itself.
  const std::string asked = s.requests().at(0).header("accept-encoding");
  EXPECT_TRUE(asked.empty() || asked.find("gzip") != std::string::npos) << asked;
}

TEST(WinHttpTransport, FailuresReadAsOnLinux) {
  WinsockInit ws;
  using A = Reply::Action;
  struct Case {
    const char* name;
    Reply answer;
    std::chrono::milliseconds timeout;
    std::string message;
    std::size_t requests;
  };
  Reply badGzip = reply(200, "not gzip at all", {{"Content-Encoding", "gzip"}});
  const Case cases[] = {
      {"time-out", act(A::Hang), 300ms, "访问 Steam 超时。请检查网络或设置本地代理后重试。", 3},
      {"closed without reply", act(A::CloseWithoutReply), 25s,
       "无法连接 Steam：Steam 游戏库: 请求未完成（未使用代理）", 3},
      {"too many redirects", reply(302, "", {{"Location", "/again"}}), 25s,
       "无法连接 Steam：Steam 游戏库: 网络请求失败（未使用代理）", 3 * 4},
      {"reset mid-body", act(A::ResetMidBody), 25s,
       "无法连接 Steam：读取 Steam 游戏库 响应失败: Failure when receiving data from the peer", 1},
      {"closed mid-body", act(A::CloseMidBody), 25s,
       "无法连接 Steam：读取 Steam 游戏库 响应失败: Transferred a partial file", 1},
      {"time-out mid-body", act(A::StallMidBody), 2s,
       "无法连接 Steam：读取 Steam 游戏库 响应失败: Timeout was reached", 1},
      {"undecodable body", badGzip, 25s,
       "无法连接 Steam：读取 Steam 游戏库 响应失败: Unrecognized or bad HTTP Content or "
       "Transfer-Encoding",
       1},
      {"server error", reply(503), 25s,
       "Steam 返回了异常的响应：Steam 游戏库 返回 HTTP 503 Service Unavailable", 3},
      {"unauthorized", reply(403), 25s, "Steam API Key 无效或已被吊销，请重新生成。", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server s([&](const Request&) { return c.answer; });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(message(fetch(s.base() + "/x", "", c.timeout)), c.message);
    EXPECT_EQ(s.requests().size(), c.requests);
    // Each attempt ends by the whole-request time-out, not a later one of WinHTTP's own.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3 * c.timeout + 5s);
  }
}

TEST(WinHttpTransport, ConnectFailuresReadAsOnLinux) {
  WinsockInit ws;
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port());
  EXPECT_EQ(message(fetch(refused + "/x")),
            "无法连接 Steam：Steam 游戏库: 无法建立连接（网络或代理不可用）（未使用代理）");
  EXPECT_EQ(message(fetch("http://kelvora-test.invalid/x")),
            "无法连接 Steam：Steam 游戏库: 无法建立连接（网络或代理不可用）（未使用代理）");
  // https to a plain-http server: the handshake fails (certificates are checked too).
  Server s([](const Request&) { return reply(200, "{}"); });
  EXPECT_EQ(message(fetch("https://127.0.0.1:" + std::to_string(s.port()) + "/x", "", 25s,
                          ServiceKind::Storefront, "商店 AppID 570")),
            "无法连接 Steam：商店 AppID 570: 无法建立连接（网络或代理不可用）（未使用代理）");
}

TEST(WinHttpTransport, FollowsUpToThreeRedirects) {
  WinsockInit ws;
  Server s([](const Request& r) {
    if (r.target == "/final") return reply(200, "\"done\"");
    const int hop = r.target == "/" ? 0 : r.target.back() - '0';
    return reply(301, "", {{"Location", hop < 2 ? "/hop" + std::to_string(hop + 1) : "/final"}});
  });
  EXPECT_EQ(message(fetch(s.base() + "/")), "(success) \"done\"");
  EXPECT_EQ(s.requests().size(), 4u);
}

// Wine's WinHTTP writes a wrong request line when the proxy and the target share a host
// name, so the proxy is "localhost" and the target 127.0.0.1.
TEST(WinHttpTransport, ExplicitProxyCarriesTheRequestAndItsCredentials) {
  WinsockInit ws;
  Server proxy([](const Request& r) {
    // "user:pa ss" in Basic.
    if (r.header("proxy-authorization") != "Basic dXNlcjpwYSBzcw==") {
      return reply(407, "", {{"Proxy-Authenticate", "Basic realm=\"test\""}});
    }
    return reply(200, "\"via proxy\"");
  });
  const std::string target = "http://127.0.0.1:" + std::to_string(closed_port()) + "/games?x=1";
  const std::string address = "http://user:pa%20ss@localhost:" + std::to_string(proxy.port());
  EXPECT_EQ(message(fetch(target, address)), "(success) \"via proxy\"");
  const auto reqs = proxy.requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().target, target);  // the absolute form: it went through the proxy

  // A proxy that does not answer: the connect text with the proxy note.
  EXPECT_EQ(message(fetch(target, "http://localhost:" + std::to_string(closed_port()))),
            "无法连接 Steam：Steam 游戏库: 无法建立连接（网络或代理不可用）（已使用代理）");
  // WinHTTP cannot speak TLS to a proxy.
  EXPECT_EQ(message(fetch(target, "https://localhost:8443")), "代理地址无法使用。");
}

}  // namespace
}  // namespace kelvora
