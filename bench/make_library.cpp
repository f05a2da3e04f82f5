// Writes one of the benchmarks' synthetic libraries as a data file the program will open:
// <data-dir>/kelvora-data.json, sealed with the key the program finds under <config-home>
// (set XDG_CONFIG_HOME=<config-home> when starting it).
//
//   kelvora-make-library <typical|collector> <data-dir> <config-home>
//
// The games with store data also get a Simplified Chinese name that differs from the
// English one, as the store gives for most games, so name and pinyin search have both to
// look at.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/clock.hpp"
#include "platform/secret.hpp"
#include "store/persistence.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using namespace kelvora;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <typical|collector> <data-dir> <config-home>\n", argv[0]);
    return 2;
  }
  const std::string_view which = argv[1];
  const bench::LibraryShape* shape = nullptr;
  for (const auto* s : {&bench::kTypicalLibrary, &bench::kCollectorLibrary}) {
    if (which == s->name) shape = s;
  }
  if (!shape) {
    std::fprintf(stderr, "unknown library %s (typical or collector)\n", argv[1]);
    return 2;
  }
  const fs::path dataDir = argv[2];
  const fs::path configHome = argv[3];
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  fs::create_directories(configHome, ec);
  if (!fs::is_directory(dataDir) || !fs::is_directory(configHome)) {
    std::fprintf(stderr, "could not create %s or %s\n", argv[2], argv[3]);
    return 1;
  }
  // The key file is created where the program will look for it.
  ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  auto secrets = platform::FileKeyProtector::for_current_user();

  PersistedStore s = bench::make_library(*shape);
  constexpr std::string_view englishTail = ": The Long Road";
  for (const auto& g : s.games) {
    auto m = s.metadata.find(app_key(g.appId));
    if (m == s.metadata.end()) continue;
    std::string local = g.name;
    if (const auto at = local.find(englishTail); at != std::string::npos) {
      local.replace(at, englishTail.size(), "：漫漫长路");
    }
    m->second.localizedName = local;
  }

  FixedClock clock(bench::kNow);
  const fs::path file = dataDir / kDataFileName;
  if (auto r = save_store(file, s, clock, *secrets); !r) {
    std::fprintf(stderr, "could not write %s: %s\n", file.c_str(), r.error().message().c_str());
    return 1;
  }
  std::printf("%s: %zu games written to %s\n", shape->name, s.games.size(), file.c_str());
  return 0;
}
