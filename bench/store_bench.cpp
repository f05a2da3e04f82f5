// Generates synthetic libraries and times a cold load and a save of the data file,
// side by side with Node on the very same file. Each measurement runs in a fresh process
// so both sides start cold.
//
//   kelvora-bench-store [--runs N] [--only typical|collector] [--keep DIR]
//   kelvora-bench-store --profile FILE     (time the phases of one load and serialise)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lib/clock.hpp"
#include "platform/secret.hpp"
#include "store/codec.hpp"
#include "store/normalize.hpp"
#include "store/persistence.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using namespace kelvora;
using kelvora::bench::kNow;
using kelvora::bench::LibraryShape;
using kelvora::bench::make_library;

namespace {

// Gives fractional milliseconds, so 1,500 microseconds come out as 1.5. steady_clock is monotonic,
// so an adjustment of the wall clock during a run cannot distort a figure.
double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Child mode: one cold load and one save of `path`. Prints "<load ms> <save ms>".
int run_child(const fs::path& path, const fs::path& keyFile) {
  // The same fixed instant that main uses to write the file, so steps that depend on the time do
  // not vary between runs.
  FixedClock clock(kNow);
  platform::FileKeyProtector secrets(keyFile);
  auto t0 = std::chrono::steady_clock::now();
  auto store = load_store(path, clock, secrets);
  const double loadMs = ms_since(t0);
  if (!store) {
    std::fprintf(stderr, "load failed: %s\n", store.error().message().c_str());
    return 1;
  }
  // An invalid document can come back as a fresh, empty store instead of an error, which would
  // pass as a very fast load. Exit code 1 makes run_line fail, and main stops.
  if (store->games.empty()) {
    std::fprintf(stderr, "load gave an empty library (file moved aside?)\n");
    return 1;
  }
  // The timer restarts after both checks, so they count towards neither figure. The save goes to
  // the path just loaded, so a later child loads a file that has already been rewritten.
  t0 = std::chrono::steady_clock::now();
  auto saved = save_store(path, *store, clock, secrets);
  const double saveMs = ms_since(t0);
  if (!saved) {
    std::fprintf(stderr, "save failed: %s\n", saved.error().message().c_str());
    return 1;
  }
  // main reads this back with sscanf through run_line, which takes only the first line of stdout.
  // Messages therefore go to stderr.
  std::printf("%.2f %.2f\n", loadMs, saveMs);
  return 0;
}

// Profile mode: where a load and a save spend their time.
int run_profile(const fs::path& path) {
  auto t0 = std::chrono::steady_clock::now();
  std::string text;
  {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 1;
    const auto size = static_cast<std::size_t>(fs::file_size(path));
    // Reserving first leaves kPadding spare bytes of capacity behind the text, and the resize then
    // stays within that one allocation.
    text.reserve(size + json::kPadding);
    text.resize(size);
    if (std::fread(text.data(), 1, size, f) != size) return 1;
    std::fclose(f);
  }
  const double readMs = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  auto store = decode_store(text);
  const double decodeMs = ms_since(t0);
  if (!store) return 1;
  t0 = std::chrono::steady_clock::now();
  normalize_store(*store, kNow);
  const double normMs = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  // The second argument is a fixed text, so no key protector takes part, and nothing goes to disk:
  // the figure covers serialising alone, unlike the save time in run_child.
  const std::string out = encode_store(*store, "kv1:x");
  const double encodeMs = ms_since(t0);
  std::printf("read %.1f ms, parse+decode %.1f ms, normalise %.1f ms, serialise %.1f ms\n", readMs,
              decodeMs, normMs, encodeMs);
  return 0;
}

// Runs a command and reads its first output line.
bool run_line(const std::string& cmd, std::string& line) {
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[256];
  line.clear();
  // Takes at most 255 characters, the newline included. A command that prints nothing leaves the
  // line empty, which counts as a failure below, just as a non-zero exit status does.
  if (std::fgets(buf, sizeof buf, p)) line = buf;
  return ::pclose(p) == 0 && !line.empty();
}

// Makes one shell word of s for popen. A single quote cannot be escaped inside single quotes, so
// each one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values: 4, 1, 3, 2 sorts to 1, 2, 3, 4, and index 2 holds 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string only;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Both modes return at once, so options after them are not read. An option that lacks its
    // value matches no branch and ends in the usage text with exit code 2.
    if (a == "--child" && i + 2 < argc) return run_child(argv[i + 1], argv[i + 2]);
    if (a == "--profile" && i + 1 < argc) return run_profile(argv[i + 1]);
    if (a == "--runs" && i + 1 < argc) {
      // atoi gives 0 for text that holds no number; max lifts that to 1, so the medians have at
      // least one sample.
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--only typical|collector] [--keep DIR]\n",
                   argv[0]);
      return 2;
    }
  }

  // The resolved path of the running binary, so the child command works whatever argv[0] holds.
  const std::string self = fs::canonical("/proc/self/exe").string();
  fs::path dir = keep.empty()
                     ? fs::temp_directory_path() / ("kelvora-bench-" + std::to_string(::getpid()))
                     : fs::path(keep);
  fs::create_directories(dir);
  const fs::path keyFile = dir / "secret.key";
  const bool haveNode = std::system("node --version >/dev/null 2>&1") == 0;

  const LibraryShape shapes[] = {bench::kTypicalLibrary, bench::kCollectorLibrary};
  std::printf("%-10s %9s %9s %9s %7s | %9s %9s %7s\n", "library", "file MB", "load ms", "node ms",
              "ratio", "save ms", "node ms", "ratio");
  int status = 0;
  for (const auto& shape : shapes) {
    if (!only.empty() && only != shape.name) continue;
    const fs::path path = dir / (std::string(shape.name) + ".json");
    {
      PersistedStore s = make_library(shape);
      FixedClock clock(kNow);
      platform::FileKeyProtector secrets(keyFile);
      if (auto r = save_store(path, s, clock, secrets); !r) {
        std::fprintf(stderr, "could not write %s: %s\n", path.c_str(), r.error().message().c_str());
        return 1;
      }
    }
    const double mb = static_cast<double>(data_file_size(path)) / (1024.0 * 1024.0);

    std::vector<double> load, save, nodeLoad, nodeSave;
    for (int r = 0; r < runs; ++r) {
      std::string line;
      if (!run_line(
              quote(self) + " --child " + quote(path.string()) + " " + quote(keyFile.string()),
              line)) {
        std::fprintf(stderr, "child run failed\n");
        return 1;
      }
      double l = 0, s = 0;
      std::sscanf(line.c_str(), "%lf %lf", &l, &s);
      load.push_back(l);
      save.push_back(s);
      if (haveNode) {
        if (!run_line("node " + quote(KELVORA_BENCH_NODE_SCRIPT) + " " + quote(path.string()),
                      line)) {
          std::fprintf(stderr, "node run failed\n");
          return 1;
        }
        double nl = 0, ns = 0;
        std::sscanf(line.c_str(), "%lf %lf", &nl, &ns);
        nodeLoad.push_back(nl);
        nodeSave.push_back(ns);
      }
    }
    // A ratio below 1 means this side is faster: 50 ms against 100 ms for Node prints 0.50.
    const double ml = median(load), ms = median(save);
    if (haveNode) {
      const double nl = median(nodeLoad), ns = median(nodeSave);
      std::printf("%-10s %9.1f %9.1f %9.1f %7.2f | %9.1f %9.1f %7.2f\n", shape.name, mb, ml, nl,
                  ml / nl, ms, ns, ms / ns);
    } else {
      std::printf("%-10s %9.1f %9.1f %9s %7s | %9.1f %9s %7s\n", shape.name, mb, ml, "-", "-", ms,
                  "-", "-");
    }
  }
  std::printf(
      "(median of %d fresh processes each; ratio = ours / node; goal for the collector "
      "library: <= 0.50)\n"
      "load: read + parse + decode + normalise vs readFileSync + JSON.parse; save: normalise + "
      "serialise + write + fsync + rename vs JSON.stringify(v, null, 2) + write + fsync + "
      "rename\n",
      runs);
  if (!haveNode) std::printf("node not found: no comparison\n");
  // A directory named with --keep stays, with its data files, which can then serve as input for
  // --profile.
  if (keep.empty()) fs::remove_all(dir);
  return status;
}
