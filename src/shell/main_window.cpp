/*
 * Builds the GTK window around a web view, serves the page its embedded files over a custom scheme
 * and answers the page's messages. One message channel goes to the command table, the other is
 * handled here as window, dialog and drag requests. Both end in send_reply, which must be reached
 * exactly once per request because it releases the references taken on arrival. The constructor
 * sets up the scheme, handlers and widgets; load_entry_page then starts the page. When GTK
 * destroys the window, s_current and the widget pointers become null, so code that uses them tests
 * them first.
 */
#include "shell/main_window.h"

#include "app/desktop.h"
#include "app/register_all.h"
#include "common/app_paths.h"
#include "common/json_full.h"
#include "common/text.h"
#include "ipc/answer_text.h"
#include "ipc/command_table.h"
#include "ipc/invoke.h"
#include "open_with/opener.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/platform_adapter.h"
#include "shell/assets.h"
#include "shell/gtk_drag_host.h"
#include "shell/gtk_path_chooser.h"
#include "shell/host_fonts.h"
#include "shell/page_policy.h"
#include "shell/tray.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <memory>
#include <optional>
#include <system_error>

namespace qf::shell {

using platform::linux_host::GCharPtr;
using platform::linux_host::GErrorSlot;
using platform::linux_host::GObjectPtr;

namespace {

// Set at the end of the constructor and cleared by the destructor or the destroy signal, whichever
// comes first. Callbacks that carry no window pointer read it and must accept null.
MainWindow* s_current = nullptr;

class WebViewCaller final : public ipc::Caller {
public:
    bool is_webview_window() const override { return true; }
};

std::string envelope_ok(Json value) { return ipc::wrapped_answer_text(R"({"ok":true,"value":)", value, "}"); }

// Here error is a plain string, while the overload below puts in whatever ipc::error_value makes
// of an Error.
std::string envelope_error(std::string const& message)
{
    Json out = Json::object();
    out["ok"] = false;
    out["error"] = message;
    return dump_compact(out);
}

std::string envelope_error(Error const& error)
{
    Json out = Json::object();
    out["ok"] = false;
    out["error"] = ipc::error_value(error);
    return dump_compact(out);
}

// A pending reply to the page; answered once, on the main thread.
struct PendingReply {
    // A counted reference released by hand in send_reply; unlike context it has no owning wrapper.
    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
    std::string text;
};

// Answers the page once. It takes over the references to `reply` and `context` that the message handler
// took for the request.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, std::string text)
{
    // The callback owns this object and may run after send_reply has returned, so nothing in it
    // may point into the caller's stack.
    auto* pending = new PendingReply { reply, GObjectPtr<JSCContext>(context), std::move(text) };
    // Runs at once when called on the main thread, else queued to it.
    g_main_context_invoke(
        nullptr,
        [](void* data) -> int {
            std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(data));
            // A JSCValue has to be made in a context, which is why the request's own one is kept
            // referenced until now. The page receives JSON text, not an object.
            GObjectPtr<JSCValue> value(jsc_value_new_string(p->context.get(), p->text.c_str()));
            webkit_script_message_reply_return_value(p->reply, value.get());
            webkit_script_message_reply_unref(p->reply);
            return G_SOURCE_REMOVE;
        },
        pending);
}

// Reads {"cmd"|"op": NAME, "args": {...}} from the page's message; the name key differs per channel.
bool read_request(JSCValue* message, char const* name_key, std::string& name, Json& args, std::string& error)
{
    // The page must send serialised text; a JavaScript object is refused even when it has the
    // right fields.
    if (!jsc_value_is_string(message)) {
        error = "invalid request: expected a JSON text";
        return false;
    }
    GCharPtr text(jsc_value_to_string(message));
    auto request = parse_json(text.get());
    // The tests run left to right, so the key is looked up only once the text is known to be a
    // JSON object.
    if (!request || !request->is_object() || !request->contains(name_key)
        || !(*request)[name_key].is_string()) {
        error = std::string("invalid request: expected {\"") + name_key + "\":NAME,\"args\":{...}}";
        return false;
    }
    name = (*request)[name_key].get<std::string>();
    // Missing args become an empty object, but args of another type pass through unchanged, so
    // readers have to test is_object themselves.
    args = request->contains("args") ? (*request)["args"] : Json::object();
    return true;
}

// Goes by the address the view shows now; a view that has none yet is refused.
bool from_own_page(WebKitWebView* view)
{
    auto const* uri = webkit_web_view_get_uri(view);
    return uri && is_own_page_uri(uri);
}

// References to the context and the reply are taken before any check, because each path out hands
// both to send_reply, directly or through respond. Returning TRUE tells WebKit that the message is
// handled, even if the answer comes later.
int on_ipc_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, void* data)
{
    auto* view = static_cast<WebKitWebView*>(data);
    auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    webkit_script_message_reply_ref(reply);
    // Tested before the message is read, so text from a foreign page is not even parsed.
    if (!from_own_page(view)) {
        send_reply(reply, context, envelope_error("request refused: not from the program's own page"));
        return TRUE;
    }
    std::string name, error;
    Json args;
    if (!read_request(message, "cmd", name, args, error)) {
        send_reply(reply, context, envelope_error(error));
        return TRUE;
    }
    ipc::Invoke invoke;
    invoke.command = std::move(name);
    invoke.args = std::move(args);
    invoke.caller = std::make_shared<WebViewCaller>();
    // May be called after this handler has returned, and from another thread, since send_reply
    // moves to the main context. It must be called once only: the captured pointers are raw, and
    // send_reply gives up their references.
    invoke.respond = [reply, context](ipc::Answer answer) {
        send_reply(reply, context,
            answer.has_value() ? envelope_ok(std::move(answer).value()) : envelope_error(answer.error()));
    };
    app::command_table().dispatch_or_reject(std::move(invoke));
    return TRUE;
}

// Both sides must be present and in range, otherwise there is no size at all.
std::optional<std::pair<int, int>> read_size(Json const& args)
{
    auto side = [&](char const* key) -> std::optional<int> {
        if (!args.is_object() || !args.contains(key) || !args[key].is_number())
            return std::nullopt;
        double value = args[key].get<double>();
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused too. The bounds also keep the cast below within int.
        if (!(value >= 1 && value <= 16384))
            return std::nullopt;
        // Rounds to the nearest whole pixel: 800.4 gives 800 and 800.5 gives 801.
        return static_cast<int>(value + 0.5);
    };
    auto width = side("width"), height = side("height");
    if (!width || !height)
        return std::nullopt;
    return std::pair { *width, *height };
}

// Carries out one request before returning. Failure shows only in a non-empty error; a null value
// is also the normal result of requests that have nothing to report.
Json shell_request(MainWindow& window, std::string const& op, Json const& args, std::string& error)
{
    if (op == "window.minimize")
        window.minimize();
    else if (op == "window.maximize")
        window.maximize();
    else if (op == "window.toggleMaximize")
        window.toggle_maximize();
    else if (op == "window.isMaximized")
        return Json(window.is_maximized());
    else if (op == "window.hide")
        window.hide();
    else if (op == "window.show" || op == "window.setFocus" || op == "window.unminimize")
        window.bring_to_front();
    else if (op == "window.startDragging")
        window.start_dragging();
    else if (op == "window.setMinSize" || op == "window.setSize") {
        auto size = read_size(args);
        if (!size) {
            error = "invalid size: expected {\"width\":N,\"height\":N} in logical pixels (1 to 16384)";
            return nullptr;
        }
        if (op == "window.setMinSize")
            window.set_min_size(size->first, size->second);
        else
            window.set_size(size->first, size->second);
    } else if (op == "window.innerSize") {
        auto [width, height] = window.inner_size();
        Json out = Json::object();
        out["width"] = width;
        out["height"] = height;
        return out;
    } else if (op == "window.scaleFactor")
        return Json(window.scale_factor());
    else if (op == "window.close") {
        // Goes straight to quit, without the question that on_close_requested puts to the page.
        if (auto* d = app::desktop())
            d->quit();
    } else if (op == "opener.openUrl") {
        // A missing or non-string url becomes an empty text and takes the same scope test as any
        // other.
        auto url = args.is_object() && args.contains("url") && args["url"].is_string()
            ? args["url"].get<std::string>()
            : std::string();
        if (!url_in_opener_scope(url)) {
            error = "url not allowed by the opener scope";
            return nullptr;
        }
        GErrorSlot failure;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, failure.out()))
            error = failure.message_or("cannot open the url");
    } else if (op == "opener.revealItemInDir") {
        // The items selected in the desktop's file manager, else their folder opened.
        std::vector<std::string> paths;
        // Entries that are not strings are skipped, and without an array the list stays empty.
        if (args.is_object() && args.contains("paths") && args["paths"].is_array())
            for (auto const& path : args["paths"])
                if (path.is_string())
                    paths.push_back(path.get<std::string>());
        auto shown = open_with::reveal_in_file_manager(platform::platform_adapter(), paths);
        if (!shown.success) {
            error = shown.error.value_or("cannot show the item");
            return nullptr;
        }
    } else if (op == "app.takeOpenFolders") {
        return Json(app::take_open_folders());
    } else if (op == "window.setNativeTexts") {
        auto texts = read_native_texts(args);
        if (!texts) {
            error = texts.error().message;
            return nullptr;
        }
        if (auto* desktop = app::desktop())
            desktop->set_native_texts(*texts);
    } else if (op == "path.appConfigDir") {
        auto folder = resolve_app_config_dir();
        if (!folder) {
            error = folder.error().message;
            return nullptr;
        }
        // JSON text is UTF-8, so the path is converted before it goes into the answer.
        return Json(path_to_utf8(*folder));
    } else {
        // An unknown name is reported as an error, so a mistyped op does not look like a request
        // that returned null.
        error = "unknown window request " + op;
    }
    return nullptr;
}

// The page's drag out of the window runs from the main loop once the script-message handler has returned,
// and answers the page when the drag has ended: the drag loop never runs inside the handler.
struct PageDrag {
    // Raw pointers that carry the request's references on to send_reply; deleting a PageDrag does
    // not release them.
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    PageDragRequest request;
};

// Arguments that cannot be read are answered at once. Otherwise the references wait in a heap
// PageDrag until the idle callback hands them to send_reply.
void start_page_drag(Json const& args, WebKitScriptMessageReply* reply, JSCContext* context)
{
    auto request = read_page_drag_request(args);
    if (!request) {
        send_reply(reply, context, envelope_error(request.error().message));
        return;
    }
    g_idle_add(
        [](void* data) -> int {
            std::unique_ptr<PageDrag> drag(static_cast<PageDrag*>(data));
            // Looked up when the callback runs, not when the request came in. If there is no host
            // by then, the page still gets its answer, an error.
            auto* host = GtkDragHost::current();
            auto outcome = host ? host->start_page_drag(drag->request)
                                : Result<Json>(Error { "unsupported window handle" });
            send_reply(drag->reply, drag->context,
                outcome ? envelope_ok(std::move(*outcome)) : envelope_error(outcome.error().message));
            return G_SOURCE_REMOVE;
        },
        new PageDrag { reply, context, std::move(*request) });
}

// The native folder picker (one folder) answers the page from its "response" signal: it never runs a
// nested main loop inside the script-message handler that asked for it. The answer is null when the
// person cancels or the dialog goes away.
struct PickerRequest {
    // As in PageDrag, the references belong to the request and end in send_reply, so the response
    // handler must run once per picker.
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

void on_picker_response(GtkNativeDialog* dialog, int response, void* data)
{
    std::unique_ptr<PickerRequest> request(static_cast<PickerRequest*>(data));
    Json picked = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        // GTK returns null for a choice that has no local path. That also answers null in an ok
        // envelope, like a cancelled dialog.
        if (GCharPtr path { gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) })
            picked = std::string(path.get());
    }
    send_reply(request->reply, request->context, envelope_ok(std::move(picked)));
    // The dialog's own reference (taken when it was made) is released once its signal emission is over.
    g_idle_add(
        [](void* chooser) -> int {
            g_object_unref(chooser);
            return G_SOURCE_REMOVE;
        },
        dialog);
}

// Returns as soon as the dialog is shown. A GtkNativeDialog is not a widget owned by a container,
// so the reference from its creation has to last until the response handler drops it.
void open_folder_picker(
    MainWindow& window, Json const& args, WebKitScriptMessageReply* reply, JSCContext* context)
{
    auto title = args.is_object() && args.contains("title") && args["title"].is_string()
        ? args["title"].get<std::string>()
        : std::string();
    // The two null labels leave the button texts to GTK.
    auto* chooser = gtk_file_chooser_native_new(
        title.c_str(), GTK_WINDOW(window.widget()), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto* request = new PickerRequest { reply, context };
    g_signal_connect(chooser, "response", G_CALLBACK(on_picker_response), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Follows the same order as on_ipc_message: references, origin, parsing. Choosers and drags take
// reply and context with them and answer on their own; other requests go through shell_request and
// are answered before this returns.
int on_shell_message(
    WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, void* data)
{
    auto* view = static_cast<WebKitWebView*>(data);
    auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    webkit_script_message_reply_ref(reply);
    auto* window = MainWindow::current();
    std::string op, error;
    Json args;
    // A window that is already gone gets the same refusal as a foreign page, since the code below
    // needs a live MainWindow.
    if (!from_own_page(view) || !window) {
        send_reply(reply, context, envelope_error("request refused: not from the program's own page"));
        return TRUE;
    }
    if (!read_request(message, "op", op, args, error)) {
        send_reply(reply, context, envelope_error(error));
        return TRUE;
    }
    // Both choosers answer later, from their own response: no nested main loop runs in this handler.
    if (op == "dialog.open") {
        // A request that takes files gets the dialog that offers both a folder and a file; one for
        // folders alone gets the native picker.
        if (auto request = read_chooser_request(args); chooser_takes_files(request))
            open_folder_or_file_chooser(GTK_WINDOW(window->widget()), request, [reply, context](Json picked) {
                send_reply(reply, context, envelope_ok(std::move(picked)));
            });
        else
            open_folder_picker(*window, args, reply, context);
        return TRUE;
    }
    if (op == "drag.startDrag") {
        start_page_drag(args, reply, context);
        return TRUE;
    }
    auto value = shell_request(*window, op, args, error);
    // Success is judged by the error text alone, so a failing branch in shell_request must leave
    // it non-empty.
    send_reply(reply, context, error.empty() ? envelope_ok(std::move(value)) : envelope_error(error));
    return TRUE;
}

// The entry page and the files it names, decoded on the main thread while it waits for the web view's
// processes to start (the page's first script takes some milliseconds to decode); the page's first
// requests then find them ready. Main thread only.
PreparedFiles s_prepared_files;
// Set by the first asset request and not reset afterwards; prepare_entry_files reads it.
bool s_page_requested = false;

// Uses the text decoded ahead when there is one and decodes on the spot otherwise, so preparing
// changes the timing and not the result.
Result<std::string> file_body(EmbeddedFile const& file)
{
    if (auto prepared = s_prepared_files.take(file.path))
        return std::move(*prepared);
    return decode_file(file);
}

// Answers from memory. A path that resolves to no file and a body that cannot be decoded both end
// as a not-found error.
void finish_with_asset(WebKitURISchemeRequest* request)
{
    s_page_requested = true;
    auto const* path = webkit_uri_scheme_request_get_path(request);
    auto resolved = embedded_assets().resolve(path ? path : "/");
    auto body = resolved.file ? file_body(*resolved.file) : Result<std::string>(Error { "no entry page" });
    if (!body) {
        GErrorSlot error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, body.error().message.c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    // Read first, because the next line moves the text away.
    auto size = static_cast<gint64>(body->size());
    // The text moves to the heap and is lent to the GBytes without a copy. The free function
    // deletes it with the last reference, which can be after this function has returned.
    auto* holder = new std::string(std::move(*body));
    auto* bytes = g_bytes_new_with_free_func(
        holder->data(), holder->size(), [](void* p) { delete static_cast<std::string*>(p); }, holder);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds its own reference to the bytes, so this one can go.
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    std::string mime(resolved.mime);
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(
        headers, "Content-Security-Policy", std::string(CONTENT_SECURITY_POLICY).c_str());
    // Makes the web view keep to the declared type, so a wrong mime would stop a script or style
    // sheet from loading.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The page's own module script and style sheet are fetched in CORS mode (crossorigin attribute).
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", APP_ORIGIN);
    // The response takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str()); // after the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_scheme_request(WebKitURISchemeRequest* request, void*)
{
    // Only the page's own origin is served; the scheme has one host.
    auto const* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !is_own_page_uri(uri)) {
        // The request has to be finished even when refused; a bare return would leave the page's
        // load pending.
        GErrorSlot error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "unknown origin"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    finish_with_asset(request);
}

// The page stays on its own origin. Links to the web, mail and phone go to the default program.
int on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, void*)
{
    // Other decisions, such as those on responses, are left to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
        && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    // The page's own addresses are let through only as navigation in this view; a request for a
    // new window is refused even for them.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
        && (is_own_page_uri(target) || target == "about:blank")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Whatever is left does not load in the view. The default program opens it only if the address
    // is in the opener scope and the person clicked or typed, so a script's own navigation
    // launches nothing.
    webkit_policy_decision_ignore(decision);
    if (url_in_opener_scope(target) && webkit_navigation_action_is_user_gesture(action))
        g_app_info_launch_default_for_uri(target.c_str(), nullptr, nullptr);
    return TRUE;
}

// The view outlives its web process, so a reload is enough to start a new one and bring the page
// back. Any reason other than a crash is logged as terminated.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, void*)
{
    std::fprintf(stderr, "web view process ended (%s); reloading the page\n",
        reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
    webkit_web_view_reload(view);
}

} // namespace

// Builds from the inside out: the context with its scheme, the view, then the window around it. No
// page is loaded yet.
MainWindow::MainWindow(ShellContext const& context, std::function<void()> on_close)
    : m_context(context)
    , m_on_close(std::move(on_close))
{
    auto const& description = m_context.window;
    // The page's stack names the faces of several hosts; each one the web view has to look for and does
    // not find costs it a font lookup per text style at the page's first layout. The page asks for the
    // generic family, and the web view is told which of the faces this host has. Asking fontconfig takes a
    // few milliseconds, so it runs beside the web view's making.
    try {
        // Runs on a thread of its own. If none can be started, std::async throws and m_sans_face
        // stays invalid, which load_entry_page tests before using it.
        m_sans_face = std::async(std::launch::async, [] { return first_installed_face(PAGE_SANS_FACES); });
    } catch (std::system_error const&) {
        // No thread to spare: the web view keeps its own sans-serif family.
    }
    GObjectPtr<WebKitWebContext> web_context(webkit_web_context_new());
    // Registered before the view is made from this context, so the first load already finds its
    // handler.
    webkit_web_context_register_uri_scheme(
        web_context.get(), APP_SCHEME, on_scheme_request, nullptr, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context.get());
    // As a secure scheme the page is not treated as an insecure origin, and the CORS setting lets
    // its files be fetched in CORS mode.
    webkit_security_manager_register_uri_scheme_as_secure(security, APP_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, APP_SCHEME);

    // The web view keeps its own references to the context and the content manager.
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // Context and content manager can only be given at construction. The new view has a floating
    // reference, which gtk_container_add takes over below.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
        "user-content-manager", content.get(), nullptr));
    // Connected before the two channels are registered, so that no message arrives without a
    // listener. The view is passed along for the origin test.
    g_signal_connect(
        content.get(), "script-message-with-reply-received::qfd", G_CALLBACK(on_ipc_message), m_view);
    g_signal_connect(
        content.get(), "script-message-with-reply-received::qfdShell", G_CALLBACK(on_shell_message), m_view);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "qfd", nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content.get(), "qfdShell", nullptr);

    auto* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // QFD_WEBVIEW_CONSOLE=1 copies the page's console to stdout (diagnostics).
    auto const* console = std::getenv("QFD_WEBVIEW_CONSOLE");
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings, console && std::string_view(console) == "1" ? TRUE : FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The page is painted without the GL compositor: it needs none of its layers, and where GL is the
    // software renderer (a virtual machine, a remote or virtual display) the compositor's shaders are
    // compiled before the first frame, which then comes seconds late on a new profile.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    GdkRGBA background { description.background[0], description.background[1], description.background[2],
        description.background[3] };
    webkit_web_view_set_background_color(m_view, &background);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    // Connected handlers run before the view's own, so returning TRUE from one keeps the event
    // from the page.
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(m_view, "motion-notify-event", G_CALLBACK(on_motion), this);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_window), description.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), description.width, description.height);
    GdkGeometry hints {};
    hints.min_width = description.min_width;
    hints.min_height = description.min_height;
    // The mask names only the minimum size, so the zeroed fields of the hints are ignored.
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(GTK_WINDOW(m_window), description.decorations ? TRUE : FALSE);
    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), "window { background-color: #F3F3F3; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(m_window), GTK_STYLE_PROVIDER(css.get()),
        GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    gtk_widget_show(GTK_WIDGET(m_view));
    // The window is not mapped yet, so this also sets m_maximize_initially, and is_maximized
    // answers true before the first show.
    if (description.maximized)
        maximize();
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    if (description.visible)
        gtk_widget_show(m_window);
    // Published last, so current() does not hand out a window that is still being built.
    s_current = this;
}

MainWindow::~MainWindow()
{
    // Another window may have become the current one since, and its entry must stay.
    if (s_current == this)
        s_current = nullptr;
    if (m_window) {
        // The handlers go first, so destroying the widget here does not run on_destroy and through
        // it m_on_close. A null m_window means GTK has already destroyed it.
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
    }
}

MainWindow* MainWindow::current() { return s_current; }

// Runs when the widget is destroyed other than by the destructor. The pointers are cleared before
// m_on_close is called, so methods used from there on find null and do nothing.
void MainWindow::on_destroy(GtkWidget*, void* self)
{
    auto* window = static_cast<MainWindow*>(self);
    window->m_window = nullptr;
    window->m_view = nullptr;
    if (s_current == window)
        s_current = nullptr;
    if (window->m_on_close)
        window->m_on_close();
}

namespace {

// The window has no frame, so its outermost pixels act as the resize border while it is not maximised.
constexpr int RESIZE_BORDER = 5;

// Corners are tested before sides, else a corner would be reported as a side. In a view 800 wide,
// left means x below 5 and right means x from 795 up; the point 2, 3 is the north-west corner.
std::optional<GdkWindowEdge> resize_edge(GtkWidget* window, GtkWidget* view, double x, double y)
{
    if (!window || gtk_window_is_maximized(GTK_WINDOW(window)))
        return std::nullopt;
    int width = gtk_widget_get_allocated_width(view), height = gtk_widget_get_allocated_height(view);
    bool left = x < RESIZE_BORDER, right = x >= width - RESIZE_BORDER;
    bool top = y < RESIZE_BORDER, bottom = y >= height - RESIZE_BORDER;
    if (top && left)
        return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right)
        return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left)
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right)
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top)
        return GDK_WINDOW_EDGE_NORTH;
    if (bottom)
        return GDK_WINDOW_EDGE_SOUTH;
    if (left)
        return GDK_WINDOW_EDGE_WEST;
    if (right)
        return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

} // namespace

// Turns a left press on the border into a resize and keeps it from the page. Other presses are
// remembered for start_dragging and passed on.
int MainWindow::on_button_press(GtkWidget* view, void* event, void* self)
{
    auto* button = static_cast<GdkEventButton*>(event);
    auto* window = static_cast<MainWindow*>(self);
    // A double click also sends a GDK_2BUTTON_PRESS event, which the type test keeps from starting
    // another resize.
    if (button->type == GDK_BUTTON_PRESS && button->button == 1) {
        if (auto edge = resize_edge(window->m_window, view, button->x, button->y)) {
            // The window manager carries on the resize from here, so it gets screen coordinates
            // and the time of the press.
            gtk_window_begin_resize_drag(GTK_WINDOW(window->m_window), *edge, 1,
                static_cast<int>(button->x_root), static_cast<int>(button->y_root), button->time);
            return TRUE;
        }
    }
    window->m_last_press = { button->button, button->x_root, button->y_root, button->time, true };
    return FALSE;
}

// Sets the resize cursor over the border and returns FALSE either way, so the page still sees the
// movement. m_edge_cursor records that the cursor was set here, so it is reset once on leaving and
// the page's own cursor is otherwise left alone.
int MainWindow::on_motion(GtkWidget* view, void* event, void* self)
{
    auto* motion = static_cast<GdkEventMotion*>(event);
    auto* window = static_cast<MainWindow*>(self);
    auto edge = resize_edge(window->m_window, view, motion->x, motion->y);
    auto* gdk_window = gtk_widget_get_window(view);
    if (!edge) {
        if (window->m_edge_cursor) {
            // Leaving the border: the page sets its own cursor again on its next change.
            gdk_window_set_cursor(gdk_window, nullptr);
            window->m_edge_cursor = false;
        }
        return FALSE;
    }
    // Opposite corners share a cursor, as do opposite sides; what remains for the last case is
    // left and right. The GDK window keeps its own reference.
    GObjectPtr<GdkCursor> cursor(gdk_cursor_new_for_display(gdk_window_get_display(gdk_window),
        *edge == GDK_WINDOW_EDGE_NORTH_WEST || *edge == GDK_WINDOW_EDGE_SOUTH_EAST ? GDK_BOTTOM_RIGHT_CORNER
            : *edge == GDK_WINDOW_EDGE_NORTH_EAST || *edge == GDK_WINDOW_EDGE_SOUTH_WEST
            ? GDK_BOTTOM_LEFT_CORNER
            : *edge == GDK_WINDOW_EDGE_NORTH || *edge == GDK_WINDOW_EDGE_SOUTH ? GDK_SB_V_DOUBLE_ARROW
                                                                               : GDK_SB_H_DOUBLE_ARROW));
    gdk_window_set_cursor(gdk_window, cursor.get());
    window->m_edge_cursor = true;
    return FALSE;
}

void MainWindow::load_entry_page()
{
    if (!m_view)
        return;
    // get waits if the lookup is still running and leaves the future invalid, so a later call only
    // loads the address. The family is set before the load so that the first layout already uses
    // it.
    if (m_sans_face.valid()) {
        auto const face = m_sans_face.get();
        if (!face.empty())
            webkit_settings_set_sans_serif_font_family(webkit_web_view_get_settings(m_view), face.c_str());
    }
    webkit_web_view_load_uri(m_view, m_context.window.url.c_str());
}

// Does nothing once a page file has been asked for, since decoding ahead would then hold up the
// main thread that has to serve it.
void MainWindow::prepare_entry_files()
{
    if (m_view && !s_page_requested)
        s_prepared_files.prepare(embedded_assets());
}

// Returns whether the window is now without decorations. With no window there is nothing to
// remove, which counts as done.
bool MainWindow::switch_decorations_off()
{
    if (!m_window)
        return true;
    gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
    return !gtk_window_get_decorated(GTK_WINDOW(m_window));
}

void MainWindow::set_icon_from_png(std::string const& png)
{
    if (!m_window)
        return;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    GErrorSlot error;
    // Closing the loader finishes the decoding, so it must succeed before the pixbuf is read. The
    // chain stops at the first failure, and the icon set before then stays.
    if (!loader
        || !gdk_pixbuf_loader_write(
            loader.get(), reinterpret_cast<guchar const*>(png.data()), png.size(), error.out())
        || !gdk_pixbuf_loader_close(loader.get(), error.out())) {
        std::fprintf(
            stderr, "window set_icon failed: %s\n", error.message_or("cannot decode the icon").c_str());
        return;
    }
    // The loader owns the pixbuf; the window takes its own reference before the loader goes.
    gtk_window_set_icon(GTK_WINDOW(m_window), gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

// Each call covers another state: show for a hidden window, deiconify for a minimised one, present
// for one behind others. The focus goes to the view so that keys reach the page.
void MainWindow::bring_to_front()
{
    if (!m_window)
        return;
    gtk_widget_show(m_window);
    gtk_window_deiconify(GTK_WINDOW(m_window));
    gtk_window_present(GTK_WINDOW(m_window));
    if (m_view)
        gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

// The startup notification token ties the window to the launch that asked for it, which window
// managers can use when deciding about focus.
void MainWindow::set_startup_id(std::string const& token)
{
    if (m_window)
        gtk_window_set_startup_id(GTK_WINDOW(m_window), token.c_str());
}

void MainWindow::minimize()
{
    if (m_window)
        gtk_window_iconify(GTK_WINDOW(m_window));
}

// GTK keeps the wish for a window that is not shown yet, but its state does not report it until
// then, so the flag holds it for is_maximized.
void MainWindow::maximize()
{
    if (!m_window)
        return;
    gtk_window_maximize(GTK_WINDOW(m_window));
    if (!gtk_widget_get_mapped(m_window))
        m_maximize_initially = true;
}

// Goes by is_maximized, so it also works while hidden: a first call sets m_maximize_initially and
// a second clears it again.
void MainWindow::toggle_maximize()
{
    if (!m_window)
        return;
    if (is_maximized()) {
        gtk_window_unmaximize(GTK_WINDOW(m_window));
        if (!gtk_widget_get_mapped(m_window))
            m_maximize_initially = false;
    } else {
        maximize();
    }
}

// A hidden window that is to open maximised counts as maximised: the page then does not ask again and
// wait for a state that only comes once the window is shown.
bool MainWindow::is_maximized() const
{
    if (!m_window)
        return false;
    if (!gtk_widget_get_mapped(m_window))
        return m_maximize_initially;
    return gtk_window_is_maximized(GTK_WINDOW(m_window));
}

void MainWindow::hide()
{
    if (!m_window)
        return;
    // While hidden, is_maximized answers from the flag, so the state is saved before the window
    // goes. The test keeps a second hide from overwriting it with the state of an unmapped window.
    if (gtk_widget_get_mapped(m_window))
        m_maximize_initially = gtk_window_is_maximized(GTK_WINDOW(m_window));
    gtk_widget_hide(m_window);
}

void MainWindow::start_dragging()
{
    // The move starts from the press that the page is reacting to.
    if (!m_window || !m_last_press.valid)
        return;
    gtk_window_begin_move_drag(GTK_WINDOW(m_window), static_cast<int>(m_last_press.button),
        static_cast<int>(m_last_press.x_root), static_cast<int>(m_last_press.y_root), m_last_press.time);
    // One press starts at most one move; a further request does nothing until a new press is
    // recorded.
    m_last_press.valid = false;
}

// Sizes are in logical pixels. The new hints take the place of the minimum set in the constructor.
void MainWindow::set_min_size(int width, int height)
{
    if (!m_window)
        return;
    GdkGeometry hints {};
    hints.min_width = width;
    hints.min_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
}

void MainWindow::set_size(int width, int height)
{
    if (m_window)
        gtk_window_resize(GTK_WINDOW(m_window), width, height);
}

// GTK reports logical pixels and the result is in device pixels: 800 by 600 at scale 2 gives 1600
// by 1200. Divide by scale_factor before passing it to set_size, which takes logical pixels.
std::pair<int, int> MainWindow::inner_size() const
{
    if (!m_window)
        return { 0, 0 };
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    int scale = scale_factor();
    return { width * scale, height * scale };
}

int MainWindow::scale_factor() const { return m_window ? gtk_widget_get_scale_factor(m_window) : 1; }

// TRUE stops GTK from destroying the window; with FALSE the destruction goes ahead and on_destroy
// follows.
int MainWindow::on_delete(GtkWidget*, void*, void* self)
{
    return static_cast<MainWindow*>(self)->on_close_requested() ? TRUE : FALSE;
}

namespace {

// Gets the result of the script that on_close_requested sent. True means the page has a close
// function and it was called; false, another type or a failed script leads to quit.
void on_close_handled(GObject* view, GAsyncResult* result, gpointer)
{
    GErrorSlot error;
    GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
    bool handled = value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
    // The window may have been destroyed while the script ran, so it is looked up again here.
    auto* window = MainWindow::current();
    if (!window)
        return;
    if (handled)
        window->close_request_taken();
    else if (auto* d = app::desktop())
        d->quit();
}

} // namespace

// Returns true to keep the window open while the page is asked. A further request while
// m_close_unanswered is still set returns false and lets it close, so a page that hangs cannot
// hold it open.
bool MainWindow::on_close_requested()
{
    if (!m_view || m_close_unanswered)
        return false;
    m_close_unanswered = true;
    // The comma expression gives true whatever the page's function returns. If that function
    // throws, the evaluation fails and on_close_handled quits.
    static constexpr char const* SCRIPT
        = "typeof window.__qfdCloseRequested==='function'?(window.__qfdCloseRequested(),true):false";
    webkit_web_view_evaluate_javascript(
        m_view, SCRIPT, -1, nullptr, nullptr, nullptr, on_close_handled, nullptr);
    return true;
}

// Name and payload are written as JSON, so quotes or line breaks in them cannot end the script
// early: name x with payload 1 calls window.__qfdEvent("x",1). An event sent before the page
// defines that function is dropped, not queued.
void MainWindow::deliver_event(std::string const& name, Json const& payload)
{
    if (!m_view)
        return;
    auto script = "window.__qfdEvent&&window.__qfdEvent(" + dump_compact(Json(name)) + ","
        + dump_compact(payload) + ")";
    webkit_web_view_evaluate_javascript(
        m_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The text runs as it stands, so the caller must quote any data in it. No callback is given, so
// results and script errors are not seen here.
void MainWindow::run_page_script(std::string const& script)
{
    if (m_view)
        webkit_web_view_evaluate_javascript(
            m_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace qf::shell
