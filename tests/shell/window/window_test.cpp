// The real window with the real embedded page and a stand-in router.
#include "shell/gtk/window.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "shell/core/app_config.hpp"
#include "shell/core/assets.hpp"

namespace kelvora::shell {
namespace {

using testing::pump_for;
using testing::pump_until;

// Stands in for the command router: answers fixed JSON, fails on request, emits events.
struct TestRouter final : CommandHandler {
  std::atomic<int> calls{0};
  std::atomic<int> bootstraps{0};
  BridgeReply call(std::string_view cmd, std::string_view args, EventSink& events) override {
    ++calls;
    if (cmd == "get_bootstrap") {
      ++bootstraps;
      return BridgeReply::success(R"({"appVersion":"1.0.0","args":)" + std::string(args) + "}");
    }
    if (cmd == "sync_library") {
      // Slow until a get_bootstrap sent after it has run (then a moment more, for that
      // answer to be on its way), however long the page and the bridge take to send it.
      // Were commands run one at a time, it would wait out the bound and answer first.
      const int before = bootstraps.load();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (bootstraps.load() == before && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      return BridgeReply::success(R"("slow")");
    }
    if (cmd == "update_game_details") {
      return BridgeReply::failure(R"({"code":"NOT_FOUND","message":"未找到该游戏。"})");
    }
    if (cmd == "save_settings")
      return BridgeReply::plain_failure("command save_settings missing required key input");
    if (cmd == "enrich_games") {
      events.emit("enrich-progress", R"({"done":1,"total":3,"name":"空洞骑士"})");
      events.emit("enrich-progress", R"({"done":2,"total":3,"name":"\"</script>\u2028 🎮 \\"})");
      events.emit("enrich-progress", R"({"done":3,"total":3,"name":"');alert(1);//"})");
      return BridgeReply::success(R"({"updated":3})");
    }
    return BridgeReply::success("null");
  }
};

// How long to wait for something that normally takes milliseconds: the page, WebKit's
// processes and GTK share two cores with whatever else runs, in a sanitizer build too.
// Waiting ends as soon as the thing happens, so the bound only matters when it never does.
constexpr double kPatience = 60;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(frontend_files().empty()) << "the front end is not embedded";
    ShellOptions options;
    options.assets = frontend_files();
    options.startUrl = std::string(kEntryUrl);
    shell_ = std::make_unique<Shell>(options, router_);
    g_signal_connect(shell_->web_view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                       if (e == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(p);
                     }),
                     &loads_);
    started_ = std::chrono::steady_clock::now();
    shell_->show();
    ASSERT_TRUE(pump_until([&] { return loads_ > 0; }, kPatience)) << "page did not load";
  }

  void TearDown() override {
    shell_.reset();
    pump_for(0.05);
  }

  std::string js(const std::string& body, double timeout = kPatience) {
    return testing::run_js(shell_->web_view(), body, timeout);
  }

  TestRouter router_;
  std::unique_ptr<Shell> shell_;
  int loads_ = 0;
  std::chrono::steady_clock::time_point started_;
};

TEST_F(WindowTest, PageComesFromTheSchemeWithItsNonceAndThePolicy) {
  EXPECT_EQ(js("return location.href;"), "kelvora://app/index.html");
  EXPECT_EQ(js("return String(!!window.webkit.messageHandlers.kelvora && "
               "!!window.webkit.messageHandlers.kelvoraWindow);"),
            "true");
  // The inline style carries the nonce the shell put in, and it applied.
  std::string nonce =
      js("const s = document.querySelector('style'); return s ? s.nonce : 'no inline style';");
  EXPECT_EQ(nonce.size(), 24u) << nonce;
  EXPECT_EQ(nonce.find("__CSP_NONCE__"), std::string::npos);
  EXPECT_EQ(js("return getComputedStyle(document.documentElement).backgroundColor;"),
            "rgb(8, 8, 8)");
  // The policy header and a fresh nonce on every load.
  std::string csp =
      js("const r = await fetch('/index.html'); return r.headers.get('content-security-policy') || "
         "'';");
  EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << csp;
  EXPECT_NE(csp.find("'nonce-"), std::string::npos) << csp;
  int before = loads_;
  webkit_web_view_reload(shell_->web_view());
  ASSERT_TRUE(pump_until([&] { return loads_ > before; }, kPatience));
  std::string again = js("return document.querySelector('style').nonce;");
  EXPECT_EQ(again.size(), 24u);
  EXPECT_NE(again, nonce);
}

TEST_F(WindowTest, LoadingScreenIsPaintedBeforeThePageScriptRuns) {
  // The document's own loading screen reaches the window first; compiling and running the
  // page script waits for that frame.
  EXPECT_EQ(
      js("const until = performance.now() + 30000;"
         "const at = (name) => performance.getEntriesByName(name)[0]?.startTime;"
         "while (at('kelvora-script-start') === undefined && performance.now() < until)"
         "  await new Promise(ok => setTimeout(ok, 10));"
         "const paint = at('first-contentful-paint') ?? at('first-paint');"
         "const script = at('kelvora-script-start');"
         "return paint !== undefined && script !== undefined && paint < script ? 'painted first'"
         "  : `paint ${paint}, script ${script}`;"),
      "painted first");
}

TEST_F(WindowTest, UnknownPathsAnswer404AndEveryFileCarriesThePolicy) {
  EXPECT_EQ(js("const r = await fetch('/no/such/file.js'); return r.status + ' ' + "
               "(r.headers.get('content-security-policy') || '').includes(\"object-src 'none'\");"),
            "404 true");
  std::string listing;
  for (const auto& f : frontend_files()) {
    std::string p(f.path);
    std::string r =
        js("const r = await fetch('" + p +
           "'); return r.status + ' ' + "
           "(r.headers.get('content-security-policy') || '').startsWith(\"default-src 'self'\");");
    EXPECT_EQ(r, "200 true") << p;
  }
}

TEST_F(WindowTest, CommandsRoundTripAndOverlap) {
  EXPECT_EQ(js("return await window.webkit.messageHandlers.kelvora.postMessage({cmd: "
               "'get_bootstrap', args: null});"),
            R"({"appVersion":"1.0.0","args":{}})");
  // Arguments arrive as the same object (key order is the engine's business).
  EXPECT_EQ(js("const r = JSON.parse(await window.webkit.messageHandlers.kelvora.postMessage("
               "{cmd: 'get_bootstrap', args: {appIds: [1, 2], name: '中文\"'}}));"
               "return JSON.stringify([r.args.appIds, r.args.name]);"),
            R"([[1,2],"中文\""])");
  // Failures reject with an Error whose message is JSON text.
  std::string rejectBody =
      "try { await window.webkit.messageHandlers.kelvora.postMessage(MSG); return 'resolved'; }"
      " catch (e) { return (e instanceof Error) + ' ' + JSON.stringify(JSON.parse(e.message)); }";
  auto rejected = [&](const std::string& msg) {
    std::string body = rejectBody;
    body.replace(body.find("MSG"), 3, msg);
    return js(body);
  };
  EXPECT_EQ(rejected("{cmd: 'update_game_details', args: {appId: 7}}"),
            R"(true {"code":"NOT_FOUND","message":"未找到该游戏。"})");
  EXPECT_EQ(rejected("{cmd: 'save_settings', args: {}}"),
            R"(true "command save_settings missing required key input")");
  EXPECT_EQ(rejected("{cmd: 'read_file', args: {path: '/etc/passwd'}}"),
            R"(true "unknown command `read_file`")");
  EXPECT_EQ(rejected("{cmd: 'get_bootstrap', args: [1]}"),
            R"(true "invalid args for command `get_bootstrap`: expected an object or null")");
  EXPECT_EQ(rejected("'get_bootstrap'"),
            R"(true "invalid message: expected an object {cmd, args}")");
  // A slow command does not hold up a quick one started after it.
  EXPECT_EQ(
      js("const h = window.webkit.messageHandlers.kelvora; const order = [];"
         "await Promise.all([h.postMessage({cmd: 'sync_library', args: null}).then(() => "
         "order.push('sync')),"
         " h.postMessage({cmd: 'get_bootstrap', args: null}).then(() => order.push('bootstrap'))]);"
         "return order.join(',');"),
      "bootstrap,sync");
}

TEST_F(WindowTest, EventsArriveInOrderWithPayloadsIntact) {
  std::string result = js(
      // The page installs its receiver when its data layer starts; wrap that one.
      "const until = performance.now() + 30000;"
      "while (typeof window.__kelvoraEvent !== 'function' && performance.now() < until)"
      "  await new Promise(ok => setTimeout(ok, 20));"
      "const seen = []; const previous = window.__kelvoraEvent;"
      "window.__kelvoraEvent = (name, payload) => { seen.push([name, JSON.parse(payload)]);"
      "  if (previous) previous(name, payload); };"
      "const r = await window.webkit.messageHandlers.kelvora.postMessage({cmd: 'enrich_games', "
      "args: {appIds: [1]}});"
      "while (seen.length < 3 && performance.now() < until + 30000)"
      "  await new Promise(ok => setTimeout(ok, 20));"
      "window.__kelvoraEvent = previous;"
      "return JSON.stringify({r, seen});",
      2 * kPatience);
  EXPECT_EQ(
      result,
      R"({"r":"{\"updated\":3}","seen":[["enrich-progress",{"done":1,"total":3,"name":"空洞骑士"}],)"
      R"(["enrich-progress",{"done":2,"total":3,"name":"\"</script>)"
      "\u2028"
      R"( 🎮 \\"}],)"
      R"(["enrich-progress",{"done":3,"total":3,"name":"');alert(1);//"}]]})");
  // Before the page installs its receiver, events are dropped, not queued for later.
  js("window.__saved = window.__kelvoraEvent; delete window.__kelvoraEvent; return '';");
  shell_->events().emit("enrich-progress", R"({"done":1})");
  pump_for(0.3);
  EXPECT_EQ(js("const late = []; window.__kelvoraEvent = (n, p) => late.push(p);"
               "await new Promise(ok => setTimeout(ok, 200));"
               "window.__kelvoraEvent = window.__saved; return JSON.stringify(late);"),
            "[]");
}

TEST_F(WindowTest, PolicyBlocksNetworkScriptsAndUnlistedImages) {
  std::string result =
      js("const v = []; document.addEventListener('securitypolicyviolation', e => "
         "v.push(e.effectiveDirective + ' ' + "
         "e.blockedURI));"
         "let fetched; try { await fetch('https://example.com/steal'); fetched = 'fetched'; } "
         "catch (e) { fetched = "
         "'refused'; }"
         "const img = await new Promise(ok => { const i = new Image(); i.onload = () => "
         "ok('loaded'); i.onerror = () => "
         "ok('failed'); i.src = 'https://avatars.evil.example/a.jpg'; });"
         "const s = document.createElement('script'); s.textContent = 'window.__inline = 1'; "
         "document.body.appendChild(s);"
         "const listed = new Image(); listed.src = 'https://avatars.steamstatic.com/x_medium.jpg';"
         // Reports come asynchronously: wait for the three expected ones, then a little
         // longer for any that should not come.
         "const until = performance.now() + 30000;"
         "while (v.length < 3 && performance.now() < until) await new Promise(ok => setTimeout(ok, "
         "20));"
         "await new Promise(ok => setTimeout(ok, 500));"
         "return JSON.stringify({fetched, img, inline: window.__inline === 1, v: v.sort()});");
  EXPECT_EQ(
      result,
      R"({"fetched":"refused","img":"failed","inline":false,"v":["connect-src https://example.com/steal",)"
      R"("img-src https://avatars.evil.example/a.jpg","script-src-elem inline"]})");
}

TEST_F(WindowTest, PageCannotNavigateAwayOrOpenWindows) {
  js("window.open('https://example.com/'); location.href = 'https://example.com/'; return '';");
  pump_for(0.5);
  EXPECT_EQ(js("return location.href;"), "kelvora://app/index.html");
}

TEST_F(WindowTest, WebViewKeepsNothingOnDisk) {
  js("localStorage.setItem('k', 'v'); document.cookie = 'c=1'; await caches.open('x').catch(() => "
     "null);"
     "return '';");
  pump_for(0.5);
  const char* prgname = g_get_prgname();
  ASSERT_NE(prgname, nullptr);
  for (const char* kind : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    std::filesystem::path dir = std::filesystem::path(std::getenv(kind)) / prgname;
    EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
  }
}

TEST_F(WindowTest, PageCannotStartADownload) {
  struct Seen {
    int started = 0;
    int cancelled = 0;
  } seen;
  g_signal_connect(webkit_web_view_get_context(shell_->web_view()), "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer p) {
                     ++static_cast<Seen*>(p)->started;
                     g_signal_connect(
                         d, "failed", G_CALLBACK(+[](WebKitDownload*, GError* e, gpointer q) {
                           if (g_error_matches(e, WEBKIT_DOWNLOAD_ERROR,
                                               WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
                             ++static_cast<Seen*>(q)->cancelled;
                           }
                         }),
                         p);
                   }),
                   &seen);
  // A blob link is stopped by the navigation rule, a same-origin file by cancelling
  // the download: either way nothing reaches the disk.
  js("for (const href of [URL.createObjectURL(new Blob(['x'])), '/favicon.svg']) {"
     "  const a = document.createElement('a'); a.href = href; a.download = 'x.csv';"
     "  document.body.appendChild(a); a.click(); await new Promise(ok => setTimeout(ok, 300)); }"
     "return '';");
  // The one download that should start, then a moment for one that should not.
  EXPECT_TRUE(pump_until([&] { return seen.started >= 1 && seen.cancelled >= 1; }, kPatience));
  pump_for(1.0);
  EXPECT_EQ(seen.started, 1) << "the same-origin link should have tried a download";
  EXPECT_EQ(seen.cancelled, 1);
  EXPECT_EQ(js("return location.href;"), "kelvora://app/index.html");
}

TEST_F(WindowTest, WindowIsConfiguredAndKeepsItsMinimumSize) {
  GtkWindow* window = shell_->window_by_label("main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(shell_->window_by_label("other"), nullptr);
  EXPECT_STREQ(gtk_window_get_title(window), "Kelvora");
  EXPECT_TRUE(gtk_window_get_resizable(window));
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(shell_->web_view()), &a);
  EXPECT_EQ(a.width, kWindowWidth);
  EXPECT_EQ(a.height, kWindowHeight);
  // The native title bar is gone: the web view fills the window from the top.
  GtkWidget* titlebar = gtk_window_get_titlebar(window);
  ASSERT_NE(titlebar, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(titlebar));

  gtk_window_resize(window, 100, 100);
  pump_for(0.5);
  gtk_widget_get_allocation(GTK_WIDGET(shell_->web_view()), &a);
  EXPECT_GE(a.width, kWindowMinWidth);
  EXPECT_GE(a.height, kWindowMinHeight);

  ASSERT_EQ(install_window_icon(*shell_), std::nullopt);
  GdkPixbuf* icon = gtk_window_get_icon(window);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 256);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
}

TEST_F(WindowTest, WindowOperationsAnswerAndCloseEndsTheWindow) {
  const std::string call = "return await window.webkit.messageHandlers.kelvoraWindow.postMessage(";
  EXPECT_EQ(js(call + "{op: 'toggleMaximize'});"), "null");
  EXPECT_EQ(js(call + "{op: 'startDrag'});"), "null");
  EXPECT_EQ(js(call + "{op: 'minimize'});"), "null");
  EXPECT_EQ(js("try { await window.webkit.messageHandlers.kelvoraWindow.postMessage({op: "
               "'setPosition'}); "
               "return 'resolved'; } catch (e) { return e.message; }"),
            R"("unknown window operation")");
  // Closing tears the page down, so nobody waits for an answer: not to the message, and not to
  // the script that sends it, whose own result may be lost with the page.
  webkit_web_view_call_async_javascript_function(
      shell_->web_view(), "window.webkit.messageHandlers.kelvoraWindow.postMessage({op: 'close'});",
      -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(pump_until([&] { return shell_->window_by_label("main") == nullptr; }, kPatience));
}

// The page's answer to one saveDialog request, once it arrives.
struct DialogAnswer {
  bool done = false;
  std::string text;
};

// Asks for the save dialog; the answer is JSON text, handed back as what it decodes to.
void request_save_dialog(WebKitWebView* view, DialogAnswer& out, const char* name) {
  std::string body = std::string(
                         "return JSON.stringify(JSON.parse(await "
                         "window.webkit.messageHandlers.kelvoraWindow.postMessage(") +
                     "{op: 'saveDialog', defaultName: '" + name + "'})));";
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* v, GAsyncResult* res, gpointer p) {
        auto* o = static_cast<DialogAnswer*>(p);
        JSCValue* r =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), res, nullptr);
        char* s = r ? jsc_value_to_string(r) : nullptr;
        o->text = s ? s : "ERROR";
        g_free(s);
        if (r) g_object_unref(r);
        o->done = true;
      },
      &out);
}

std::vector<GtkWidget*> visible_choosers() {
  GList* tops = gtk_window_list_toplevels();
  std::vector<GtkWidget*> found;
  for (GList* l = tops; l; l = l->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found.push_back(GTK_WIDGET(l->data));
  }
  g_list_free(tops);
  return found;
}

GtkWidget* find_chooser() {
  const auto all = visible_choosers();
  return all.empty() ? nullptr : all.back();
}

TEST_F(WindowTest, SaveDialogProposesTheNameAndReturnsThePathOrNull) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("kelvora-save-" + std::to_string(getpid()));
  fs::create_directories(dir);

  DialogAnswer chosen;
  request_save_dialog(shell_->web_view(), chosen, "../../吃灰排行.csv");
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(pump_until([&] { return (dialog = find_chooser()) != nullptr; }, kPatience))
      << "no save dialog";
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  char* proposed = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(proposed, "吃灰排行.csv");
  g_free(proposed);
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "CSV 表格");
  gtk_file_chooser_set_current_folder(chooser, dir.c_str());
  // The chooser changes folder through the main loop; answer once it would give the path.
  const fs::path expected = dir / "吃灰排行.csv";
  EXPECT_TRUE(pump_until(
      [&] {
        char* name = gtk_file_chooser_get_filename(chooser);
        const bool there = name && expected == name;
        g_free(name);
        return there;
      },
      kPatience));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return chosen.done; }, kPatience));
  EXPECT_EQ(chosen.text, "\"" + (dir / "吃灰排行.csv").string() + "\"");

  DialogAnswer cancelled;
  request_save_dialog(shell_->web_view(), cancelled, "x.csv");
  ASSERT_TRUE(pump_until([&] { return (dialog = find_chooser()) != nullptr; }, kPatience));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return cancelled.done; }, kPatience));
  EXPECT_EQ(cancelled.text, "null");
  fs::remove_all(dir);
}

// The dialog holds the window (modal, on top of it), opens in the download folder the
// desktop names (the home folder when it names none, or one that does not exist), and a
// second request while it is up is answered as cancelled instead of opening another.
TEST_F(WindowTest, SaveDialogIsModalStartsInDownloadsAndOpensOnlyOnce) {
  namespace fs = std::filesystem;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(configHome, nullptr) << "the harness gives the tests a config folder of their own";
  const fs::path userDirs = fs::path(configHome) / "user-dirs.dirs";
  const fs::path downloads =
      fs::temp_directory_path() / ("kelvora-downloads-" + std::to_string(getpid())) / "下载";
  fs::create_directories(downloads);
  const fs::path home = g_get_home_dir();

  struct Case {
    const char* what;
    std::optional<fs::path> named;  // XDG_DOWNLOAD_DIR; none: no user-dirs file at all
    fs::path expected;
  };
  // GLib keeps a folder it knew when a reload finds none, so the case without a file of
  // user folders comes first.
  const std::vector<Case> cases = {
      {"no user folders", std::nullopt, home},
      {"named and there", downloads, downloads},
      {"named but missing", downloads.parent_path() / "不存在", home},
  };
  GtkWindow* mainWindow = shell_->window_by_label("main");
  ASSERT_NE(mainWindow, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(userDirs);
    if (c.named) std::ofstream(userDirs) << "XDG_DOWNLOAD_DIR=\"" << c.named->string() << "\"\n";
    g_reload_user_special_dirs_cache();

    DialogAnswer first;
    request_save_dialog(shell_->web_view(), first, "a.csv");
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(pump_until([&] { return (dialog = find_chooser()) != nullptr; }, kPatience));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), mainWindow);
    EXPECT_TRUE(pump_until(
        [&] {
          char* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
          const bool there = folder && c.expected == folder;
          g_free(folder);
          return there;
        },
        5))
        << "expected " << c.expected;

    DialogAnswer second;
    request_save_dialog(shell_->web_view(), second, "b.csv");
    ASSERT_TRUE(pump_until([&] { return second.done; }, kPatience));
    EXPECT_EQ(second.text, "null");
    EXPECT_FALSE(first.done);
    EXPECT_EQ(visible_choosers().size(), 1u);

    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(pump_until([&] { return first.done; }, kPatience));
    EXPECT_EQ(first.text, "null");
    pump_until([] { return visible_choosers().empty(); }, kPatience);
  }
  fs::remove(userDirs);
  fs::remove_all(downloads.parent_path());
}

}  // namespace
}  // namespace kelvora::shell
