// Start-up of the real program next to the least a WebKitGTK window can do: each run starts
// a fresh process on a fresh private data directory and reads, from the page's own
// performance entries, when it first painted and when its first full screen with the
// library's figures was drawn. Times count from the moment the process was started.
//
//   kelvora-bench-startup [--runs N] [--only fresh|typical|collector] [--verbose]
//                         [--program PATH] [--reference PATH]
//
// Needs a display: run it under `xvfb-run -a` on a machine without one. The last line is
// one JSON object with the medians, for scripts.

#include <fcntl.h>
#include <signal.h>
#include <simdjson.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/clock.hpp"
#include "platform/secret.hpp"
#include "store/persistence.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using namespace kelvora;

namespace {

// Launches a reference program and the real one in turn, reads the timing report each leaves
// behind, and prints medians and their ratios to the reference's first paint. main first writes
// one sealed data file per library, then calls run_once for each side in each round; run_once
// gives the child its own data directory and turns the report's clock times into offsets from
// launch. The key in the shared config directory must exist before the files are sealed, and must
// outlive the runs, because the children open the data with it. One failed run means no medians
// are printed. This variable tells the child where to write its report.
constexpr const char* kReportVariable = "KELVORA_STARTUP_REPORT";
constexpr int kRunTimeoutSeconds = 60;

// Uses the wall clock because the report's times come from another process and are compared with
// this value; both must count from the epoch.
double epoch_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct RunTimes {
  double firstPaint = 0;
  double firstScreen = 0;  // 0 for the reference, which has no data to show
  std::string detail;      // every page mark and native checkpoint, from process start
};

// A missing key and a value that is not a number both come back as nullopt, so callers need not
// tell them apart.
std::optional<double> number_at(simdjson::dom::element object, const char* key) {
  double v = 0;
  if (object[key].get(v) != simdjson::SUCCESS) return std::nullopt;
  return v;
}

// Starts `program` with a fresh data home and the report on, waits for its report.
std::optional<RunTimes> run_once(const std::string& program, const fs::path& runDir,
                                 const fs::path& configHome, const fs::path* dataFile,
                                 bool wantScreen) {
  // Clearing the directory also removes the previous run's report, which could otherwise be read
  // as this run's if the child wrote none.
  fs::remove_all(runDir);
  const fs::path dataHome = runDir / "data";
  fs::create_directories(dataHome);
  // A null dataFile leaves the data directory empty, as for a first start. Otherwise the child
  // gets a copy, so whatever it writes does not reach the master file used by later runs.
  if (dataFile) {
    fs::create_directories(dataHome / "com.kelvora.assistant");
    fs::copy_file(*dataFile, dataHome / "com.kelvora.assistant" / kDataFileName);
  }
  const fs::path report = runDir / "report.json";
  const fs::path log = runDir / "output.log";

  // Taken before the fork, so the cost of creating the process and loading the program counts
  // towards the figures.
  const double started = epoch_ms();
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    ::setenv(kReportVariable, report.c_str(), 1);
    // If the log cannot be opened, the child simply keeps the parent's output streams.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::close(out);
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  bool exited = false;
  // The steady clock keeps the time limit unaffected by changes to the wall clock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunTimeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // WNOHANG returns at once while the child still runs, which lets the loop watch the deadline.
    // The 20 ms sleep does not blur the results, as they come from the report and not from the
    // moment of exit.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    std::fprintf(stderr, "%s did not report within %d s (see %s)\n", program.c_str(),
                 kRunTimeoutSeconds, log.c_str());
    return std::nullopt;
  }
  // The parsed elements below are views into memory held by the parser, so it has to live as long
  // as they are used.
  simdjson::dom::parser parser;
  simdjson::padded_string text;
  simdjson::dom::element doc;
  simdjson::dom::element page;
  // get returns an error code and success is 0, so the bare last term is true when the page entry
  // is missing. The chain stops at the first failure, so nothing is parsed from a file that did
  // not load.
  if (simdjson::padded_string::load(report.string()).get(text) != simdjson::SUCCESS ||
      parser.parse(text).get(doc) != simdjson::SUCCESS || doc["page"].get(page)) {
    // A program that could not be executed shows up here with status 127; -1 stands for a child
    // that did not exit normally, such as one ended by a signal.
    std::fprintf(stderr, "%s wrote no report (exit status %d, see %s)\n", program.c_str(),
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1, log.c_str());
    return std::nullopt;
  }
  auto paint = number_at(page, "firstPaint");
  auto screen = number_at(page, "firstScreen");
  // The first screen is required only when the caller asks for it; the reference is accepted with
  // its paint time alone.
  if (!paint || (wantScreen && !screen)) {
    std::fprintf(stderr, "%s: the report lacks its times\n", program.c_str());
    return std::nullopt;
  }
  RunTimes t;
  // Both values are epoch milliseconds: a start at 5000.0 and a paint at 5250.5 give 250.5.
  t.firstPaint = *paint - started;
  t.firstScreen = screen ? *screen - started : 0;
  // Everything else the report holds, as offsets from process start, in time order.
  std::vector<std::pair<double, std::string>> moments;
  // Values that are not numbers are passed over, so the nested marks and resources of the page
  // group are skipped here and added separately below.
  auto add_numbers = [&](simdjson::dom::element group, const std::string& prefix) {
    simdjson::dom::object object;
    if (group.get(object)) return;
    for (auto [key, value] : object) {
      double at = 0;
      if (key != "timeOrigin" && value.get(at) == simdjson::SUCCESS) {
        moments.emplace_back(at - started, prefix + std::string(key));
      }
    }
  };
  add_numbers(doc["native"].value_unsafe(), "shell: ");
  add_numbers(page, "page: ");
  add_numbers(page["marks"].value_unsafe(), "mark: ");
  simdjson::dom::object resources;
  if (!page["resources"].get(resources)) {
    for (auto [name, span] : resources) {
      double end = 0;
      // The element at index 1 of each resource entry is taken as its end time; an entry without a
      // number there is left out.
      if (span.at(1).get(end) == simdjson::SUCCESS) {
        moments.emplace_back(end - started, "loaded: " + std::string(name));
      }
    }
  }
  // Pairs compare by time first and by name when the times are equal, which mixes the groups into
  // one timeline.
  std::sort(moments.begin(), moments.end());
  for (const auto& [at, name] : moments) {
    char line[200];
    std::snprintf(line, sizeof line, "    %8.1f ms  %s\n", at, name.c_str());
    t.detail += line;
  }
  return t;
}

// Takes a copy because sorting reorders it. An even count averages the middle two: 3, 1, 10, 2
// sorts to 1, 2, 3, 10 and gives 2.5. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0.0;
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string only;
  bool verbose = false;
  std::string program = KELVORA_BENCH_PROGRAM;
  std::string reference = KELVORA_BENCH_REFERENCE;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else if (a == "--reference" && i + 1 < argc) {
      reference = argv[++i];
    } else if (a == "--verbose") {
      verbose = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--runs N] [--only fresh|typical|collector] [--verbose] "
                   "[--program PATH] [--reference PATH]\n",
                   argv[0]);
      return 2;
    }
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Either variable is enough, but one set to an empty string counts as unset.
  if ((!display || !*display) && (!wayland || !*wayland)) {
    std::fprintf(stderr, "no display: run it as `xvfb-run -a %s`\n", argv[0]);
    return 2;
  }

  const fs::path dir =
      fs::temp_directory_path() / ("kelvora-startup-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // Kept beside the run directory and not inside it, because run_once wipes that directory and the
  // key has to survive.
  const fs::path configHome = dir / "config";
  fs::create_directories(configHome);
  // The data files are written with the key the program will find in its config home.
  ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  auto secrets = platform::FileKeyProtector::for_current_user();

  struct Case {
    std::string name;
    // Empty for the fresh case, which starts without a data file.
    std::optional<fs::path> dataFile;
    std::vector<double> paint, screen;
  };
  std::vector<Case> cases;
  cases.push_back({"fresh", std::nullopt, {}, {}});
  for (const auto& shape : {bench::kTypicalLibrary, bench::kCollectorLibrary}) {
    cases.push_back({shape.name, dir / (std::string(shape.name) + ".json"), {}, {}});
  }
  std::erase_if(cases, [&](const Case& c) { return !only.empty() && c.name != only; });
  // An empty --only keeps all the cases, so an empty list here can only mean that the name matched
  // none of them.
  if (cases.empty()) {
    std::fprintf(stderr, "unknown library %s\n", only.c_str());
    return 2;
  }
  // The files are built and sealed once, ahead of the timed rounds.
  for (const auto& c : cases) {
    if (!c.dataFile) continue;
    const auto& shape = c.name == "typical" ? bench::kTypicalLibrary : bench::kCollectorLibrary;
    PersistedStore s = bench::make_library(shape);
    FixedClock clock(bench::kNow);
    if (auto r = save_store(*c.dataFile, s, clock, *secrets); !r) {
      std::fprintf(stderr, "could not write %s: %s\n", c.dataFile->c_str(),
                   r.error().message().c_str());
      return 1;
    }
  }

  std::printf("%-10s %4s %14s %15s\n", "program", "run", "first paint ms", "first screen ms");
  std::vector<double> refPaint;
  int failures = 0;
  // Alternating runs, so a busy moment of the machine falls on every side alike.
  for (int r = 0; r < runs; ++r) {
    if (auto t = run_once(reference, dir / "run", configHome, nullptr, false)) {
      refPaint.push_back(t->firstPaint);
      std::printf("%-10s %4d %14.1f %15s\n", "reference", r + 1, t->firstPaint, "-");
      if (verbose) std::printf("%s", t->detail.c_str());
    } else {
      ++failures;
    }
    for (auto& c : cases) {
      // Points into the case itself, which stays valid because the list no longer changes size
      // after the filtering above.
      const fs::path* data = c.dataFile ? &*c.dataFile : nullptr;
      if (auto t = run_once(program, dir / "run", configHome, data, true)) {
        c.paint.push_back(t->firstPaint);
        c.screen.push_back(t->firstScreen);
        std::printf("%-10s %4d %14.1f %15.1f\n", c.name.c_str(), r + 1, t->firstPaint,
                    t->firstScreen);
        if (verbose) std::printf("%s", t->detail.c_str());
      } else {
        ++failures;
      }
    }
    std::fflush(stdout);
  }
  fs::remove_all(dir);
  // Past this check each list holds exactly one value per round, so the medians compare equal
  // numbers of runs and the reference list is not empty.
  if (failures > 0 || refPaint.empty()) {
    std::fprintf(stderr, "%d run(s) failed\n", failures);
    return 1;
  }

  const double ref = median(refPaint);
  std::printf("\nmedians of %d runs (ratio = kelvora / reference first paint)\n", runs);
  std::printf("%-10s %14s %7s %15s %7s\n", "library", "first paint ms", "ratio", "first screen ms",
              "ratio");
  std::printf("%-10s %14.1f %7.2f %15s %7s\n", "reference", ref, 1.0, "-", "-");
  std::string json = "{\"reference_first_paint_ms\": ";
  char num[64];
  std::snprintf(num, sizeof num, "%.1f", ref);
  json += num;
  json += ", \"cases\": {";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const double p = median(c.paint), s = median(c.screen);
    std::printf("%-10s %14.1f %7.2f %15.1f %7.2f\n", c.name.c_str(), p, p / ref, s, s / ref);
    // The fixed text takes 41 characters, which leaves 22 in the buffer for the two figures;
    // longer text would be cut and break the JSON.
    std::snprintf(num, sizeof num, "{\"first_paint_ms\": %.1f, \"first_screen_ms\": %.1f}", p, s);
    // Each entry after the first begins with a comma. The names come from the fixed case list and
    // go in without escaping.
    json += (i ? ", \"" : "\"") + c.name + "\": " + num;
  }
  json += "}}";
  std::printf(
      "goals: first paint <= 1.15 x reference; first screen <= 1.5 x (typical), <= 2 x "
      "(collector)\n%s\n",
      json.c_str());
  // The goals are only printed: missing one does not change the exit status.
  return 0;
}
