// kelvora-steam-test-server: a pretend Steam on 127.0.0.1 for end-to-end tests.
//
//   kelvora-steam-test-server [--port N] [--config FILE] [--port-file FILE]
//
// Prints "listening <base url>" on stdout once it accepts connections (and writes the
// port number to --port-file when given), then serves until SIGINT/SIGTERM. The
// configuration format and the control endpoints are described in steam_fixture.hpp.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "steam_fixture.hpp"

namespace {
volatile std::sig_atomic_t gStop = 0;
void on_signal(int) {
  gStop = 1;
}
}  // namespace

int main(int argc, char** argv) {
  using namespace kelvora::testserver;
  std::uint16_t port = 0;
  std::string configFile;
  std::string portFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "missing value for " << a << "\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--port") {
      port = static_cast<std::uint16_t>(std::stoul(next()));
    } else if (a == "--config") {
      configFile = next();
    } else if (a == "--port-file") {
      portFile = next();
    } else {
      std::cerr
          << "usage: kelvora-steam-test-server [--port N] [--config FILE] [--port-file FILE]\n";
      return 2;
    }
  }
  FixtureConfig config;
  if (!configFile.empty()) {
    std::ifstream in(configFile, std::ios::binary);
    if (!in) {
      std::cerr << "cannot read " << configFile << "\n";
      return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto err = parse_fixture_config(text, config)) {
      std::cerr << "bad config: " << *err << "\n";
      return 1;
    }
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  SteamTestServer server(std::move(config), port);
  if (!portFile.empty()) {
    std::ofstream(portFile) << server.http().port() << "\n";
  }
  std::cout << "listening " << server.base_url() << std::endl;
  while (!gStop) ::pause();
  server.http().stop();
  return 0;
}
