#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "shell/core/assets.hpp"
#include "shell/core/bridge.hpp"
#include "shell/core/page_look.hpp"
#include "shell/win32/webview2_runtime.hpp"

namespace kelvora::shell {

/// The window class a second start of the program finds the first one's window by.
inline constexpr const wchar_t* kWindowClassName = L"com.kelvora.assistant.main";
/// What a second start posts to the first one's window: show yourself.
inline constexpr UINT kActivateMessage = WM_APP + 2;

struct WindowOptions {
  /// Files served under https://kelvora.app/.
  std::span<const EmbeddedFile> assets;
  /// The page the window opens: the embedded entry, or the dev server.
  std::string startUrl;
  /// Extra origin whose pages may use the bridge (the dev server), besides our own.
  std::string extraTrustedOrigin;
  /// Developer tools and the browser's own keys (development builds only).
  bool developerExtras = false;
  /// Test builds only: the save dialog answers with this folder + the suggested name.
  std::string saveDialogAnswerDir;
  /// The page document is served only once set_saved_look() was called, so its first
  /// frame has the saved theme.
  bool entryWaitsForLook = false;
  /// The installed runtime whose client DLL creates the web view.
  RuntimeClient runtime;
  /// Where the web view keeps its browser profile (not the data directory).
  std::wstring userDataFolder;
  /// Called on the window's thread when the web view cannot be created: the text says why.
  std::function<void(const std::string&)> onFatal;
};

/// The one window: a Win32 window without a native caption (the page draws its title bar)
/// whose whole client area is a WebView2 web view, with the page served from memory, the
/// command bridge, events, window controls and the save dialog. Create, use and destroy it
/// on one thread, which runs its message loop (COM single-threaded apartment); only
/// events() and post() may be used from other threads.
class Window {
 public:
  Window(WindowOptions options, CommandHandler& handler);
  ~Window();

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  /// Creates the window (hidden) and starts creating the web view. Error: a text.
  std::optional<std::string> create();

  /// Thread-safe sink that delivers events to the page in order.
  EventSink& events();
  /// Runs `work` on the window's thread, in posting order; from any thread.
  void post(std::function<void()> work);

  /// Asks for the start page; it loads as soon as the web view exists.
  void load();
  /// Shows, restores and focuses the window.
  void present();
  /// Where the saved look comes from; asked each time the page document is served. The
  /// window's background follows it at once.
  void set_saved_look(std::function<SavedLook()> source);
  /// Sets the window's icons from the picture compiled into the program. Error: a text.
  std::optional<std::string> install_icon();

  /// Runs the message loop until the window is closed.
  void run();
  /// Commands queued or running.
  std::size_t busy_commands() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvora::shell
