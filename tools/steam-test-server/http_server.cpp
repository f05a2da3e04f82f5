/*
 * Runs a small HTTP/1.1 server on the loopback address that records requests, answers them through
 * the caller's handler and can play out network faults such as delays, stalls and cut replies. The
 * constructor binds the port and starts the accept thread, which gives each connection a worker
 * running serve(). That loop parses a request, logs it under mutex_, calls the handler and hands
 * the reply to send_reply(), whose false result closes the connection. stopping_ is the shared
 * signal to wind down: the poll loops look at it about every 50 ms, and pause() waits on stopCv_
 * for it.
 */
#include "http_server.hpp"

#include <arpa/inet.h>
#ifdef KELVORA_HAVE_BROTLI
#include <brotli/encode.h>
#endif
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace kelvora::testserver {

namespace {

// Changes ASCII letters only, whatever the locale, and leaves other bytes as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Decodes query text: "a+b%41" gives "a bA". A percent sign with fewer than two characters after
// it is kept as it stands.
std::string url_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// send() may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns a
// peer that has gone away into a false result; otherwise SIGPIPE could end the whole test process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// serve() stores the names in lower case and the comparison is exact, so `name` must be lower case
// too. The first match wins, and a missing header looks the same as an empty one.
std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return {};
}

std::string HttpRequest::param(std::string_view name) const {
  std::string_view q = query;
  while (!q.empty()) {
    const auto amp = q.find('&');
    const std::string_view pair = q.substr(0, amp);
    const auto eq = pair.find('=');
    // The name is decoded before it is compared, and the first match wins. For "a=1&b=%32", asking
    // for "b" gives "2"; a name with no equals sign gives an empty string, just like a missing
    // one.
    if (url_decode(pair.substr(0, eq)) == name) {
      return eq == std::string_view::npos ? "" : url_decode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return {};
}

// The body must already be JSON text; it is sent as given.
HttpReply HttpReply::json(std::string body, int status) {
  HttpReply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  r.body = std::move(body);
  return r;
}

HttpReply HttpReply::redirect(std::string location, int status) {
  HttpReply r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

std::string_view standard_reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 418:
      return "I'm a teapot";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    // An unlisted status gets an empty reason, and send_reply() then writes the status line with
    // nothing after the code.
    default:
      return "";
  }
}

std::string gzip_compress(std::string_view data) {
  z_stream zs{};
  // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead of
  // its own format.
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound() gives the worst-case size, so a single deflate() call with Z_FINISH has room
  // for the whole output; the string is then cut to the bytes really written.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

bool brotli_available() {
#ifdef KELVORA_HAVE_BROTLI
  return true;
#else
  return false;
#endif
}

std::string brotli_compress(std::string_view data) {
#ifndef KELVORA_HAVE_BROTLI
  (void)data;
  throw std::runtime_error("built without libbrotlienc");
#else
  // The size bound can be 0 when the library cannot give one, hence the fallback. `size` goes into
  // the encoder as the room available and comes out as the length written.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("BrotliEncoderCompress");
  }
  out.resize(size);
  return out;
#endif
}

// Port 0 lets the system choose a free port, which is read back into port_. The accept thread
// starts last, once the socket and port_ are set, so a failed bind leaves no thread behind.
HttpServer::HttpServer(Handler handler, std::uint16_t port) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    throw std::runtime_error(std::string("bind/listen: ") + std::strerror(errno));
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
  stop();
}

std::string HttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard lk(mutex_);
  return requests_;
}

void HttpServer::clear_requests() {
  std::lock_guard lk(mutex_);
  requests_.clear();
}

void HttpServer::stop() {
  // The exchange lets only the first call do the work, so the destructor can follow an explicit
  // stop().
  if (stopping_.exchange(true)) return;
  stopCv_.notify_all();
  // The accept thread is joined first because it is the one that adds workers; after that the list
  // can no longer grow.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lk(mutex_);
    // The workers are joined outside the lock, since they take mutex_ themselves to log a request
    // or to wait in pause(); joining them while holding it would deadlock.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
}

// Returns true when the full time has passed and false when the server is stopping, so a long
// scripted delay does not hold up stop().
bool HttpServer::pause(std::chrono::milliseconds d) {
  if (d.count() <= 0) return !stopping_;
  std::unique_lock lk(mutex_);
  return !stopCv_.wait_for(lk, d, [&] { return stopping_.load(); });
}

void HttpServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    // Requests that arrive over the same connection carry the same number, so a test can see
    // whether a client reused it.
    const int id = ++connections_;
    std::lock_guard lk(mutex_);
    workers_.emplace_back([this, fd, id] { serve(fd, id); });
  }
}

void HttpServer::serve(int fd, int connection) {
  // The buffer outlives a single request: bytes read past the end of one are kept and parsed as
  // the start of the next.
  std::string buffer;
  bool open = true;
  while (open && !stopping_) {
    // Read one request head (and a body announced by Content-Length).
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, 50);
      if (stopping_) break;
      if (r <= 0) continue;
      char chunk[8192];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        open = false;
        break;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
      if (buffer.front() == '\x16') {
        // A TLS handshake on this plain port: answer in plain HTTP, as real servers do.
        send_all(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        open = false;
        break;
      }
    }
    if (!open || stopping_ || headEnd == std::string::npos) break;
    HttpRequest req;
    req.receivedAt = std::chrono::steady_clock::now();
    req.connection = connection;
    const std::string head = buffer.substr(0, headEnd);
    buffer.erase(0, headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto sp1 = requestLine.find(' ');
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the six characters
    // from 4, "/a?x=1".
    const auto sp2 = requestLine.find(' ', sp1 + 1);
    req.method = requestLine.substr(0, sp1);
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    // A proxy forwards plain-http requests with the absolute address.
    std::string target = req.target;
    if (target.starts_with("http://")) {
      const auto slash = target.find('/', 7);
      target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    const auto qm = target.find('?');
    req.path = target.substr(0, qm);
    req.query = qm == std::string::npos ? "" : target.substr(qm + 1);
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      const std::string line = head.substr(pos, e - pos);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // Names are lowered here so that header() can compare exactly. Repeated headers stay
        // separate entries, and a line without a colon is ignored.
        req.headers.emplace_back(lower(line.substr(0, colon)), value);
      }
      pos = e + 2;
    }
    const std::string contentLength = req.header("content-length");
    if (!contentLength.empty()) {
      const std::size_t need = std::stoul(contentLength);
      // Part of the body may have arrived with the head. If 4 of 10 bytes are already in the
      // buffer, reading goes on until at least 10 are there, and any surplus stays for the next
      // request.
      while (buffer.size() < need && !stopping_) {
        char chunk[8192];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      req.body = buffer.substr(0, need);
      buffer.erase(0, std::min(need, buffer.size()));
    }
    {
      // Logging comes before the handler, so a request that is then dropped or left hanging still
      // shows up in requests(). The lock is released first because the handler may itself ask for
      // the log. Handlers of different connections can run at the same time.
      std::lock_guard lk(mutex_);
      requests_.push_back(req);
    }
    HttpReply reply = handler_(req);
    if (lower(req.header("connection")) == "close") open = false;
    if (!send_reply(fd, reply)) open = false;
  }
  ::close(fd);
}

bool HttpServer::send_reply(int fd, const HttpReply& reply) {
  if (!pause(reply.delay)) return false;
  using A = HttpReply::Action;
  if (reply.action == A::CloseWithoutReply) return false;
  if (reply.action == A::Hang) {
    // Wait until the client gives up (closes) or the server stops.
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char c;
        // Peeking detects a closed connection without consuming anything the client may have sent.
        if (::recv(fd, &c, 1, MSG_PEEK) <= 0) break;
      }
    }
    return false;
  }
  std::string body = reply.body;
  Headers headers = reply.headers;
  try {
    // Compression comes before the length is worked out, so Content-Length counts the encoded
    // bytes. If encoding fails, the client gets a 500 whose JSON body is the error text.
    if (reply.encoding == HttpReply::Encoding::Gzip) {
      body = gzip_compress(body);
      headers.emplace_back("Content-Encoding", "gzip");
    } else if (reply.encoding == HttpReply::Encoding::Brotli) {
      body = brotli_compress(body);
      headers.emplace_back("Content-Encoding", "br");
    }
  } catch (const std::exception& e) {
    HttpReply failed = HttpReply::json(std::string("\"") + e.what() + "\"", 500);
    return send_reply(fd, failed);
  }
  std::string reason =
      reply.reason.empty() ? std::string(standard_reason(reply.status)) : reply.reason;
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\n";
  for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
  // The head announces the full length even when the body will be cut, which is how the client can
  // tell that it is incomplete. Of a 9-byte body, 4 bytes go out first and 5 are held back or
  // never sent.
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  if (reply.action == A::Respond) return send_all(fd, head + body);

  const std::string_view firstHalf = std::string_view(body).substr(0, body.size() / 2);
  if (!send_all(fd, head) || !send_all(fd, firstHalf)) return false;
  switch (reply.action) {
    case A::ResetMidBody: {
      ::usleep(20'000);  // let the client read what was sent
      // Lingering for zero seconds makes the close() in serve() reset the connection instead of
      // ending it in the normal way.
      linger l{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      return false;
    }
    case A::StallMidBody:
      // The second half follows once the stall is over, so a patient client gets the whole body
      // and one with a shorter timeout gives up halfway.
      if (!pause(reply.stall)) return false;
      return send_all(fd, std::string_view(body).substr(body.size() / 2));
    default:
      return false;  // CloseMidBody
  }
}

}  // namespace kelvora::testserver
