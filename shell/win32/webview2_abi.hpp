/*
 * Describes the runtime's COM objects as abstract classes, so that an ordinary virtual call lands
 * in the right slot of their method tables. Position alone decides which function runs: inserting,
 * dropping or swapping a declaration silently redirects the calls after it. Control starts at the
 * environment, which creates a controller, which hands out the web view and through it the
 * settings. Numbered successors of an interface are reached with QueryInterface and their kIid.
 * Events run the other way: the runtime calls Invoke on a handler object of ours, passing an
 * arguments object through which the handler reads the event and answers it.
 */
#pragma once

// The few WebView2 COM interfaces the window uses, declared by the project itself: the SDK's
// header and loader are not to be had under a licence here. Interface IDs and the order of
// the methods follow the runtime's published ABI as of WebView2 SDK 1.0.3351.48; a published
// COM interface never changes, so any Evergreen runtime that offers one matches. Every
// interface lists all its methods up to the last one called here, in order; methods the
// window never calls keep their place with a placeholder signature (`Unused`). The IID of
// each interface is its `kIid`. tests/shell/win32/webview2_abi_test.cpp checks the slots.

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <unknwn.h>
// clang-format on

#include <cstdint>

namespace kelvora::shell::wv2 {

/// A slot the window never calls: only its place in the table matters.
using Unused = void*;

// Identifies one event registration for the matching remove_ method. attach() in com.hpp receives
// it and lets it go, since handlers registered that way are not removed one by one.
struct EventToken {
  std::int64_t value;
};

// Travels by value, so the size and the order of the bytes are part of the ABI. Alpha comes first:
// opaque blue is {255, 0, 0, 255}.
struct Color {
  BYTE a;
  BYTE r;
  BYTE g;
  BYTE b;
};

// The enums are fixed to int because the ABI passes them as 32-bit values. They name just the
// values needed here; a further one must carry the runtime's own number.
enum WebResourceContext : int { kResourceContextAll = 0 };
enum MoveFocusReason : int { kMoveFocusProgrammatic = 0 };
enum RuntimeKind : int { kInstalledRuntime = 0 };

// Methods and handlers below name these types in pointers before their definitions appear.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;

// ---- environment and controller ---------------------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // Com::query() and Handler::QueryInterface() find the ID under this name. As a static member it
  // takes no room in the object and no slot in the method table.
  static constexpr IID kIid = {
      0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
  // Comes right after the three methods of IUnknown, so it has index 3, counting from 0. Check
  // errorCode before using the environment. The pointer is lent for the call, so a handler that
  // keeps it must call AddRef first.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                           ICoreWebView2Environment* environment) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  static constexpr IID kIid = {
      0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
  // Reports the outcome of CreateCoreWebView2Controller. The controller is lent for the call as
  // well, so keeping it takes an AddRef; without one the view goes away when the runtime drops its
  // own reference.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                           ICoreWebView2Controller* controller) = 0;
};

struct ICoreWebView2Environment : IUnknown {
  static constexpr IID kIid = {
      0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
  // Returns before the controller exists; the handler gets it later on the same thread, which must
  // keep pumping messages until then.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  /// `headers`: "Name: value" lines separated by CR LF.
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) = 0;
};

struct ICoreWebView2Controller : IUnknown {
  static constexpr IID kIid = {
      0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
  // The placeholder makes a method uncallable in practice, not absent: this one keeps index 3, so
  // put_IsVisible stays at 4 and put_Bounds at 6. Before calling any placeholder method, give it
  // its real parameter types.
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(Unused) = 0;
  // Takes the rectangle by value, in coordinates of the parent's client area. The view does not
  // follow the parent's size by itself, so a resize has to be passed on here.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(Unused) = 0;
  // Its real parameters are a RECT and a double, which shows that a placeholder signature says
  // nothing about how to call the method.
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(Unused, Unused) = 0;
  // Nine methods above and three from IUnknown put this one at index 12.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(Unused) = 0;
  // The controller does not notice the parent window moving. This call lets it reposition what it
  // places on the screen itself, such as drop-down lists.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the view down for good; calls on the controller or its web view fail afterwards, so make
  // it the last one before the references are released.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Hands out a reference the caller must release, which is what Com::out() is made to receive. It
  // also closes the base table at index 25, where Controller2 carries on.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webView) = 0;
};

// Inheritance appends these slots to the base table, so the getter is index 26 and the setter 27.
// That holds only while the base lists all its methods. Obtain the interface with query(), and
// expect that to fail on a runtime that does not offer it.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  static constexpr IID kIid = {
      0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Unused) = 0;
  // The colour shows where the page has not painted yet, for instance before the first document
  // arrives. The alpha must be 0 or 255; values between are refused.
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;
};

// ---- settings -----------------------------------------------------------------

struct ICoreWebView2Settings : IUnknown {
  static constexpr IID kIid = {
      0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(Unused) = 0;
  // With the setters for scripts and web messages left as placeholders, both stay at the runtime's
  // default, which is on.
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(Unused) = 0;
  // BOOL is a 32-bit integer, not C++ bool, and must stay so to match the ABI. Changes to switches
  // like this one apply from the next top-level navigation, so set them before Navigate().
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(Unused) = 0;
  // Keeps index 20 occupied, so that the methods of ICoreWebView2Settings2 start at 21.
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(Unused) = 0;
};

// Serves as a bridge to ICoreWebView2Settings3. Without its two slots
// put_AreBrowserAcceleratorKeysEnabled would move from index 24 to 22, and a call would reach
// put_UserAgent instead.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  static constexpr IID kIid = {
      0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(Unused) = 0;
};

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  static constexpr IID kIid = {
      0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(Unused) = 0;
  // FALSE turns off browser shortcuts such as reload, find and print, while editing keys such as
  // copy and paste go on working.
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) = 0;
};

// ---- event arguments --------------------------------------------------------------

struct ICoreWebView2Deferral : IUnknown {
  static constexpr IID kIid = {
      0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
  // Ends the wait that GetDeferral began. A deferral that is never completed leaves its request
  // hanging, so error paths must reach this call too.
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  static constexpr IID kIid = {
      0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
  /// The address of the document that posted the message.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Gives JSON text even for a plain string: a page that posts hi yields "hi" with the quotation
  // marks. The caller frees the text with CoTaskMemFree, which TaskString does.
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
};

// The runtime's table goes on after this slot. Stopping early works because nothing here derives
// from the struct; a derived interface would place its first method on the wrong slot.
struct ICoreWebView2WebResourceRequest : IUnknown {
  static constexpr IID kIid = {
      0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

// Needs no methods of its own: the object is just carried from CreateWebResourceResponse to
// put_Response, and released through IUnknown.
struct ICoreWebView2WebResourceResponse : IUnknown {
  static constexpr IID kIid = {
      0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  static constexpr IID kIid = {
      0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
  // The request comes with a reference of its own, so it has to be released like any other out
  // parameter.
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(Unused) = 0;
  // Without a response set here the request takes its normal course. Set it before the handler
  // returns, or take a deferral first.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  // Must be called while the handler is still running. It lets the answer be supplied later, once
  // Complete() is called on the deferral.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  static constexpr IID kIid = {
      0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(Unused) = 0;
  // TRUE stops the navigation and leaves the current document in place. The decision has to be
  // made inside the handler, as there is no deferral among these arguments.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  static constexpr IID kIid = {
      0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
  virtual HRESULT STDMETHODCALLTYPE get_Uri(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(Unused) = 0;
  // TRUE with no window supplied through put_NewWindow means that no pop-up opens; left alone, the
  // runtime opens a window of its own.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  static constexpr IID kIid = {
      0xe99bbe21, 0x43e9, 0x4544, {0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60}};
  virtual HRESULT STDMETHODCALLTYPE get_DownloadOperation(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(Unused) = 0;
  // TRUE drops the download; otherwise the runtime carries on with it.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

// ---- event handlers (implemented by the window) -----------------------------------

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  static constexpr IID kIid = {
      0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
  // Both pointers are lent for the duration of the call. Copy what is needed from args before
  // handing work to a queue such as UiQueue.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  static constexpr IID kIid = {
      0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
  // Runs only for addresses matched by AddWebResourceRequestedFilter.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  static constexpr IID kIid = {
      0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
  // Serves add_NavigationStarting and add_FrameNavigationStarting alike, so the same function can
  // judge top-level pages and frames.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  static constexpr IID kIid = {
      0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
  static constexpr IID kIid = {
      0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
  // Registered through ICoreWebView2_4, not the base interface, so it depends on that query
  // succeeding.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2DownloadStartingEventArgs* args) = 0;
};

// ---- the web view -----------------------------------------------------------------

struct ICoreWebView2 : IUnknown {
  static constexpr IID kIid = {
      0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(Unused) = 0;
  // Starts loading and returns without waiting for the page. Handlers and filters have to be in
  // place beforehand to take part in the first load.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(Unused) = 0;
  // Covers frames inside the page, which add_NavigationStarting does not report; a rule about
  // addresses needs both registrations.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(Unused, Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // The text must be valid JSON, or the call fails. The page receives the parsed value, not the
  // text, as the data of its message event.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(Unused, Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // Index 44, so forty-one slots come before it in this struct. Counting like this is the way to
  // check a change to the list.
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(Unused) = 0;
  // Registering the handler is not enough: without a matching filter the event does not fire. In
  // the address, * stands for any run of characters and ? for a single one.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                  WebResourceContext context) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(Unused, Unused) = 0;
  // Closes the base table at index 60; ICoreWebView2_2 starts at 61.
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(Unused) = 0;
};

// A bridge as well: its seven slots, 61 to 67, only hold the place for the interfaces derived from
// it.
struct ICoreWebView2_2 : ICoreWebView2 {
  static constexpr IID kIid = {
      0x9e8f0cf8, 0xe670, 0x4b5e, {0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c}};
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CookieManager(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Environment(Unused) = 0;
};

// Adds five slots, 68 to 72. SetVirtualHostNameToFolderMapping counts as one of them whatever its
// placeholder parameters look like.
struct ICoreWebView2_3 : ICoreWebView2_2 {
  static constexpr IID kIid = {
      0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}};
  virtual HRESULT STDMETHODCALLTYPE TrySuspend(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(Unused, Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(Unused) = 0;
};

struct ICoreWebView2_4 : ICoreWebView2_3 {
  static constexpr IID kIid = {
      0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(Unused, Unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated(Unused) = 0;
  // Ends up at index 75, so it relies on every declaration in the three interfaces below it in the
  // chain. One slot lost anywhere there would send this call to remove_FrameCreated.
  virtual HRESULT STDMETHODCALLTYPE
  add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler, EventToken* token) = 0;
};

/// The export of the runtime's client DLL (EmbeddedBrowserWebView.dll) that creates an
/// environment, the one the SDK's loader calls: whether to share a running browser process
/// of the same user data folder, the kind of runtime, the user data folder, options (none
/// here) and the completion handler.
using CreateEnvironmentExport = HRESULT(STDMETHODCALLTYPE*)(
    bool shareRunningInstance, RuntimeKind kind, LPCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// Narrow text, because GetProcAddress takes export names that way. The lookup is case-sensitive,
// so the spelling must match the DLL's exactly.
inline constexpr const char* kCreateEnvironmentExportName =
    "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace kelvora::shell::wv2
