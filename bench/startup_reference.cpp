// The floor for the start-up benchmark: the least a GTK 3 program can do to show a web
// page — a window of Kelvora's size whose whole client area is a WebKit web view on a
// one-line page. With the start-up report on it writes its first paint and exits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/core/app_config.hpp"
#include "shell/core/startup_report.hpp"
#include "shell/gtk/startup_watch.hpp"

int main() {
  using namespace kelvora::shell;
  startup_checkpoint("main");
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  startup_checkpoint("gtkReady");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><body><p>Hello, world</p></body></html>",
                            nullptr);
  startup_checkpoint("pageRequested");
  report_startup_when_drawn(WEBKIT_WEB_VIEW(view), GTK_WINDOW(window), "");
  gtk_widget_show_all(window);
  startup_checkpoint("windowShown");
  gtk_main();
  return 0;
}
