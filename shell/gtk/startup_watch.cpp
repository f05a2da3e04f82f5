/*
 * Polls the page from a GTK timer until its script returns a non-empty string, then writes that
 * text as the start-up report and closes the window. One heap-allocated Watch carries the state
 * between timer ticks and the asynchronous script results.
 */
#include "shell/gtk/startup_watch.hpp"

#include <string>

#include "shell/core/startup_report.hpp"

namespace kelvora::shell {

namespace {

struct Watch {
  WebKitWebView* view;
  GtkWindow* window;
  std::string script;
  bool inFlight = false;
  bool done = false;
};

void finish(Watch& watch, const std::string& pageJson) {
  watch.done = true;
  write_startup_report(pageJson);
  gtk_window_close(watch.window);
}

// Asks the page every few milliseconds until it answers.
gboolean poll(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (watch->done) return G_SOURCE_REMOVE;
  // One evaluation at a time: a page slower than the 10 ms tick would otherwise collect a backlog
  // of scripts.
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
        // A failed script, like a non-string or empty answer, leaves done unset, so a later tick
        // asks again.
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

bool report_startup_when_drawn(WebKitWebView* view, GtkWindow* window, std::string_view mark) {
  if (!startup_report_enabled()) return false;
  // Lives until the process ends: the window's close ends the program.
  auto* watch = new Watch{view, window, startup_report_script(mark)};
  g_timeout_add(10, poll, watch);
  return true;
}

}  // namespace kelvora::shell
