/*
 * Starts helper processes and probes loopback ports for the tests. A Tinyproxy takes a port from
 * closed_port(), writes it into its configuration, spawns the program and polls with
 * accepts_connections() until it answers. Spawn failures are reported through a process id of -1,
 * not an exception, so callers must check.
 */
#include "support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "support/child_env.hpp"

extern char** environ;

namespace kelvora::testing {

// `argv` must not be empty, and its first entry must be a path, since posix_spawn does not search
// PATH. The caller has to wait for the returned process.
pid_t spawn_as_user(const std::filesystem::path& home, std::vector<std::string> argv,
                    const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env = child_env(home, home / "xdg");
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // posix_spawn wants null-terminated pointer arrays. These point into `argv` and `env`, which
  // must stay unchanged until the call returns.
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, (home / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&fa, 2, (home / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Makes a real connection and drops it at once, so the probed server sees a client that sends
// nothing.
bool accepts_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

Tinyproxy::Tinyproxy() {
  using namespace std::chrono_literals;
  port_ = closed_port();
  const auto conf = dir_.path() / "tinyproxy.conf";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // tinyproxy reads it.
  std::ofstream(conf) << "Port " << port_ << "\n"
                      << "Listen 127.0.0.1\n"
                      << "Timeout 30\n"
                      << "MaxClients 16\n"
                      << "Allow 127.0.0.1\n"
                      << "ViaProxyName \"" << kViaName << "\"\n"
                      << "LogFile \"" << (dir_.path() / "tinyproxy.log").string() << "\"\n"
                      << "LogLevel Critical\n";
  const std::string confText = conf.string();
  // With -d tinyproxy stays in the foreground, so `pid_` is the proxy itself and the destructor's
  // signal reaches it.
  char* argv[] = {const_cast<char*>(kTinyproxy), const_cast<char*>("-d"), const_cast<char*>("-c"),
                  const_cast<char*>(confText.c_str()), nullptr};
  if (posix_spawn(&pid_, kTinyproxy, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  // Usually up in a few milliseconds; the bound is for a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  // A failed spawn ends the loop at once instead of using up the 15 s.
  while (pid_ > 0 && !accepts_connections(port_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
}

// Waiting after the signal reaps the child and lets it finish before `dir_`, destroyed after this
// body, goes.
Tinyproxy::~Tinyproxy() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname then reads back which one.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // bound but never listening, then released: connections are refused
  return ntohs(addr.sin_port);
}

}  // namespace kelvora::testing
