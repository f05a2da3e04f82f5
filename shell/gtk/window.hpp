#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/assets.hpp"
#include "shell/core/bridge.hpp"
#include "shell/core/page_look.hpp"
#include "shell/gtk/compositing.hpp"

namespace kelvora::shell {

/// Pixels in RGBA order, 8 bits per channel, rows packed (stride = width * 4).
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

struct ShellOptions {
  /// Files served under kelvora://app/.
  std::span<const EmbeddedFile> assets;
  /// The page the window opens: the embedded entry, or the dev server.
  std::string startUrl;
  /// Extra origin whose pages may use the bridge (the dev server), besides kelvora://app.
  std::string extraTrustedOrigin;
  /// Let WebKitWebDriver drive this window (test builds only).
  bool automation = false;
  /// Web inspector (development builds only).
  bool developerExtras = false;
  /// Test builds only: the save dialog answers with this folder + the suggested name.
  std::string saveDialogAnswerDir;
  /// The page document is served only once set_saved_look() was called, so its first
  /// frame has the saved theme (the program shows the window only after that anyway).
  bool entryWaitsForLook = false;
  /// Accelerated compositing, or plain painting (see compositing.hpp).
  Compositing compositing = Compositing::Accelerated;
};

/// The one window: a GTK window whose whole client area is a WebKit web view, with
/// the asset scheme, the command bridge, events, window controls and the save dialog.
/// Create after gtk_init; use from the main thread only (except events()).
class Shell {
 public:
  Shell(ShellOptions options, CommandHandler& handler);
  ~Shell();

  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  /// The window with this label; there is one, "main".
  GtkWindow* window_by_label(std::string_view label) const;
  WebKitWebView* web_view() const;

  /// Thread-safe sink that delivers events to the page in order.
  EventSink& events();

  /// Sets a window's icon; returns an error text on failure.
  std::optional<std::string> set_window_icon(GtkWindow* window, const RgbaImage& icon);

  /// Starts loading the start page; the window stays hidden.
  void load();
  /// Shows and focuses the window.
  void present();
  /// load() then present().
  void show();

  /// Where the saved look comes from; asked each time the page document is served. The
  /// window's background follows it at once.
  void set_saved_look(std::function<SavedLook()> source);

  /// Runs the main loop until the window is closed.
  void run();

  /// Commands queued or running.
  std::size_t busy_commands() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

/// The program's icon as RGBA pixels at size × size, or an error text.
std::optional<RgbaImage> app_icon_rgba(int size, std::string& error);

/// Start-up steps that need the window: find "main" (none: nothing to do), obtain the
/// icon at 256 × 256 and set it. Returns the error text that aborts start-up.
std::optional<std::string> install_window_icon(Shell& shell);

}  // namespace kelvora::shell
