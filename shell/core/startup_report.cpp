/*
 * Collects start-up times from native code and from the page and writes them to one file. Native
 * checkpoints gather in a mutex-guarded list shared by the whole process; the page's figures come
 * from a script evaluated there, whose answer is handed to the writer. Both sides use milliseconds
 * since the Unix epoch, so their times can be compared. Without a report path, checkpoints and
 * writing return at once.
 */
#include "shell/core/startup_report.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/core/script_escape.hpp"

namespace kelvora::shell {

namespace {

// The environment is read once, on the first call, so later changes to the variable have no
// effect. An empty value counts as unset.
const char* report_path() {
  static const char* path = [] {
    const char* p = std::getenv(kStartupReportVariable);
    return p && *p ? p : nullptr;
  }();
  return path;
}

struct Checkpoints {
  std::mutex mutex;
  std::vector<std::pair<std::string, double>> list;
};

// Built on first use, which the language makes thread-safe, so a checkpoint doesn't depend on the
// order in which globals are initialised.
Checkpoints& checkpoints() {
  static Checkpoints c;
  return c;
}

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool startup_report_enabled() {
  return report_path() != nullptr;
}

void startup_checkpoint(std::string_view name) {
  if (!report_path()) return;
  // Taken before the lock, so time spent waiting for another thread isn't counted.
  const double at = epoch_ms();
  auto& c = checkpoints();
  std::lock_guard lock(c.mutex);
  c.list.emplace_back(std::string(name), at);
}

// The times come from the page's own entries, so how often the window asks does not
// enter the figures.
std::string startup_report_script(std::string_view mark) {
  // An empty mark is quoted as "", which is false in JavaScript, so only the paint is awaited and
  // firstScreen is null. Resources are keyed by the text after the last slash, so of two with the
  // same file name the later entry stays.
  return "(() => {"
         "  const paint = performance.getEntriesByName('first-contentful-paint')[0]"
         "    || performance.getEntriesByName('first-paint')[0];"
         "  const mark = " +
         quote_js_string(mark) +
         ";"
         "  if (!paint || (mark && !performance.getEntriesByName(mark).length)) return '';"
         "  const at = (e) => performance.timeOrigin + e.startTime;"
         "  const marks = {};"
         "  for (const m of performance.getEntriesByType('mark')) marks[m.name] = at(m);"
         "  const res = {};"
         "  for (const r of performance.getEntriesByType('resource'))"
         "    res[r.name.replace(/^.*\\//, '')] = [at(r), performance.timeOrigin + r.responseEnd];"
         "  return JSON.stringify({timeOrigin: performance.timeOrigin, firstPaint: at(paint),"
         "    firstScreen: mark ? at(performance.getEntriesByName(mark)[0]) : null,"
         "    domContentLoaded: performance.timeOrigin +"
         "      (performance.getEntriesByType('navigation')[0]?.domContentLoadedEventEnd ?? 0),"
         "    marks, resources: res});"
         "})()";
}

// The page's text is inserted unquoted, so it must already be valid JSON for the report to be.
void write_startup_report(std::string_view pageJson) {
  if (!report_path()) return;
  std::string native = "{";
  {
    auto& c = checkpoints();
    std::lock_guard lock(c.mutex);
    for (std::size_t i = 0; i < c.list.size(); ++i) {
      char value[64];
      std::snprintf(value, sizeof value, "%.3f", c.list[i].second);
      if (i) native += ',';
      native += quote_js_string(c.list[i].first);
      native += ':';
      native += value;
    }
  }
  native += "}";
  std::string out = "{\"page\":" + std::string(pageJson) + ",\"native\":" + native + "}\n";
  if (FILE* f = std::fopen(report_path(), "w")) {
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
  }
}

}  // namespace kelvora::shell
