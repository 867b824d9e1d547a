/*
 * Reads JSON request lines from standard input inside the GLib main loop and answers on standard
 * output. start_stdin_commands attaches a watch to the input, on_input takes one line per call,
 * run_line turns it into a page script or a command for the dispatch table, and write_answer
 * brings the result back to the main thread. The request's id travels with its answer, so answers
 * need not keep the order of the requests.
 */
#include "shell/stdin_commands.h"

#include "app/register_all.h"
#include "common/json_full.h"
#include "ipc/answer_text.h"
#include "ipc/command_table.h"
#include "ipc/invoke.h"
#include "platform/linux/gobject_ptr.h"
#include "shell/main_window.h"

#ifndef QF_TEST_OVERRIDES
#    define QF_TEST_OVERRIDES 0
#endif

#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qf::shell {

#if QF_TEST_OVERRIDES

namespace {

class StdinCaller final : public ipc::Caller {
public:
    // The commands run in the main window's process, like the page's own.
    bool is_webview_window() const override { return true; }
};

// Answers are written on the main thread so that lines never interleave.
void write_answer(std::string line)
{
    // The callback takes this string over and frees it. On the main thread it runs at once; from
    // another thread it waits for the main loop.
    auto* text = new std::string(std::move(line));
    g_main_context_invoke(
        nullptr,
        [](void* data) -> int {
            std::unique_ptr<std::string> owned(static_cast<std::string*>(data));
            std::fputs(owned->c_str(), stdout);
            std::fputc('\n', stdout);
            // Output to a pipe is buffered, so without the flush a reader could wait for an answer
            // still held in memory.
            std::fflush(stdout);
            return G_SOURCE_REMOVE;
        },
        text);
}

void run_line(std::string const& line)
{
    auto request = parse_json(line);
    // Looked at before cmd, so a line with both runs the script alone.
    if (request && request->is_object() && request->contains("pageScript")
        && (*request)["pageScript"].is_string()) {
        auto const id = request->contains("id") ? (*request)["id"] : Json(nullptr);
        auto* window = MainWindow::current();
        if (window)
            window->run_page_script((*request)["pageScript"].get<std::string>());
        write_answer(
            ipc::answer_line(id, window ? Result<Json>(Json(nullptr)) : Result<Json>(Error { "no window" })));
        return;
    }
    if (!request || !request->is_object() || !request->contains("cmd") || !(*request)["cmd"].is_string()) {
        write_answer(R"({"err":"invalid request line: expected {\"cmd\":NAME,\"args\":{...}}"})");
        return;
    }
    // Optional, so that a missing id stays different from an id of null; respond keeps a copy
    // because the answer may come after this function has returned.
    std::optional<Json> id;
    if (request->contains("id"))
        id = (*request)["id"];
    ipc::Invoke invoke;
    invoke.command = (*request)["cmd"].get<std::string>();
    invoke.args = request->contains("args") ? (*request)["args"] : Json::object();
    invoke.caller = std::make_shared<StdinCaller>();
    // Through the shared envelope, so that an answer carried as ready text (a listing) is written as it is.
    invoke.respond = [id](ipc::Answer answer) { write_answer(ipc::answer_line(id, answer)); };
    app::command_table().dispatch_or_reject(std::move(invoke));
}

gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer)
{
    // Reading comes first even when a hang-up is reported too, since lines may still be waiting
    // after the writer has closed.
    if (condition & G_IO_IN) {
        gchar* read = nullptr;
        gsize length = 0;
        auto status = g_io_channel_read_line(channel, &read, &length, nullptr, nullptr);
        platform::linux_host::GCharPtr text(read);
        if (status == G_IO_STATUS_NORMAL && text) {
            std::string line(text.get(), length);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            if (!line.empty())
                run_line(line);
            return G_SOURCE_CONTINUE;
        }
        // A line whose end has not arrived yet stays in the channel's buffer until more input
        // comes.
        if (status == G_IO_STATUS_AGAIN)
            return G_SOURCE_CONTINUE;
    }
    return G_SOURCE_REMOVE; // end of input or an error: stop listening, keep running
}

} // namespace

void start_stdin_commands()
{
    auto const* flag = std::getenv("QFD_COMMANDS_FROM_STDIN");
    if (!flag || std::string_view(flag) != "1")
        return;
    GIOChannel* channel = g_io_channel_unix_new(0);
    // With no encoding the bytes pass unchanged; under the default UTF-8, malformed input would be
    // a read error and end the listening.
    g_io_channel_set_encoding(channel, nullptr, nullptr);
    g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
    g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
    // The watch holds its own reference to the channel.
    g_io_channel_unref(channel);
}

#else

// Without the test overrides nothing reads the standard input: the hook is not compiled in.
void start_stdin_commands() { }

#endif

} // namespace qf::shell
