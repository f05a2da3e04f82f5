/*
 * Runs the program's native window and the web view that fills it. Window forwards to Impl, which
 * owns both and receives the window's messages and the view's events. Creation is a chain of
 * callbacks: create makes the window and loads the runtime, then the environment, the controller
 * and the view follow while run pumps messages. Page messages go to the command bridge or to
 * window_op, and replies and events return through post_to_page. Work that must wait or comes from
 * a worker goes through the queue, which the window procedure drains. load and set_saved_look may
 * come before the view exists; their effect is kept until then.
 */
#include "shell/win32/window.hpp"

// clang-format off
#include <windows.h>
#include <shlwapi.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "shell/core/app_config.hpp"
#include "shell/core/asset_server.hpp"
#include "shell/core/page_origin.hpp"
#include "shell/core/web_message.hpp"
#include "shell/core/window_ops.hpp"
#include "shell/core/worker_pool.hpp"
#include "shell/win32/app_icon.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/save_dialog.hpp"
#include "shell/win32/ui_queue.hpp"
#include "shell/win32/webview2_abi.hpp"
#include "shell/win32/wide_text.hpp"

namespace kelvora::shell {

namespace {

// The queue is constructed with this message number, and handle answers it by draining the queue,
// which is how posted work reaches the window's thread.
constexpr UINT kDrainMessage = WM_APP + 1;

// Windows' own setting for apps, which the page's prefers-color-scheme follows too.
bool desktop_prefers_dark() {
  // Light is the starting value, and a failed read returns false as well, so a system without this
  // setting counts as light.
  DWORD light = 1;
  DWORD size = sizeof light;
  if (RegGetValueW(
          HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
          L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    return false;
  }
  return light == 0;
}

int scaled(int length, UINT dpi) {
  // Lengths are given at 96 dpi: 1280 at 144 dpi becomes 1280 * 144 / 96 = 1920. MulDiv rounds to
  // the nearest pixel and avoids overflow in the product.
  return MulDiv(length, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// The invisible resize border Windows keeps left, right and below the client area.
SIZE frame_size(UINT dpi) {
  const int padding = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  return SIZE{GetSystemMetricsForDpi(SM_CXFRAME, dpi) + padding,
              GetSystemMetricsForDpi(SM_CYFRAME, dpi) + padding};
}

}  // namespace

struct Window::Impl final : EventSink {
  // Declaration order matters here. The members are built from top to bottom, so origin and assets
  // can read options, and bridge gets a pool that already exists; they are destroyed in reverse,
  // bridge before pool and pool before queue.
  WindowOptions options;
  PageOrigin origin;
  AssetServer assets;
  UiQueue queue;
  WorkerPool pool;
  CommandBridge bridge;
  HWND hwnd = nullptr;
  HMODULE runtimeDll = nullptr;
  Com<wv2::ICoreWebView2Environment> environment;
  Com<wv2::ICoreWebView2Controller> controller;
  Com<wv2::ICoreWebView2> view;
  // Set once in WM_DESTROY. Callbacks that arrive afterwards check it, because the asynchronous
  // creation steps can finish after the window is gone.
  bool closed = false;
  // Remembers a load() call made before the view exists; configure_web_view then does the
  // navigation.
  bool loadWanted = false;
  // Empty until set_saved_look. Check it before calling current_look, which calls it without a
  // test.
  std::function<SavedLook()> savedLook;
  COLORREF background = RGB(8, 8, 8);
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  bool saveDialogOpen = false;
  // The last press that started a move, to tell a double click.
  bool lastDragPress = false;
  DWORD lastDragTick = 0;
  POINT lastDragAt{};
  // Requests for the page document that wait for the saved look.
  struct HeldRequest {
    wv2::ICoreWebView2WebResourceRequestedEventArgs* args;
    wv2::ICoreWebView2Deferral* deferral;
    std::optional<std::string> path;
  };
  // Each entry owns one reference to args and one to deferral, which release_held_entries gives
  // back.
  std::vector<HeldRequest> heldEntries;

  Impl(WindowOptions opts, CommandHandler& handler)
      : options(std::move(opts)),
        origin(kWebViewOrigin, options.extraTrustedOrigin),
        assets(options.assets),
        queue(kDrainMessage),
        pool(16),
        bridge(handler, pool, *this) {}

  void emit(std::string_view name, std::string_view payloadJson) override {
    // The message is built now, while the two views are still valid, and the closure owns the
    // resulting string. Sending waits for the window's thread.
    queue.post([this, message = event_message(name, payloadJson)] { post_to_page(message); });
  }

  void post_to_page(const std::string& message) {
    // Messages sent before the view is ready or after the window closes are dropped, not kept for
    // later.
    if (view && !closed) view->PostWebMessageAsJson(widen(message).c_str());
  }

  void answer(std::uint64_t id, const BridgeReply& reply) {
    post_to_page(reply_message(id, reply));
  }

  void fatal(const std::string& why) {
    if (options.onFatal) options.onFatal(why);
  }

  // ---- the page's files -------------------------------------------------------

  PageLook current_look() const {
    // The source is asked afresh on each call, so a reload of the page gets the look as it is
    // then.
    SavedLook saved = savedLook();
    return PageLook{effective_theme(saved.theme, desktop_prefers_dark()), saved.accent};
  }

  void respond(wv2::ICoreWebView2WebResourceRequestedEventArgs* args,
               const std::optional<std::string>& path, bool entry) {
    std::optional<PageLook> look;
    // The look is handed over for the entry document alone; other files, and an entry requested
    // before a look is known, are answered without one.
    if (entry && savedLook) look = current_look();
    AssetResponse answer = assets.respond(path, look);
    std::wstring headers;
    // The runtime takes the headers as one string, with a "name: value" line for each and CR LF
    // after it.
    for (const auto& [name, value] : answer.headers) {
      headers += widen(name);
      headers += L": ";
      headers += widen(value);
      headers += L"\r\n";
    }
    // The stream holds its own copy of the bytes.
    IStream* body = SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                      static_cast<UINT>(answer.body.size()));
    Com<wv2::ICoreWebView2WebResourceResponse> response;
    if (body &&
        SUCCEEDED(environment->CreateWebResourceResponse(
            body, answer.status, widen(answer.reason).c_str(), headers.c_str(), response.out()))) {
      args->put_Response(response.get());
    }
    if (body) body->Release();
  }

  // Answers a request from the assets, or holds it. With entryWaitsForLook set, the entry document
  // waits until set_saved_look supplies the theme, so the page does not start with the wrong one.
  // Other files are answered at once. Failures to read the request still return S_OK and leave the
  // event without a response.
  HRESULT on_resource_requested(wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
    Com<wv2::ICoreWebView2WebResourceRequest> request;
    TaskString uri;
    if (FAILED(args->get_Request(request.out())) || FAILED(request->get_Uri(&uri.p))) return S_OK;
    std::optional<std::string> path = origin.asset_path(uri.utf8());
    const bool entry = assets.is_entry(path);
    if (entry && options.entryWaitsForLook && !savedLook) {
      wv2::ICoreWebView2Deferral* deferral = nullptr;
      // Without a deferral the request cannot outlast this handler, so the code falls through and
      // answers it without a look.
      if (SUCCEEDED(args->GetDeferral(&deferral))) {
        // The arguments are borrowed for the duration of the event; this reference keeps them
        // alive until release_held_entries.
        args->AddRef();
        heldEntries.push_back({args, deferral, std::move(path)});
        return S_OK;
      }
    }
    respond(args, path, entry);
    return S_OK;
  }

  void release_held_entries(bool answer) {
    std::vector<HeldRequest> held;
    // Emptying the member first means that a repeated call, such as the one in WM_DESTROY after
    // the destructor's own, finds nothing and cannot release an entry twice.
    held.swap(heldEntries);
    for (HeldRequest& request : held) {
      // The response must be set before Complete, which tells the runtime that the handler has
      // finished with the request. On shutdown the answer is skipped, but the deferral is still
      // completed.
      if (answer) respond(request.args, request.path, true);
      request.deferral->Complete();
      request.deferral->Release();
      request.args->Release();
    }
  }

  // ---- saved look -----------------------------------------------------------------

  void paint_background(std::string_view theme) {
    // Any theme other than "light" counts as dark. The same grey goes to the window's brush and to
    // the view's default background, so neither shows through in another colour while the page
    // loads.
    const BYTE grey = theme == "light" ? 247 : 8;
    background = RGB(grey, grey, grey);
    Com<wv2::ICoreWebView2Controller2> controller2;
    if (controller.query(controller2)) {
      controller2->put_DefaultBackgroundColor(wv2::Color{255, grey, grey, grey});
    }
    // TRUE asks for an erase, and WM_ERASEBKGND then paints with the new colour.
    if (hwnd) InvalidateRect(hwnd, nullptr, TRUE);
  }

  void look_known() {
    paint_background(current_look().theme);
    // Entries are answered with a response made by the environment, so there must be one. Before
    // it exists there is no view that could have made a request.
    if (environment) release_held_entries(true);
  }

  // ---- messages from the page ---------------------------------------------------------

  HRESULT on_web_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
    TaskString json;
    if (FAILED(args->get_WebMessageAsJson(&json.p))) return S_OK;
    std::optional<WebMessage> message = decode_web_message(json.utf8());
    if (!message) return S_OK;  // nothing to answer
    TaskString source;
    args->get_Source(&source.p);
    // The bridge answers only pages of our own origin.
    if (!origin.trusts(source.utf8())) {
      answer(message->id, BridgeReply::plain_failure("untrusted page"));
      return S_OK;
    }
    if (message->channel == kCommandChannel) {
      const std::uint64_t id = message->id;
      bridge.submit(decode_command_body(message->bodyJson), [this, id](BridgeReply reply) {
        // The reply may come from a pool worker, while the view may be used only on the thread
        // that made it, so the answer takes the way through the queue.
        queue.post([this, id, reply = std::move(reply)] { answer(id, reply); });
      });
    } else if (message->channel == kWindowChannel) {
      window_op(message->id, decode_window_body(message->bodyJson));
    } else {
      answer(message->id, BridgeReply::plain_failure("unknown message channel"));
    }
    return S_OK;
  }

  // Cases that break share the success answer at the end; cases that return have answered for
  // themselves or will do so later. A new case must do one or the other, or the page would wait
  // without a reply or get two.
  void window_op(std::uint64_t id, const WindowOpBody& body) {
    const BridgeReply done = BridgeReply::success(std::string(kWindowOpDone));
    switch (window_op_from_name(body.op)) {
      case WindowOp::SaveDialog:
        save_dialog(id, body.defaultName);
        return;
      case WindowOp::Minimize:
        ShowWindow(hwnd, SW_MINIMIZE);
        break;
      case WindowOp::ToggleMaximize:
        ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
        break;
      case WindowOp::StartDrag:
        // The move runs a loop of its own until the button is released: answer first.
        answer(id, done);
        queue.post([this] { start_drag(); });
        return;
      case WindowOp::Close:
        // Answer first; closing tears down the page that waits for the answer.
        answer(id, done);
        // The window is tested when the work runs, not when it is queued, since it may be gone by
        // then. WM_CLOSE takes the default path, which destroys the window and leads to
        // WM_DESTROY.
        queue.post([this] {
          if (hwnd) PostMessageW(hwnd, WM_CLOSE, 0, 0);
        });
        return;
      case WindowOp::Unknown:
        answer(id, BridgeReply::failure(unknown_window_op_error()));
        return;
    }
    answer(id, done);
  }

  void start_drag() {
    if (!hwnd || closed) return;
    // The press may already be over by the time the message arrives; a move started then
    // would glue the window to the pointer.
    const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if (!(GetAsyncKeyState(button) & 0x8000)) return;
    POINT at{};
    GetCursorPos(&at);
    // The move loop keeps the first press's release from the page, so the page may not see
    // the second press of a double click as one: a second press soon and close by
    // toggles maximised here, as a caption would.
    const DWORD now = GetTickCount();
    // With a limit of 500 ms, presses at 1000 and 1300 are 300 apart and count as a pair if they
    // are also close together. The unsigned difference stays right when the tick count wraps. The
    // double-click metrics give the size of a whole rectangle, hence half of it on either side.
    const bool second = lastDragPress && now - lastDragTick <= GetDoubleClickTime() &&
                        std::abs(at.x - lastDragAt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                        std::abs(at.y - lastDragAt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    // A press that completed a pair cannot begin the next one: of three quick presses, the second
    // toggles and the third starts a move again.
    lastDragPress = !second;
    lastDragTick = now;
    lastDragAt = at;
    if (second) {
      ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
      return;
    }
    // A window of this thread that still holds the mouse capture would keep the pointer's messages
    // from the move loop.
    ReleaseCapture();
    // The system's own move loop, as if the press were on a caption: snapping included.
    PostMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
  }

  // Answers with the chosen path, or with none when the user cancels. The page's suggested name
  // passes through safe_default_file_name before it is used.
  void save_dialog(std::uint64_t id, const std::string& requested) {
#ifdef KELVORA_TEST_BUILD
    // End-to-end tests cannot reach a native dialog.
    if (!options.saveDialogAnswerDir.empty()) {
      std::string path = options.saveDialogAnswerDir + "/" + safe_default_file_name(requested);
      answer(id, BridgeReply::success(save_dialog_answer(path)));
      return;
    }
#endif
    // A second request while the dialog is up (a key press that reached the page, say) is
    // answered as cancelled: the user is still answering the first.
    if (saveDialogOpen) {
      answer(id, BridgeReply::success(save_dialog_answer(std::nullopt)));
      return;
    }
    // Set before the work is queued, so a second request that arrives before the dialog appears is
    // also turned away.
    saveDialogOpen = true;
    // Shown from the queue, not inside the runtime's event: the dialog runs its own loop.
    queue.post([this, id, name = safe_default_file_name(requested)] {
      std::optional<std::string> chosen = show_save_dialog(hwnd, name);
      saveDialogOpen = false;
      answer(id, BridgeReply::success(save_dialog_answer(chosen)));
    });
  }

  // ---- navigation -----------------------------------------------------------------

  HRESULT on_navigation_starting(wv2::ICoreWebView2NavigationStartingEventArgs* args) {
    TaskString uri;
    // An address that cannot be read is refused like one that is not allowed. Frames use this
    // handler too.
    if (FAILED(args->get_Uri(&uri.p)) || !origin.allows_navigation(uri.utf8())) {
      args->put_Cancel(TRUE);
    }
    return S_OK;
  }

  // ---- creating the web view ----------------------------------------------------------

  void start_web_view() {
    // Starts the chain that continues in create_controller and configure_web_view. A successful
    // return means just that the request was accepted; later failures arrive in the callbacks and
    // are reported through onFatal.
    runtimeDll =
        LoadLibraryExW(options.runtime.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    auto create = runtimeDll
                      ? reinterpret_cast<wv2::CreateEnvironmentExport>(reinterpret_cast<void*>(
                            GetProcAddress(runtimeDll, wv2::kCreateEnvironmentExportName)))
                      : nullptr;
    if (!create) {
      fatal("无法加载 WebView2 运行时: " + narrow(options.runtime.dll));
      return;
    }
    auto* done = make_handler<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this](HRESULT result, wv2::ICoreWebView2Environment* created) -> HRESULT {
          if (FAILED(result) || !created) {
            fatal("无法启动 WebView2 运行时 (" + hresult_text(result) + ")");
            return S_OK;
          }
          // The pointer is borrowed for the callback, so it needs a reference of its own before it
          // is kept.
          created->AddRef();
          environment.reset(created);
          create_controller();
          return S_OK;
        });
    const HRESULT started =
        create(true, wv2::kInstalledRuntime, options.userDataFolder.c_str(), nullptr, done);
    // Gives up this function's reference; the runtime holds its own for as long as the call is
    // pending.
    done->Release();
    if (FAILED(started)) fatal("无法启动 WebView2 运行时 (" + hresult_text(started) + ")");
  }

  static std::string hresult_text(HRESULT result) {
    // "0x", eight digits and the terminator take 11 of the 16 bytes; E_FAIL prints as 0x80004005.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
  }

  void create_controller() {
    // The window may have been closed while the environment was being created, and a controller
    // needs a window to live in.
    if (closed) return;
    auto* done = make_handler<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [this](HRESULT result, wv2::ICoreWebView2Controller* created) -> HRESULT {
          if (FAILED(result) || !created) {
            if (!closed) fatal("无法创建网页视图 (" + hresult_text(result) + ")");
            return S_OK;
          }
          created->AddRef();
          controller.reset(created);
          // WM_DESTROY found no controller to close in this case, so the late one is closed here.
          if (closed) {
            controller->Close();
            return S_OK;
          }
          configure_web_view();
          return S_OK;
        });
    environment->CreateCoreWebView2Controller(hwnd, done);
    done->Release();
  }

  // Sets up the new view in a fixed order: settings and event handlers first, then background,
  // size and visibility, and navigation last. Navigating earlier could let the first requests and
  // messages pass before their handlers are attached.
  void configure_web_view() {
    if (FAILED(controller->get_CoreWebView2(view.out())) || !view) {
      fatal("无法创建网页视图");
      return;
    }
    Com<wv2::ICoreWebView2Settings> settings;
    if (SUCCEEDED(view->get_Settings(settings.out()))) {
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_AreDevToolsEnabled(options.developerExtras ? TRUE : FALSE);
      // The page is an application, not a document: no menu offering back, reload, print
      // or saving the page.
      settings->put_AreDefaultContextMenusEnabled(options.developerExtras ? TRUE : FALSE);
      settings->put_AreHostObjectsAllowed(FALSE);
      settings->put_IsZoomControlEnabled(FALSE);
      // The browser's find bar, print and reload keys; the page's own shortcuts still work.
      Com<wv2::ICoreWebView2Settings3> settings3;
      if (settings.query(settings3)) {
        settings3->put_AreBrowserAcceleratorKeysEnabled(options.developerExtras ? TRUE : FALSE);
      }
    }
    attach([&](auto* h, auto* t) { return view->add_WebMessageReceived(h, t); },
           make_handler<wv2::ICoreWebView2WebMessageReceivedEventHandler>(
               [this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
                 return on_web_message(args);
               }));
    attach([&](auto* h, auto* t) { return view->add_WebResourceRequested(h, t); },
           make_handler<wv2::ICoreWebView2WebResourceRequestedEventHandler>(
               [this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
                 return on_resource_requested(args);
               }));
    const std::wstring filter = widen(std::string(kWebViewOrigin) + "/*");
    // WebResourceRequested fires just for addresses that match a filter, so without this line no
    // file of the page would reach on_resource_requested.
    view->AddWebResourceRequestedFilter(filter.c_str(), wv2::kResourceContextAll);
    auto navigation = [this](wv2::ICoreWebView2*,
                             wv2::ICoreWebView2NavigationStartingEventArgs* args) {
      return on_navigation_starting(args);
    };
    attach([&](auto* h, auto* t) { return view->add_NavigationStarting(h, t); },
           make_handler<wv2::ICoreWebView2NavigationStartingEventHandler>(navigation));
    attach([&](auto* h, auto* t) { return view->add_FrameNavigationStarting(h, t); },
           make_handler<wv2::ICoreWebView2NavigationStartingEventHandler>(navigation));
    // External pages open through the back end's openers, never in a window of the view.
    attach([&](auto* h, auto* t) { return view->add_NewWindowRequested(h, t); },
           make_handler<wv2::ICoreWebView2NewWindowRequestedEventHandler>(
               [](wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
                 // Marking the request as handled without supplying a view suppresses the new
                 // window.
                 args->put_Handled(TRUE);
                 return S_OK;
               }));
    // Files are only ever written by export_csv after the save dialog.
    Com<wv2::ICoreWebView2_4> view4;
    if (view.query(view4)) {
      attach([&](auto* h, auto* t) { return view4->add_DownloadStarting(h, t); },
             make_handler<wv2::ICoreWebView2DownloadStartingEventHandler>(
                 [](wv2::ICoreWebView2*, wv2::ICoreWebView2DownloadStartingEventArgs* args) {
                   args->put_Cancel(TRUE);
                   return S_OK;
                 }));
    }
    paint_background(savedLook ? current_look().theme : "dark");
    fit_to_window();
    controller->put_IsVisible(IsIconic(hwnd) ? FALSE : TRUE);
    // If load() has not been called yet, it navigates by itself, now that view is set.
    if (loadWanted) view->Navigate(widen(options.startUrl).c_str());
  }

  void fit_to_window() {
    if (!controller) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    controller->put_Bounds(client);
  }

  // ---- the window -------------------------------------------------------------------

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      // CreateWindowExW passes the Impl as its last argument. It is stored with the window so that
      // later messages can find their object.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Some messages, WM_GETMINMAXINFO among them, arrive before WM_NCCREATE and so before the
    // pointer is stored; they get the default treatment.
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->handle(hwnd, message, wParam, lParam);
  }

  // Works on the window parameter, because messages already arrive during CreateWindowExW, when
  // the member hwnd is still null. The controller is missing for longer still, hence the tests
  // before its use.
  LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_NCCALCSIZE:
        if (wParam) {
          // No native caption: keep the resize border left, right and below, and give the
          // top to the page, which draws its own title bar.
          auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
          // DefWindowProcW shrinks the rectangle on all four sides; putting the old top back
          // leaves the caption's height to the client area.
          const LONG top = sizes->rgrc[0].top;
          DefWindowProcW(window, message, wParam, lParam);
          sizes->rgrc[0].top = top;
          // A maximised window reaches past the screen by its border on every side.
          if (IsZoomed(window)) sizes->rgrc[0].top += frame_size(GetDpiForWindow(window)).cy;
          return 0;
        }
        break;
      case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        const UINT dpi = GetDpiForWindow(window);
        const SIZE frame = frame_size(dpi);
        // The limit applies to the whole window: two side borders, but one in height, since the
        // top has none.
        limits->ptMinTrackSize.x = scaled(kWindowMinWidth, dpi) + 2 * frame.cx;
        limits->ptMinTrackSize.y = scaled(kWindowMinHeight, dpi) + frame.cy;
        return 0;
      }
      case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        // Windows proposes a rectangle that keeps the window's apparent size at the new scale; the
        // WM_SIZE that follows fits the view to it.
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_SIZE:
        if (controller) {
          controller->put_IsVisible(wParam == SIZE_MINIMIZED ? FALSE : TRUE);
          fit_to_window();
        }
        return 0;
      case WM_MOVE:
      case WM_MOVING:
        if (controller) controller->NotifyParentWindowPositionChanged();
        break;
      case WM_SETFOCUS:
        // The window has no input of its own, so the keyboard focus is passed on to the page.
        if (controller) controller->MoveFocus(wv2::kMoveFocusProgrammatic);
        return 0;
      case WM_ERASEBKGND: {
        // The theme's background until the page paints: nothing flashes white.
        RECT client{};
        GetClientRect(window, &client);
        HBRUSH brush = CreateSolidBrush(background);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        DeleteObject(brush);
        return 1;
      }
      case kDrainMessage:
        queue.drain();
        return 0;
      case kActivateMessage:
        // Another start of the program hands over to this one.
        if (IsWindowVisible(window)) present_window();
        return 0;
      case WM_DESTROY:
        // The flag comes first so that later callbacks stop using the view. Held requests are
        // completed while the view is still open, and the controller is closed after them.
        // Clearing hwnd ends the loop in run and keeps the destructor from destroying the window a
        // second time.
        closed = true;
        release_held_entries(false);
        if (controller) controller->Close();
        hwnd = nullptr;
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  void present_window() {
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
  }

  // Creates the window hidden and returns an error text, or nothing on success. The style lacks
  // WS_VISIBLE; present_window shows it.
  std::optional<std::string> create_window() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Impl::window_proc;
    windowClass.hInstance = instance;
    // Explorer's and the task switcher's icon: the .ico resource of the program.
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kWindowClassName;
    // A class left by an earlier Window in this process is reused.
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return "无法注册窗口类";
    }
    const std::wstring title = widen(kWindowTitle);
    hwnd = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                           this);
    if (!hwnd) return "无法创建窗口";
    // 1280 × 800 of client area at the monitor's scale, centred in its work area.
    const UINT dpi = GetDpiForWindow(hwnd);
    const SIZE frame = frame_size(dpi);
    const int width = scaled(kWindowWidth, dpi) + 2 * frame.cx;
    const int height = scaled(kWindowHeight, dpi) + frame.cy;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;
    SetWindowPos(hwnd, nullptr, x, y, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    queue.attach(hwnd);
    return std::nullopt;
  }
};

Window::Window(WindowOptions options, CommandHandler& handler)
    : impl_(std::make_unique<Impl>(std::move(options), handler)) {}

Window::~Window() {
  // Commands still running finish first: they use the bridge and post into the queue.
  // A whole-library enrichment would go on for minutes, so it is asked to stop.
  impl_->bridge.cancel_running_work();
  impl_->pool.shutdown();
  impl_->release_held_entries(false);
  // DestroyWindow runs WM_DESTROY before it returns, which closes the controller while the
  // references below are still held. These are then dropped from the view up to the environment
  // that made it.
  if (impl_->hwnd) DestroyWindow(impl_->hwnd);
  impl_->view.reset();
  impl_->controller.reset();
  impl_->environment.reset();
  if (impl_->bigIcon) DestroyIcon(impl_->bigIcon);
  if (impl_->smallIcon) DestroyIcon(impl_->smallIcon);
}

// Reports just a failure to make the window. Trouble with the web view goes to onFatal, in part
// after this call has returned.
std::optional<std::string> Window::create() {
  if (auto failed = impl_->create_window()) return failed;
  impl_->start_web_view();
  return std::nullopt;
}

// The reference points into this object, so it must not be used after the Window is gone.
EventSink& Window::events() {
  return *impl_;
}

void Window::post(std::function<void()> work) {
  impl_->queue.post(std::move(work));
}

void Window::load() {
  impl_->loadWanted = true;
  if (impl_->view) impl_->view->Navigate(widen(impl_->options.startUrl).c_str());
}

void Window::present() {
  if (impl_->hwnd) impl_->present_window();
}

// The source must be callable, because look_known calls it at once to repaint the background and
// to answer held entry requests. It is called again for later entry requests, so whatever it
// captures must live as long as the window.
void Window::set_saved_look(std::function<SavedLook()> source) {
  impl_->savedLook = std::move(source);
  impl_->look_known();
}

// Makes both icons before setting either, so a failure leaves the current ones in place. Without a
// window there is nothing to do, which counts as success.
std::optional<std::string> Window::install_icon() {
  if (!impl_->hwnd) return std::nullopt;
  const UINT dpi = GetDpiForWindow(impl_->hwnd);
  auto big = app_icon(GetSystemMetricsForDpi(SM_CXICON, dpi));
  if (!big) return "加载应用图标失败: " + big.error();
  auto small = app_icon(GetSystemMetricsForDpi(SM_CXSMICON, dpi));
  if (!small) {
    DestroyIcon(*big);
    return "加载应用图标失败: " + small.error();
  }
  SendMessageW(impl_->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(*big));
  SendMessageW(impl_->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(*small));
  // The old icons are destroyed after WM_SETICON has replaced them, since the window was using
  // them until then.
  if (impl_->bigIcon) DestroyIcon(impl_->bigIcon);
  if (impl_->smallIcon) DestroyIcon(impl_->smallIcon);
  impl_->bigIcon = *big;
  impl_->smallIcon = *small;
  return std::nullopt;
}

void Window::run() {
  MSG message;
  // Testing hwnd ends the loop as soon as WM_DESTROY has run. GetMessageW returns 0 for WM_QUIT
  // and -1 on an error, and either one stops the loop too.
  while (impl_->hwnd && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

std::size_t Window::busy_commands() const {
  return impl_->pool.busy();
}

}  // namespace kelvora::shell
