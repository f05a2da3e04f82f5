// The Linux program's entry: start-up, then the window until it is closed.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.hpp"
#include "shell/core/app_config.hpp"
#include "shell/core/assets.hpp"
#include "shell/core/late_handler.hpp"
#include "shell/core/startup_report.hpp"
#include "shell/core/test_options.hpp"
#include "shell/gtk/startup_watch.hpp"
#include "shell/gtk/window.hpp"

namespace {

using BackEndResult = std::expected<std::unique_ptr<kelvora::shell::BackEnd>, std::string>;

// What the main loop needs to finish start-up once the back end is ready.
struct Startup {
  kelvora::shell::Shell* shell = nullptr;
  kelvora::shell::LateHandler* handler = nullptr;
  std::future<BackEndResult> pending;
  BackEndResult backEnd;
  bool shown = false;
};

gboolean finish_startup(gpointer data);

[[noreturn]] void fail(std::string_view description) {
  const std::string_view prefix = kelvora::shell::kStartupFailed;
  std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(),
               static_cast<int>(description.size()), description.data());
  std::fflush(stderr);
  std::exit(1);
}

// Registers `app` in the session; when another process already owns its name, asks that
// one to show its window and returns true.
bool hand_over_to_running_instance(GApplication* app) {
  GError* error = nullptr;
  if (!g_application_register(app, nullptr, &error)) {
    g_clear_error(&error);  // no session bus: nothing to hand over to
    return false;
  }
  if (!g_application_get_is_remote(app)) return false;
  g_application_activate(app);
  // The activation is a D-Bus message on the shared session connection; it must leave
  // before this process does.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  return true;
}

void show_window(Startup& s) {
  if (auto error = install_window_icon(*s.shell)) fail(*error);
  s.shell->present();
  s.shown = true;
  kelvora::shell::startup_checkpoint("windowShown");
}

gboolean finish_startup(gpointer data) {
  auto* s = static_cast<Startup*>(data);
  if (!s->shell) return G_SOURCE_CONTINUE;  // the window is not built yet
  s->backEnd = s->pending.get();
  if (!s->backEnd) fail(s->backEnd.error());
  kelvora::shell::BackEnd* backEnd = s->backEnd->get();
  s->handler->attach(backEnd->handler());
  s->shell->set_saved_look([backEnd] { return backEnd->saved_look(); });
  if (!s->shown) show_window(*s);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvora::shell;
  startup_checkpoint("main");

  TestOptions test;
#ifdef KELVORA_TEST_BUILD
  auto parsed = parse_test_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) fail(parsed.error());
  test = *parsed;
#else
  // The program reads no options of its own.
  (void)argc;
  (void)argv;
#endif

  // The data file loads on its own thread while GTK and the web view start.
  Startup startup;
  startup.pending = std::async(std::launch::async, [&test, &startup] {
    BackEndResult result = start_back_end(test);
    startup_checkpoint("backEndReady");
    // The main loop finishes start-up (get() there waits out this return).
    g_idle_add(finish_startup, &startup);
    return result;
  });

  // The window's class (X11) and application id (Wayland) name the launcher entry, so the
  // desktop puts the window under the launcher's icon.
  // (GTK sets the class from the name while it starts, so the class comes after.)
  g_set_prgname(std::string(kAppIdentifier).c_str());
  // GTK gets no arguments either, so nothing on the command line changes its behaviour.
  if (!gtk_init_check(nullptr, nullptr)) fail("无法连接到图形显示");
  startup_checkpoint("gtkReady");
  gdk_set_program_class(std::string(kAppIdentifier).c_str());

  // One window per desktop session: a second launch brings the first one's window to
  // the front and ends. Without a session bus this does nothing; the data directory's
  // lock still keeps one owner. A test build on its own data directory is its own app.
  const GApplicationFlags flags =
      test.dataDir ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  // A plain GApplication: the window is not one of its windows, and GtkApplication's
  // session-manager handshake would add about 30 ms to every start.
  GApplication* app = g_application_new(std::string(kAppIdentifier).c_str(), flags);
  // The application object lives as long as the process (no unregistering on the way out).
  if (hand_over_to_running_instance(app)) return 0;

  ShellOptions options;
#ifdef KELVORA_DEV_SERVER
  options.startUrl = std::string(kDevServerUrl);
  options.extraTrustedOrigin = std::string(kDevServerUrl);
  options.developerExtras = true;
#else
  options.assets = frontend_files();
  options.startUrl = std::string(kEntryUrl);
#endif
  options.automation = test.automation;
  options.saveDialogAnswerDir = test.saveDialogDir.value_or("");
  options.entryWaitsForLook = true;
  const char* compositing = std::getenv(kCompositingVariable);
  options.compositing =
      choose_compositing(compositing ? std::optional<std::string_view>(compositing) : std::nullopt,
                         has_usable_render_node());

  // The web process starts and fetches the page while the data file loads. The window
  // appears at once when the saved appearance can be read off the data file's start (the
  // page shows its loading screen), otherwise once start-up has succeeded.
  LateHandler handler;
  Shell shell(options, handler);
  shell.load();
  startup_checkpoint("pageRequested");
  report_startup_when_drawn(shell.web_view(), shell.window_by_label(kMainWindowLabel),
                            "kelvora-first-screen");
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, gpointer window) {
                     static_cast<Shell*>(window)->present();
                   }),
                   &shell);

  // The main loop serves the page's files meanwhile; it finishes start-up when the back
  // end is ready.
  startup.shell = &shell;
  startup.handler = &handler;
  // The window appears at once in the saved theme when the data file's start tells it.
  if (auto look = peek_saved_look(test)) {
    shell.set_saved_look([look = std::move(*look)] { return look; });
    show_window(startup);
  }
  shell.run();

  // Every change was saved when it was made, and saves replace the file atomically,
  // so a command still waiting on the network can simply be dropped.
  if (shell.busy_commands() > 0) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
