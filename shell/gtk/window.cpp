/*
 * Hosts the page in a GTK window around a WebKit view: serves its files through a custom URI
 * scheme, carries its commands to a worker pool and back, performs window operations and restricts
 * navigation, menus and downloads. Shell is a thin front over Impl, which holds the state and
 * passes itself to the C callbacks as their data pointer. Command answers and events reach the
 * main loop through MainQueue, in posting order. The page document can be held back until
 * set_saved_look() supplies the look it is to be served with.
 */
#include "shell/gtk/window.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libsoup/soup.h>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "shell/core/app_config.hpp"
#include "shell/core/asset_server.hpp"
#include "shell/core/page_look.hpp"
#include "shell/core/page_origin.hpp"
#include "shell/core/script_escape.hpp"
#include "shell/core/window_ops.hpp"
#include "shell/core/worker_pool.hpp"

namespace kelvora::shell {

namespace {

// Takes over a GLib-allocated string: copies it and frees the original. Null gives an empty
// string, so callers need no check of their own.
std::string take_gstring(char* s) {
  if (!s) return {};
  std::string out(s);
  g_free(s);
  return out;
}

/// Work handed from any thread to the main loop, run strictly in posting order.
class MainQueue {
 public:
  // The pending source holds a raw pointer to this object, so it has to go before the queue does.
  // Work still queued is dropped without being run.
  ~MainQueue() {
    std::lock_guard lock(mutex_);
    if (source_ != 0) g_source_remove(source_);
  }

  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    // One source covers a run of posts: ten posts before the loop turns schedule one drain. The id
    // doubles as the "scheduled" flag, so it changes under the same lock as the queue. Default
    // priority puts the drain ahead of ordinary idle work.
    if (source_ == 0)
      source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
  }

 private:
  static gboolean drain(gpointer data) {
    auto* self = static_cast<MainQueue*>(data);
    std::deque<std::function<void()>> batch;
    {
      // The batch is taken and the id cleared before any callback runs. A callback may post again:
      // with the lock still held that would deadlock, and with source_ at 0 it schedules a new
      // drain for a later turn.
      std::lock_guard lock(self->mutex_);
      batch.swap(self->queue_);
      self->source_ = 0;
    }
    for (auto& fn : batch) fn();
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  guint source_ = 0;
};

}  // namespace

// Member order matters. options is built before origin and assets, which read it, and pool before
// bridge, which is given it. Destruction runs the other way round, so the pool is gone before
// mainQueue, into which its tasks post.
struct Shell::Impl final : EventSink {
  ShellOptions options;
  PageOrigin origin;
  AssetServer assets;
  MainQueue mainQueue;
  WorkerPool pool;
  CommandBridge bridge;
  WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkCssProvider* windowCss = nullptr;
  // Set once the window has been destroyed; steps that reach the main loop after that test it
  // before using the view.
  bool closed = false;
  // Empty until set_saved_look() is called; serve() takes an empty function as the sign that the
  // look is not known yet.
  std::function<SavedLook()> savedLook;
  // Requests for the page document that wait for the saved look (main thread only).
  std::vector<WebKitURISchemeRequest*> heldEntries;

  Impl(ShellOptions opts, CommandHandler& handler)
      : options(std::move(opts)),
        origin(kAssetOrigin, options.extraTrustedOrigin),
        assets(options.assets),
        pool(16),
        bridge(handler, pool, *this) {}

  // May be called off the main thread: the script text is built in the caller, and the view is
  // touched in the posted step. Command answers use the same queue, so an event posted before an
  // answer is also handed to WebKit before it.
  void emit(std::string_view name, std::string_view payloadJson) override {
    std::string script = event_script(name, payloadJson);
    mainQueue.post([this, script = std::move(script)] {
      // The window may have been destroyed between the post and this turn; the event is then
      // dropped.
      if (!view || closed) return;
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

  // Judges by the address the view shows at this moment, so both message handlers ask again for
  // each message. A view without an address is not trusted.
  bool trusted_page() const {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && origin.trusts(uri);
  }

  // ---- asset scheme -------------------------------------------------------

  static void finish(WebKitURISchemeRequest* request, AssetResponse answer) {
    // The size is read before the body is moved away. The heap string then belongs to the GBytes,
    // whose free function deletes it when the last reference goes, which may be long after this
    // method has returned.
    gsize size = answer.body.size();
    auto* heap = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream keeps its own reference to the bytes, and the response later keeps one to the
    // stream, so the local references can be dropped as soon as each is handed on.
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    std::string type(answer.contentType);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // WebKit ignores the separate content type once headers are set; the answer's headers
    // carry it too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
      soup_message_headers_append(headers, std::string(name).c_str(), value.c_str());
    }
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  // Answers one request for the asset scheme, or parks it when it is for the entry page and the
  // look is still missing. look_known() sends parked requests through here again, by then with
  // savedLook set. An address without an asset path is still answered: respond() gets the empty
  // optional.
  void serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<std::string> path = origin.asset_path(uri ? uri : "");
    const bool entry = assets.is_entry(path);
    if (entry && options.entryWaitsForLook && !savedLook) {
      // The request has to outlive this callback, so the list holds a reference of its own;
      // look_known() or the destructor of Shell releases it.
      heldEntries.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
      return;
    }
    std::optional<PageLook> look;
    if (entry && savedLook) look = current_look();
    finish(request, assets.respond(path, look));
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<Impl*>(data)->serve(request);
  }

  // ---- saved look -----------------------------------------------------------

  // The desktop's preference as WebKit reports it to the page's prefers-color-scheme.
  bool desktop_prefers_dark() const {
    GtkSettings* settings = gtk_settings_get_default();
    // Without a default screen there are no settings, and the desktop counts as not dark.
    if (!settings) return false;
    gboolean preferDark = FALSE;
    char* themeName = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
                 &themeName, nullptr);
    std::string name = take_gstring(themeName);
    // Either sign is enough, the preference or the theme's name. "Adwaita-dark" and "Adwaita:dark"
    // count as dark; "Darkly" does not, since the suffix must stand at the end.
    return preferDark || name.ends_with("-dark") || name.ends_with("-Dark") ||
           name.ends_with(":dark");
  }

  // Asks the source afresh on each call, so a reloaded entry page gets the look as it is saved by
  // then. savedLook must be set, because calling an empty std::function throws.
  PageLook current_look() const {
    SavedLook saved = savedLook();
    return PageLook{effective_theme(saved.theme, desktop_prefers_dark()), saved.accent};
  }

  // Colours both the view, whose background shows until the page paints, and the GTK window behind
  // it, so that no other colour flashes up between them. For the view, a theme other than "light"
  // gets the dark grey.
  void paint_window_background(std::string_view theme) {
    const double grey = theme == "light" ? kLightBackgroundGrey : kBackgroundGrey;
    GdkRGBA background{grey, grey, grey, 1.0};
    webkit_web_view_set_background_color(view, &background);
    std::string rules =
        "window, window.background { background-color: " + std::string(page_background(theme)) +
        "; }\n.titlebar { min-height: 0; padding: 0; border: none; box-shadow: none; }";
    // Loading replaces the provider's earlier rules, so repeated calls do not pile them up. The -1
    // says that the text ends at its null byte.
    gtk_css_provider_load_from_data(windowCss, rules.c_str(), -1, nullptr);
  }

  // Runs whenever a look source is set: repaints in the theme it gives, then answers the entry
  // requests that waited for it.
  void look_known() {
    paint_window_background(current_look().theme);
    std::vector<WebKitURISchemeRequest*> held;
    // Swapped out first, so that serve() never changes the list being walked and a second call
    // finds no request that was already answered.
    held.swap(heldEntries);
    for (WebKitURISchemeRequest* request : held) {
      serve(request);
      g_object_unref(request);
    }
  }

  // ---- command bridge -----------------------------------------------------

  static BridgeMessage decode_command(JSCValue* value) {
    // A "cmd" that is missing or not a string leaves msg.cmd at its default without marking the
    // message malformed. Missing or null "args" likewise leaves argsJson alone. So {cmd: "x"}
    // passes, while {cmd: "x", args: [1]} is malformed.
    BridgeMessage msg;
    if (!jsc_value_is_object(value) || jsc_value_is_array(value)) {
      msg.malformed = true;
      return msg;
    }
    JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
    if (cmd && jsc_value_is_string(cmd)) msg.cmd = take_gstring(jsc_value_to_string(cmd));
    if (cmd) g_object_unref(cmd);
    JSCValue* args = jsc_value_object_get_property(value, "args");
    if (args && !jsc_value_is_null(args) && !jsc_value_is_undefined(args)) {
      // JavaScriptCore counts arrays and functions as objects, so each needs a test of its own.
      if (jsc_value_is_object(args) && !jsc_value_is_array(args) && !jsc_value_is_function(args)) {
        char* json = jsc_value_to_json(args, 0);
        if (json) {
          msg.argsJson = take_gstring(json);
        } else {
          // An object that refers to itself cannot be written as JSON; the conversion then gives
          // null and there is no text to pass on.
          msg.malformed = true;
        }
      } else {
        msg.malformed = true;
      }
    }
    if (args) g_object_unref(args);
    return msg;
  }

  // Settles the page's promise. A result is sent as a string holding JSON text, not as a
  // JavaScript object; a failure rejects with its text. The original message is needed for its
  // JavaScript context, in which the result string has to be created.
  void deliver(JSCValue* message, WebKitScriptMessageReply* reply, const BridgeReply& answer) {
    if (answer.ok) {
      JSCValue* result = jsc_value_new_string(jsc_value_get_context(message), answer.json.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
    } else {
      webkit_script_message_reply_return_error_message(reply, answer.json.c_str());
    }
  }

  static gboolean on_command(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Tested before the body is decoded, so a document outside the trusted origins gets a
    // rejection and its command is not submitted.
    if (!self->trusted_page()) {
      webkit_script_message_reply_return_error_message(reply, "\"untrusted page\"");
      return TRUE;
    }
    // The answer comes after this callback has returned. The two references keep the reply and the
    // message alive until the posted step has delivered the answer, and that step releases them.
    webkit_script_message_reply_ref(reply);
    g_object_ref(value);
    // The message is decoded here, on the main thread, where its JavaScript values belong; the
    // bridge gets plain strings. The answer may be ready on a worker, so its delivery is posted
    // back to the main loop.
    self->bridge.submit(decode_command(value), [self, value, reply](BridgeReply answer) {
      self->mainQueue.post([self, value, reply, answer = std::move(answer)] {
        self->deliver(value, reply, answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(value);
      });
    });
    return TRUE;
  }

  // ---- window operations --------------------------------------------------

  static void reply_string(JSCValue* message, WebKitScriptMessageReply* reply,
                           const std::string& json) {
    JSCValue* result = jsc_value_new_string(jsc_value_get_context(message), json.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
  }

  // Hands the move over to the window manager. The press happened inside the page and arrives here
  // as a message, so the button state and the position are asked of the pointer device. Without a
  // realized window or a pointer nothing happens, and the page still gets its normal answer.
  void start_drag() {
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (!gdkWindow) return;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    GdkModifierType mask{};
    gdk_window_get_device_position(gdkWindow, pointer, nullptr, nullptr, &mask);
    // The press may already be over by the time the message arrives; a move started
    // then would glue the window to the pointer.
    if (!(mask & GDK_BUTTON1_MASK)) return;
    gint rootX = 0;
    gint rootY = 0;
    gdk_device_get_position(pointer, nullptr, &rootX, &rootY);
    // Button 1 is the one tested in the mask above. The move starts from the pointer's position on
    // the root window, not from one relative to the page.
    gtk_window_begin_move_drag(GTK_WINDOW(window), 1, rootX, rootY, gtk_get_current_event_time());
  }

  // What is needed to answer the page once the user is done with the dialog. It owns one reference
  // each to message, reply and dialog, which finish_save_request() releases together.
  struct SaveRequest {
    Impl* self;
    JSCValue* message;
    WebKitScriptMessageReply* reply;
    GtkFileChooserNative* dialog;
  };

  // The save dialog on screen, if any: one at a time.
  SaveRequest* saveDialogOpen = nullptr;

  // The user's download folder when the desktop names one that exists, else the home
  // folder; never the folder the program happened to be started in.
  static std::string save_dialog_folder() {
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads && *downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
    return g_get_home_dir();
  }

  // Last step of a save request, after its answer has been sent: releases what the request owns
  // and frees it, so req must not be used afterwards. Clearing saveDialogOpen lets the next
  // request open a dialog.
  static void finish_save_request(SaveRequest* req) {
    req->self->saveDialogOpen = nullptr;
    webkit_script_message_reply_unref(req->reply);
    g_object_unref(req->message);
    g_object_unref(req->dialog);
    delete req;
  }

  // The window goes away with the dialog still up: answer it as cancelled and close it.
  void drop_save_dialog() {
    SaveRequest* req = saveDialogOpen;
    if (!req) return;
    // Disconnected first, so that closing the dialog cannot run on_save_response(), which would
    // answer and free the same request a second time.
    g_signal_handlers_disconnect_by_data(req->dialog, req);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(req->dialog));
    reply_string(req->message, req->reply, save_dialog_answer(std::nullopt));
    finish_save_request(req);
  }

  static void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* req = static_cast<SaveRequest*>(data);
    // Stays empty for every response but Accept, and the page then receives null.
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      if (name) {
        // GTK gives the name in the file system's encoding, but the answer needs UTF-8. A name
        // that does not convert is answered like a cancelled dialog; g_free() accepts the null
        // that is left.
        char* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr);
        if (utf8) chosen = utf8;
        g_free(utf8);
        g_free(name);
      }
    }
    reply_string(req->message, req->reply, save_dialog_answer(chosen));
    finish_save_request(req);
  }

  // Either answers at once or opens a dialog and leaves the answer to on_save_response() or
  // drop_save_dialog(). The caller has already read "op" from value, so value is an object and can
  // be asked for properties. A missing "defaultName" ends in the fallback name.
  void save_dialog(JSCValue* value, WebKitScriptMessageReply* reply) {
    std::string requested;
    JSCValue* name = jsc_value_object_get_property(value, "defaultName");
    if (name && jsc_value_is_string(name)) requested = take_gstring(jsc_value_to_string(name));
    if (name) g_object_unref(name);

#ifdef KELVORA_TEST_BUILD
    // End-to-end tests cannot reach a native dialog through WebDriver.
    if (!options.saveDialogAnswerDir.empty()) {
      // With the folder "/tmp/t", a request for "x/list.csv" is answered with "/tmp/t/list.csv".
      std::string path = options.saveDialogAnswerDir + "/" + safe_default_file_name(requested);
      reply_string(value, reply, save_dialog_answer(path));
      return;
    }
#endif

    // A second request while the dialog is up (a key press that reached the page, say) is
    // answered as cancelled: the user is still answering the first.
    if (saveDialogOpen) {
      // Answered directly from the new message; the request behind the open dialog is left as it
      // is.
      reply_string(value, reply, save_dialog_answer(std::nullopt));
      return;
    }

    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        std::string(kSaveDialogTitle).c_str(), GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_SAVE,
        std::string(kSaveDialogAccept).c_str(), std::string(kSaveDialogCancel).c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, save_dialog_folder().c_str());
    gtk_file_chooser_set_current_name(chooser, safe_default_file_name(requested).c_str());
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, std::string(kCsvFilterName).c_str());
    gtk_file_filter_add_pattern(filter, std::string(kCsvPattern).c_str());
    // Patterns are matched with regard to case, so files named in capitals need an entry of their
    // own.
    gtk_file_filter_add_pattern(filter, "*.CSV");
    // The chooser takes over the new filter's floating reference, so there is no unref here.
    gtk_file_chooser_add_filter(chooser, filter);

    // The user answers long after this callback has returned. These two references and the one
    // that came with the new dialog pass to the SaveRequest.
    webkit_script_message_reply_ref(reply);
    g_object_ref(value);
    auto* request = new SaveRequest{this, value, reply, dialog};
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), request);
    saveDialogOpen = request;
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  static gboolean on_window_op(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->trusted_page()) {
      webkit_script_message_reply_return_error_message(reply, "\"untrusted page\"");
      return TRUE;
    }
    // Stays empty when the body is not an object or its "op" is not a string; an empty name maps
    // to Unknown and is rejected like a misspelt one.
    std::string name;
    if (jsc_value_is_object(value)) {
      JSCValue* v = jsc_value_object_get_property(value, "op");
      if (v && jsc_value_is_string(v)) name = take_gstring(jsc_value_to_string(v));
      if (v) g_object_unref(v);
    }
    GtkWindow* win = GTK_WINDOW(self->window);
    const std::string done(kWindowOpDone);
    // The cases that break share the null answer after the switch. Those that return have sent
    // their own answer or, for the save dialog, may still owe it.
    switch (window_op_from_name(name)) {
      case WindowOp::SaveDialog:
        self->save_dialog(value, reply);
        return TRUE;
      case WindowOp::Minimize:
        gtk_window_iconify(win);
        break;
      case WindowOp::ToggleMaximize:
        if (gtk_window_is_maximized(win)) {
          gtk_window_unmaximize(win);
        } else {
          gtk_window_maximize(win);
        }
        break;
      case WindowOp::StartDrag:
        self->start_drag();
        break;
      case WindowOp::Close:
        // Answer first; closing tears down the page that waits for the answer.
        reply_string(value, reply, done);
        // Put off to an idle turn, so that this handler has returned to WebKit before the window
        // and its view are torn down.
        g_idle_add(
            [](gpointer w) -> gboolean {
              gtk_window_close(GTK_WINDOW(w));
              return G_SOURCE_REMOVE;
            },
            win);
        return TRUE;
      case WindowOp::Unknown:
        webkit_script_message_reply_return_error_message(reply, unknown_window_op_error().c_str());
        return TRUE;
    }
    reply_string(value, reply, done);
    return TRUE;
  }

  // ---- navigation ---------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    // TRUE means the decision was made here; FALSE leaves it to WebKit's default handling.
    auto* self = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // External pages open through the back end's openers, never inside the window.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      // A request without an address is refused like one that the origin does not allow.
      if (!uri || !self->origin.allows_navigation(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // Something the view cannot show would become a download written to disk;
      // files are only ever written by export_csv after the save dialog.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  // The page is an application, not a document: its menu offers editing only, never
  // back, reload or opening links and images elsewhere.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) {
    bool anyLeft = false;
    // The loop walks a copy, because removing an item changes the menu's own list. The copy is
    // shallow, so freeing it later leaves the items alone.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l; l = l->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(l->data);
      switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:  // only offered in development builds
          anyLeft = true;
          break;
        case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:
          // Separators carry no stock action either. They are kept but do not set anyLeft, so a
          // menu with nothing but separators left is not shown.
          if (webkit_context_menu_item_is_separator(item)) break;
          webkit_context_menu_remove(menu, item);
          break;
        default:
          // Whatever the list above does not name is removed, including actions that a newer
          // WebKit may add.
          webkit_context_menu_remove(menu, item);
          break;
      }
    }
    g_list_free(items);
    return anyLeft ? FALSE : TRUE;  // TRUE: no menu at all
  }

  // Stops a download as soon as the context reports it. This also covers downloads that do not
  // come from a response refused in on_decide_policy().
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
  }

  // Runs when the window is destroyed, whether by closing it or by the destructor of Shell. The
  // view is the window's child and goes with it, so both pointers are cleared for the tests made
  // elsewhere.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->closed = true;
    self->window = nullptr;
    self->view = nullptr;
    // When the destructor destroys the window, run() has already returned or was never called, and
    // GTK reports an error for a quit without a running loop.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

#ifdef KELVORA_TEST_BUILD
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    // Automation drives the view that already exists instead of opening another.
    return static_cast<Impl*>(data)->view;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(kProductName).c_str());
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
  }
#endif

  // Creates the context, the message handlers, the settings, the view and the window, in the order
  // in which they need one another. Context and content manager must exist before the view, which
  // accepts them at construction and not later. Nothing is loaded or shown yet.
  void build() {
    // Nothing the page does is kept: no HTTP cache, cookies or storage on disk. The
    // data file is the program's only state.
    context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    std::string scheme(kAssetScheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure makes WebKit treat the scheme like HTTPS, for instance for features limited to secure
    // pages; CORS-enabled lets it take part in cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &Impl::on_scheme_request, this,
                                           nullptr);
    // The callbacks get a raw pointer to this Impl. It stays valid because Impl sits on the heap
    // behind impl_ and does not move.
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
#ifdef KELVORA_TEST_BUILD
    if (options.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
#endif

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kelvora",
                                                                           nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kelvoraWindow",
                                                                           nullptr);
    // The part after "::" selects the handler by name, so it must match a name registered above;
    // otherwise the page's messages would reach no callback.
    g_signal_connect(content, "script-message-with-reply-received::kelvora", G_CALLBACK(on_command),
                     this);
    g_signal_connect(content, "script-message-with-reply-received::kelvoraWindow",
                     G_CALLBACK(on_window_op), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, options.developerExtras);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Accelerated changes nothing here and leaves WebKit's default policy in place.
    if (options.compositing == Compositing::Off) {
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
        settings, "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    // The view now holds its own references to these two. The one to the context is kept for the
    // destructor of Shell.
    g_object_unref(content);
    g_object_unref(settings);
    // The dark grey is the starting colour until set_saved_look() names a theme.
    GdkRGBA background{kBackgroundGrey, kBackgroundGrey, kBackgroundGrey, 1.0};
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
    // The web view, not the window, holds the minimum so CSD margins do not eat into it.
    gtk_widget_set_size_request(GTK_WIDGET(view), kWindowMinWidth, kWindowMinHeight);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), std::string(kWindowTitle).c_str());
    gtk_widget_set_name(window, std::string(kMainWindowLabel).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    // No native title bar: an empty client-side title bar keeps GTK's shadow and
    // resize edges while the page draws its own title bar.
    GtkWidget* emptyTitlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // present() shows all widgets in the window at once; this flag keeps the empty bar out of
    // that.
    gtk_widget_set_no_show_all(emptyTitlebar, TRUE);
    gtk_window_set_titlebar(GTK_WINDOW(window), emptyTitlebar);
    windowCss = gtk_css_provider_new();
    // Registered for the whole screen, since a provider added to one widget's style context would
    // not reach its children, such as the title bar.
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window),
                                              GTK_STYLE_PROVIDER(windowCss),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    paint_window_background("dark");
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  }
};

Shell::Shell(ShellOptions options, CommandHandler& handler)
    : impl_(std::make_unique<Impl>(std::move(options), handler)) {
  // Called once Impl is fully constructed, because build() hands its address to callbacks.
  impl_->build();
}

Shell::~Shell() {
  // Commands still running finish first: they use the bridge and post into the queue.
  // A whole-library enrichment would go on for minutes, so it is asked to stop.
  impl_->bridge.cancel_running_work();
  // Returns when the last worker has been joined. The steps after it therefore have Impl to
  // themselves, and no task can post to the queue while it is being taken down.
  impl_->pool.shutdown();
  // Entry requests that still wait for a look are released without an answer.
  for (WebKitURISchemeRequest* request : impl_->heldEntries) g_object_unref(request);
  // Comes before the window is destroyed, since the dialog has that window as its parent.
  impl_->drop_save_dialog();
  // When the window has already been closed, on_destroy() has cleared the pointer and nothing is
  // destroyed twice.
  if (impl_->window) gtk_widget_destroy(impl_->window);
  if (impl_->windowCss) g_object_unref(impl_->windowCss);
  if (impl_->context) g_object_unref(impl_->context);
}

// Null for a label other than the main window's, and also once the window has been destroyed.
GtkWindow* Shell::window_by_label(std::string_view label) const {
  if (label != kMainWindowLabel || !impl_->window) return nullptr;
  return GTK_WINDOW(impl_->window);
}

// The view still belongs to the window, so callers do not release it. Null after the window has
// been destroyed.
WebKitWebView* Shell::web_view() const {
  return impl_->view;
}

// The same sink that the bridge was given, so events sent through it queue up behind the bridge's
// own.
EventSink& Shell::events() {
  return *impl_;
}

// Gives an error text on failure and nothing on success. The pixels must be RGBA with four bytes
// each and no padding: a 64 by 64 icon needs exactly 16384 bytes.
std::optional<std::string> Shell::set_window_icon(GtkWindow* window, const RgbaImage& icon) {
  if (!window) return std::string("窗口不存在");
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.pixels.size() !=
          static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return std::string("图标像素数据与尺寸不符");
  }
  // g_bytes_new() copies the pixels, so icon need not outlive this call.
  GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  if (!pixbuf) return std::string("无法由像素数据创建图标");
  gtk_window_set_icon(window, pixbuf);
  // The window keeps its own reference to the picture.
  g_object_unref(pixbuf);
  return std::nullopt;
}

// Starts the fetch without showing the window. With entryWaitsForLook set, the page document stays
// parked until set_saved_look() is called.
void Shell::load() {
  webkit_web_view_load_uri(impl_->view, impl_->options.startUrl.c_str());
}

// Serves the first showing as well as later calls, which bring a visible window forward. The
// window must still exist.
void Shell::present() {
  gtk_widget_show_all(impl_->window);
  gtk_window_present(GTK_WINDOW(impl_->window));
}

void Shell::show() {
  load();
  present();
}

// Belongs on the main thread, because it paints and answers parked requests before it returns.
// source is called at once, so it must be ready to answer. A further call replaces the source and
// repaints.
void Shell::set_saved_look(std::function<SavedLook()> source) {
  impl_->savedLook = std::move(source);
  impl_->look_known();
}

void Shell::run() {
  // Blocks until on_destroy() ends the loop. With the window already gone nothing would ever end
  // it, so the loop is not entered.
  if (impl_->window) gtk_main();
}

// main() reads this after run() to decide whether to leave without waiting for the pool.
std::size_t Shell::busy_commands() const {
  return impl_->pool.busy();
}

// Unpacks the embedded PNG, decodes it, scales it to size by size and copies it into a buffer
// without padding, as set_window_icon() requires. On failure the reason is in error and the result
// is empty; on success error is left untouched. size must be positive.
std::optional<RgbaImage> app_icon_rgba(int size, std::string& error) {
  auto files = icon_files();
  const EmbeddedFile* file = find_asset(files, "/icon.png");
  std::optional<std::string> png = file ? gunzip(file->gzip, file->size) : std::nullopt;
  if (!png) {
    error = "程序中没有可用的图标图像";
    return std::nullopt;
  }
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* gerror = nullptr;
  // The chain stops at the first failure, so gerror is set at most once. Closing is part of the
  // check, because a picture that ends too early is reported there.
  bool ok = loader &&
            gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()),
                                    png->size(), &gerror) &&
            gdk_pixbuf_loader_close(loader, &gerror);
  if (!ok) {
    // The message is copied into error before gerror, which owns it, is freed.
    error = gerror ? gerror->message : "图标图像无法解码";
    if (gerror) g_error_free(gerror);
    if (loader) g_object_unref(loader);
    return std::nullopt;
  }
  // Borrowed from the loader and gone with it, unless another reference is taken.
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!decoded || gdk_pixbuf_get_n_channels(decoded) != 4 || !gdk_pixbuf_get_has_alpha(decoded) ||
      gdk_pixbuf_get_bits_per_sample(decoded) != 8) {
    // A monochrome or opaque picture is not accepted as the program's icon.
    error = "图标不是 RGBA 图像";
    g_object_unref(loader);
    return std::nullopt;
  }
  // A picture of the right size is only referenced, any other is scaled into a new one. Either way
  // scaled has its own reference, so the loader can be released and one unref at the end fits both
  // cases.
  GdkPixbuf* scaled =
      (gdk_pixbuf_get_width(decoded) == size && gdk_pixbuf_get_height(decoded) == size)
          ? GDK_PIXBUF(g_object_ref(decoded))
          : gdk_pixbuf_scale_simple(decoded, size, size, GDK_INTERP_HYPER);
  g_object_unref(loader);
  RgbaImage image;
  image.width = size;
  image.height = size;
  image.pixels.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  const guchar* src = gdk_pixbuf_read_pixels(scaled);
  int stride = gdk_pixbuf_get_rowstride(scaled);
  // Copied row by row, because a pixbuf may pad its rows and the result may not. With size 64, row
  // 2 is read from src + 2 * stride and written from byte 512.
  for (int y = 0; y < size; ++y) {
    std::copy_n(src + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(size) * 4,
                image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * size * 4);
  }
  g_object_unref(scaled);
  return image;
}

std::optional<std::string> install_window_icon(Shell& shell) {
  GtkWindow* main = shell.window_by_label(kMainWindowLabel);
  // Without a window there is nothing to put an icon on, and that is not reported as an error.
  // show_window() ends the program on an error text, so the prefixes below tell which step failed.
  if (!main) return std::nullopt;
  std::string error;
  std::optional<RgbaImage> icon = app_icon_rgba(kWindowIconSize, error);
  if (!icon) return "加载应用图标失败: " + error;
  if (auto failed = shell.set_window_icon(main, *icon)) return "设置应用图标失败: " + *failed;
  return std::nullopt;
}

}  // namespace kelvora::shell
