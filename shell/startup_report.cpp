/*
 * Records start-up times and writes them as one JSON file when an environment variable names the
 * output path. Native code adds named wall-clock moments to a mutex-guarded list. Once the page is
 * being watched, a 10 ms GLib timer runs a script in the web view until it returns a non-empty
 * string. That string and the list are then merged and written, and the window is closed, so
 * moments noted later are not in the report.
 */
#include "shell/startup_report.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/script_escape.hpp"

namespace kelvora::shell {

namespace {

// Looked up once, on the first call, and an empty value counts as off. The pointer refers to the
// environment's own storage, so the variable must stay unchanged afterwards.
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

Checkpoints& checkpoints() {
  static Checkpoints c;
  return c;
}

// Uses the system clock rather than a steady one so the values share the Unix epoch with the
// page's timeOrigin-based times.
double epoch_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Watch {
  WebKitWebView* view;
  GtkWindow* window;
  std::string script;
  bool inFlight = false;
  bool done = false;
};

void finish(Watch& watch, const std::string& pageJson) {
  // Set first, so the next timer tick removes the source and a late script result cannot write a
  // second report.
  watch.done = true;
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
  // pageJson is already serialized JSON, so it goes in unquoted.
  std::string out = "{\"page\":" + pageJson + ",\"native\":" + native + "}\n";
  if (FILE* f = std::fopen(report_path(), "w")) {
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
  }
  gtk_window_close(watch.window);
}

// Asks the page every few milliseconds; the times come from the page's own entries, so
// the polling interval does not enter the figures.
gboolean poll(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (watch->done) return G_SOURCE_REMOVE;
  // One evaluation at a time; a slow page would otherwise collect a queue of scripts.
  if (watch->inFlight) return G_SOURCE_CONTINUE;
  watch->inFlight = true;
  webkit_web_view_evaluate_javascript(
      watch->view, watch->script.c_str(), static_cast<gssize>(watch->script.size()), nullptr,
      nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer p) {
        auto* w = static_cast<Watch*>(p);
        w->inFlight = false;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        // A failed evaluation is not fatal: inFlight is already cleared, so the next tick asks
        // again.
        if (!value) return;
        std::string text;
        if (jsc_value_is_string(value)) {
          char* s = jsc_value_to_string(value);
          text = s ? s : "";
          g_free(s);
        }
        g_object_unref(value);
        if (!text.empty() && !w->done) finish(*w, text);
      },
      watch);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void startup_checkpoint(std::string_view name) {
  if (!report_path()) return;
  // Taken before locking, so waiting for the mutex does not shift the time.
  const double at = epoch_ms();
  auto& c = checkpoints();
  std::lock_guard lock(c.mutex);
  c.list.emplace_back(std::string(name), at);
}

bool report_startup_when_drawn(WebKitWebView* view, GtkWindow* window, std::string_view mark) {
  if (!report_path()) return false;
  // Lives until the process ends: the window's close ends the program.
  auto* watch = new Watch{view, window, {}};
  // Returns '' as long as the paint entry or the requested mark is missing. Entry times are
  // offsets from timeOrigin: origin 1000 and startTime 250 give 1250. Resources are keyed by the
  // text after the last slash, so of two with the same file name the later one stays.
  watch->script =
      "(() => {"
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
  g_timeout_add(10, poll, watch);
  return true;
}

}  // namespace kelvora::shell
