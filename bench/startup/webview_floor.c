// The floor of the window's start: the least a GTK 3 program with a WebKitGTK 4.1 web view does to show a
// page and paint it, with the desktop program's web view settings (a web context of its own with the
// default sandbox and process model, a custom scheme that serves the page, a script message handler with
// replies, compositing off, no developer extras) and a page of a few rows and one small script. Once
// the window is shown and two frames have passed, the page posts its clock and the program prints the
// line the desktop program prints in its perf-baseline mode:
//   [QFD_BASELINE] painted {"originEpochMs":…,"epochMs":…}
// and quits. Arguments are ignored (bench/startup/window_start.py passes --qfd-perf-baseline).
//
// Two variables make it a floor of a given first view instead (bench/startup/first_view_snapshot.mjs):
//   QFD_FLOOR_PAGE=FILE   serves FILE (a page without scripts: a first view's markup with its style sheets
//                         inlined) with the same small script appended in place of the rows above;
//   QFD_FLOOR_REVEAL=1    keeps the window hidden until the page has been parsed, then maximises and shows
//                         it and counts the two frames from there, as the desktop program reveals its window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <string.h>

static char const PAGE[]
    = "<!doctype html><html><head><meta charset=\"utf-8\"><title>floor</title>"
      "<style>body{font:13px system-ui,sans-serif;margin:0}div{height:24px;padding:0 8px;"
      "border-bottom:1px solid #ddd}</style></head><body>"
      "<div>bin</div><div>etc</div><div>home</div><div>usr</div><div>var</div>"
      "<script>requestAnimationFrame(()=>requestAnimationFrame(()=>"
      "webkit.messageHandlers.floor.postMessage(JSON.stringify({originEpochMs:performance.timeOrigin,"
      "epochMs:performance.timeOrigin+performance.now()}))))</script></body></html>";

// The script of a given page: once parsed, it asks for the reveal (answered at once when the window is
// already shown), then posts its clock two frames later.
static char const GIVEN_PAGE_SCRIPT[]
    = "<script>webkit.messageHandlers.floor.postMessage('reveal').then(()=>requestAnimationFrame(()=>"
      "requestAnimationFrame(()=>webkit.messageHandlers.floor.postMessage(JSON.stringify({originEpochMs:"
      "performance.timeOrigin,epochMs:performance.timeOrigin+performance.now()})))))</script>";

static GBytes* page_bytes = NULL;
static GtkWidget* hidden_window = NULL;

static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data)
{
    (void)data;
    GBytes* bytes = page_bytes ? g_bytes_ref(page_bytes) : g_bytes_new_static(PAGE, sizeof PAGE - 1);
    gsize size = g_bytes_get_size(bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)size);
    webkit_uri_scheme_response_set_status(response, 200, NULL);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "text/html");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_content_type(response, "text/html");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

static gboolean on_message(
    WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    (void)manager;
    (void)data;
    char* text = jsc_value_to_string(value);
    if (strcmp(text, "reveal") == 0) {
        if (hidden_window) {
            gtk_window_maximize(GTK_WINDOW(hidden_window));
            gtk_widget_show_all(hidden_window);
            hidden_window = NULL;
        }
        g_free(text);
        JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        return TRUE;
    }
    printf("[QFD_BASELINE] painted %s\n", text);
    fflush(stdout);
    g_free(text);
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    gtk_main_quit();
    return TRUE;
}

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    if (!gtk_init_check(NULL, NULL)) {
        fputs("webview-floor: cannot open a display\n", stderr);
        return 1;
    }
    char const* given = g_getenv("QFD_FLOOR_PAGE");
    if (given && *given) {
        gchar* text = NULL;
        gsize length = 0;
        GError* error = NULL;
        if (!g_file_get_contents(given, &text, &length, &error)) {
            fprintf(stderr, "webview-floor: %s\n", error->message);
            return 1;
        }
        GByteArray* page = g_byte_array_new_take((guint8*)text, length);
        g_byte_array_append(page, (guint8 const*)GIVEN_PAGE_SCRIPT, sizeof GIVEN_PAGE_SCRIPT - 1);
        page_bytes = g_byte_array_free_to_bytes(page);
    }
    gboolean reveal_later = g_strcmp0(g_getenv("QFD_FLOOR_REVEAL"), "1") == 0;
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "floor", on_scheme_request, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitWebView* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL));
    g_object_unref(context);
    g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_message), NULL);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", NULL);
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GdkRGBA background = { 0.953, 0.953, 0.953, 1.0 };
    webkit_web_view_set_background_color(view, &background);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720); // as the desktop program's window
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    if (reveal_later) {
        gtk_widget_realize(window);
        gtk_widget_show(GTK_WIDGET(view));
        hidden_window = window;
    } else {
        gtk_window_maximize(GTK_WINDOW(window));
        gtk_widget_show_all(window);
    }
    webkit_web_view_load_uri(view, "floor://app/index.html");
    gtk_main();
    return 0;
}
