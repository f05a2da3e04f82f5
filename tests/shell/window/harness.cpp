/*
 * Gives the window tests private folders, a display and ways to wait. A global test environment
 * sets the variables before the first test and, when DISPLAY is unset or empty, starts Xvfb and
 * initialises GTK on it. The helpers make WebKit's asynchronous calls blocking: the callback sets
 * a done flag while pump_until runs the main loop on the calling thread until the flag is set or
 * time runs out.
 */
#include "harness.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

// Under LeakSanitizer: GTK, WebKit and their helpers keep process-lifetime caches
// that are never freed; our own allocations are still checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libdbus-1\nleak:libjavascriptcoregtk\nleak:libwebkit2gtk\n"
         "leak:libgtk-3\nleak:libgdk-3\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libglib-2.0\n"
         "leak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libgdk_pixbuf\nleak:libEGL\nleak:"
         "libGL\n"
         "leak:libepoxy\nleak:libatk\nleak:libatspi\nleak:libsoup-3.0\n";
}

namespace kelvora::shell::testing {
namespace {

// Starts Xvfb on a free display when no display is given, so the tests run the same
// on a desktop, in CI and under ctest.
class XvfbEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    // The file chooser stores its view settings; keep them out of the user's dconf.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // Private data, cache and config folders, so the tests can see what gets written.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelvora-window-home-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern then holds the real folder name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    // GLib caches these folders when it first looks them up, so they have to be set before that.
    for (const char* kind : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
      std::filesystem::path dir = home_ / kind;
      std::filesystem::create_directories(dir);
      setenv(kind, dir.c_str(), 1);
    }
    // With a display given, pid_ stays -1 and TearDown has no server to stop.
    if (const char* d = std::getenv("DISPLAY"); d && *d) return;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Xvfb picks a free display and writes its number and a newline to this descriptor, which it
    // inherits because pipe sets no close-on-exec flag.
    std::string fdText = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fdText.c_str(), "-screen", "0",
                          "1920x1080x24", "-nolisten",  "tcp",          nullptr};
    ASSERT_EQ(posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ), 0)
        << "Xvfb is needed for the window tests (Debian package xvfb)";
    // With our copy of the write end closed, the read below meets the end of the pipe if Xvfb
    // dies, instead of waiting forever.
    close(fds[1]);
    std::string display;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb did not report a display";
    // Xvfb reports the bare number, so 99 becomes ":99".
    setenv("DISPLAY", (":" + display).c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  }
  void TearDown() override {
    std::error_code ec;
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
    // The check matters: kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path home_;
};

// Initialising this variable registers the environment before main runs; GoogleTest owns and
// deletes the object.
const auto* const kXvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}  // namespace

bool pump_until(const std::function<bool()>& done, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The iteration does not block. It sleeps only when nothing was dispatched, so waiting events
    // are handled without delay and an idle wait does not use up a processor.
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void pump_for(double seconds) {
  // The condition never holds, so the loop runs for the full time.
  pump_until([] { return false; }, seconds);
}

std::string run_js(WebKitWebView* view, const std::string& body, double timeoutSeconds) {
  struct Out {
    bool done = false;
    std::string text;
  };
  auto* out = new Out;  // outlives a timed-out call, whose callback may still come
  // WebKit runs the text as the body of an async function, so a script needs return to give a
  // value and may use await. The value comes back as a string, and a script error as text starting
  // with "ERROR: ".
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer p) {
        auto* o = static_cast<Out*>(p);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            res, &error);
        if (!v) {
          o->text = std::string("ERROR: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
        } else {
          char* s = jsc_value_to_string(v);
          o->text = s ? s : "";
          g_free(s);
          g_object_unref(v);
        }
        o->done = true;
      },
      out);
  bool finished = pump_until([&] { return out->done; }, timeoutSeconds);
  EXPECT_TRUE(finished) << "script timed out: " << body;
  if (!finished) return "ERROR: timed out";
  std::string text = std::move(out->text);
  delete out;
  return text;
}

bool save_snapshot(WebKitWebView* view, const std::filesystem::path& file) {
  struct Out {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } out;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer p) {
        auto* o = static_cast<Out*>(p);
        // No error is asked for, so a failed snapshot shows only as a null surface. A surface that
        // does arrive belongs to the caller, which destroys it below.
        o->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
        o->done = true;
      },
      &out);
  if (!pump_until([&] { return out.done; }, 60) || !out.surface) return false;
  std::filesystem::create_directories(file.parent_path());
  bool ok = cairo_surface_write_to_png(out.surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out.surface);
  return ok;
}

std::filesystem::path artifact_dir() {
  const char* env = std::getenv("KELVORA_ARTIFACT_DIR");
  // The environment variable wins over the macro of the same name, which is fixed at build time;
  // an empty variable counts as unset.
  return env && *env ? std::filesystem::path(env) : std::filesystem::path(KELVORA_ARTIFACT_DIR);
}

}  // namespace kelvora::shell::testing
