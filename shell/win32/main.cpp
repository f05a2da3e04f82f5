// The Windows program's entry: the runtime check, one instance per session, start-up, then
// the window until it is closed.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <knownfolders.h>
// clang-format on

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
#include "shell/win32/webview2_runtime.hpp"
#include "shell/win32/wide_text.hpp"
#include "shell/win32/window.hpp"

namespace {

using namespace kelvora::shell;

using BackEndResult = std::expected<std::unique_ptr<BackEnd>, std::string>;

// A window program has no console, so what ends it is said in a message box; the same text
// goes to the error stream for whoever started it from one (and for the tests).
void tell(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  const std::wstring title = widen(kProductName);
  MessageBoxW(nullptr, widen(text).c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

[[noreturn]] void fail(std::string_view description) {
  tell(std::string(kStartupFailed) + std::string(description));
  std::exit(1);
}

[[maybe_unused]] std::vector<std::string> arguments() {
  std::vector<std::string> out;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return out;
  for (int i = 1; i < count; ++i) out.push_back(narrow(wide[i]));
  LocalFree(wide);
  return out;
}

// When another process of this session already runs the program, asks its window to come
// forward and returns true.
bool hand_over_to_running_instance() {
  // Lives as long as the process; the system closes it when the process ends.
  const std::wstring name = L"Local\\" + widen(kAppIdentifier);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!mutex || GetLastError() != ERROR_ALREADY_EXISTS) return false;
  // The first one may still be creating its window.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (HWND first = FindWindowW(kWindowClassName, nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(first, &process);
      // This process was just started by the user, so it may hand the foreground on.
      AllowSetForegroundWindow(process);
      PostMessageW(first, kActivateMessage, 0, 0);
      return true;
    }
    Sleep(100);
  }
  return true;
}

// The web view's browser profile: beside, never inside, the data directory.
std::optional<std::wstring> web_view_profile_folder() {
  PWSTR local = nullptr;
  std::optional<std::wstring> folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local)) &&
      local) {
    folder = std::wstring(local) + L"\\" + widen(kAppIdentifier) + L"\\WebView2";
  }
  CoTaskMemFree(local);
  return folder;
}

struct Startup {
  Window* window = nullptr;
  LateHandler* handler = nullptr;
  std::future<BackEndResult> pending;
  BackEndResult backEnd;
  bool shown = false;
};

void show_window(Startup& s) {
  if (auto error = s.window->install_icon()) fail(*error);
  s.window->present();
  s.shown = true;
  startup_checkpoint("windowShown");
}

void finish_startup(Startup& s) {
  s.backEnd = s.pending.get();
  if (!s.backEnd) fail(s.backEnd.error());
  BackEnd* backEnd = s.backEnd->get();
  s.handler->attach(backEnd->handler());
  s.window->set_saved_look([backEnd] { return backEnd->saved_look(); });
  if (!s.shown) show_window(s);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  startup_checkpoint("main");

  TestOptions test;
#ifdef KELVORA_TEST_BUILD
  auto parsed = parse_test_options(arguments());
  if (!parsed) fail(parsed.error());
  test = *parsed;
#endif

  // Without the runtime there is no window to show: say so before start-up touches the
  // data directory.
  std::optional<RuntimeClient> runtime = find_webview2_runtime();
  if (!runtime) {
    tell(kRuntimeMissingText);
    return 1;
  }

  // One window per session: a second start brings the first one's window to the front and
  // ends. A test build on its own data directory is a program of its own.
  if (!test.dataDir && hand_over_to_running_instance()) return 0;

  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) fail("无法初始化 COM");
  std::optional<std::wstring> profile = web_view_profile_folder();
  if (!profile) fail("无法确定网页视图的数据目录");

  WindowOptions options;
#ifdef KELVORA_DEV_SERVER
  options.startUrl = std::string(kDevServerUrl);
  options.extraTrustedOrigin = std::string(kDevServerUrl);
  options.developerExtras = true;
#else
  options.assets = frontend_files();
  options.startUrl = std::string(kWebViewEntryUrl);
#endif
  options.saveDialogAnswerDir = test.saveDialogDir.value_or("");
  options.entryWaitsForLook = true;
  options.runtime = std::move(*runtime);
  options.userDataFolder = std::move(*profile);
  options.onFatal = [](const std::string& why) { fail(why); };

  LateHandler handler;
  Window window(std::move(options), handler);
  Startup startup;
  startup.window = &window;
  startup.handler = &handler;

  // The data file loads on its own thread while the window and the web view start; the
  // window's thread finishes start-up once it is done.
  startup.pending = std::async(std::launch::async, [&test, &startup, &window] {
    BackEndResult result = start_back_end(test);
    startup_checkpoint("backEndReady");
    window.post([&startup] { finish_startup(startup); });
    return result;
  });

  if (auto failed = window.create()) fail(*failed);
  window.load();
  startup_checkpoint("pageRequested");

  // The window appears at once in the saved theme when the data file's start tells it,
  // otherwise once start-up has succeeded.
  if (auto look = peek_saved_look(test)) {
    window.set_saved_look([look = std::move(*look)] { return look; });
    show_window(startup);
  }
  window.run();

  // Every change was saved when it was made, and saves replace the file atomically, so a
  // command still waiting on the network can simply be dropped.
  if (window.busy_commands() > 0) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
