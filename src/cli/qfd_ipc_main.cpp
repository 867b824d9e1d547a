// qfd-ipc: runs commands headless over the same core as the desktop program.
//   qfd-ipc NAME [JSON]          answer as JSON on stdout (exit 0), or the error text on stderr (exit 1)
//   qfd-ipc NAME --bytes TEXT    the same, with TEXT sent as a raw bytes payload
//   qfd-ipc --lines              one {"cmd":…,"args":…[,"id":…]} per input line; one {"ok":…} or {"err":…}
//                                per answer (with the request's "id" when it had one); events as
//                                {"event":…,"payload":…}
//   qfd-ipc --list               every registered command and its kind, one per line
// Synchronous commands run on this program's main thread, as they do on the window's thread. A single
// command runs there also when it is asynchronous: the thread would only wait for its answer, and handing
// the command to a worker and back cost a thread start and two wake-ups.

#include "app/register_all.h"
#include "common/json_full.h"
#include "common/text.h"
#include "ipc/answer_text.h"
#include "ipc/command_table.h"
#include "ipc/events.h"
#include "ipc/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

using qf::Json;

std::mutex s_out_mutex; // Guards writes to stdout and stderr, so lines never interleave.
std::FILE* s_answers = stdout; // the answer channel of --lines: answers and events, one JSON value a line

void write_line(std::FILE* stream, std::string_view line)
{
    std::scoped_lock lock(s_out_mutex);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// A large answer written into a pipe of the default 64 KiB wakes the reader and this program for every
// 64 KiB; a pipe of up to 1 MiB (the unprivileged limit) takes it in a few rounds. Not a pipe, or a limit
// set lower: the write goes on as it is.
void widen_pipe(int fd, size_t size)
{
    constexpr size_t WIDE = 1 << 20;
    if (size < 256 * 1024)
        return;
    int now = ::fcntl(fd, F_GETPIPE_SZ);
    if (now > 0 && static_cast<size_t>(now) < std::min(size, WIDE))
        ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(std::min(size, WIDE)));
}

class PrintingSink final : public qf::ipc::EventSink {
public:
    explicit PrintingSink(std::FILE* stream)
        : m_stream(stream)
    {
    }
    void emit(std::string const& name, Json const& payload) override
    {
        Json line = Json::object();
        line["event"] = name;
        line["payload"] = payload;
        write_line(m_stream, qf::dump_compact(line));
    }

private:
    std::FILE* m_stream;
};

int run_single(std::string const& name, qf::ipc::Payload payload)
{
    std::mutex mutex;
    std::condition_variable done;
    std::optional<qf::ipc::Answer> answer;
    qf::ipc::Invoke invoke;
    invoke.command = name;
    invoke.args = std::move(payload);
    invoke.respond = [&](qf::ipc::Answer a) {
        std::scoped_lock lock(mutex);
        answer = std::move(a);
        done.notify_all();
    };
    qf::app::command_table().dispatch_or_reject(std::move(invoke), qf::ipc::AsyncBodies::OnCaller);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return answer.has_value(); });
    if (answer->has_value()) {
        // A large serialized answer goes out without another copy of its text.
        if (auto text = qf::ipc::serialized_text(answer->value())) {
            widen_pipe(STDOUT_FILENO, text->size());
            write_line(stdout, *text);
        } else
            write_line(stdout, qf::dump_compact(answer->value()));
        return 0;
    }
    write_line(stderr, qf::ipc::error_text(answer->error()));
    return 1;
}

// The end of the JSON value that starts at text[at] (a string, or a value up to the next "," or "}" or "]"
// outside strings and brackets), or npos when the text ends first.
size_t skip_value(std::string_view text, size_t at)
{
    size_t depth = 0;
    bool in_string = false, escaped = false;
    for (size_t i = at; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"') {
                in_string = false;
                if (depth == 0)
                    return i + 1;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0)
                return i;
            if (--depth == 0)
                return i + 1;
        } else if (c == ',' && depth == 0) {
            return i;
        }
    }
    return depth == 0 && !in_string ? text.size() : std::string_view::npos;
}

// The "id" member of a request line that does not parse as a whole (too deep, a lone surrogate or
// invalid UTF-8 elsewhere in it), so its error answer still carries the id. The line's top-level
// members are walked without parsing their values; the id's own value must parse.
std::optional<Json> readable_id(std::string_view text)
{
    auto space = [&](size_t at) {
        while (
            at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
        return at;
    };
    size_t at = space(0);
    if (at >= text.size() || text[at] != '{')
        return std::nullopt;
    std::optional<Json> id;
    at = space(at + 1);
    while (at < text.size() && text[at] == '"') {
        auto key_end = skip_value(text, at);
        if (key_end == std::string_view::npos)
            break;
        auto key = qf::parse_json(text.substr(at, key_end - at));
        at = space(key_end);
        if (at >= text.size() || text[at] != ':')
            break;
        at = space(at + 1);
        auto value_end = skip_value(text, at);
        if (value_end == std::string_view::npos)
            break;
        if (key && key->is_string() && key->get<std::string>() == "id") {
            if (auto value = qf::parse_json(text.substr(at, value_end - at)))
                id = std::move(value);
        }
        at = space(value_end);
        if (at >= text.size() || text[at] != ',')
            break;
        at = space(at + 1);
    }
    return id;
}

int run_lines()
{
    // Only answers and events go to the real standard output; whatever else writes there (a command's
    // own lines, a child program) goes to standard error, so it cannot pass for an answer line.
    int answers_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answers_fd >= 0) {
        if (auto* answers = ::fdopen(answers_fd, "w")) {
            std::fflush(stdout);
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            s_answers = answers;
        } else {
            ::close(answers_fd);
        }
    }
    qf::ipc::set_event_sink(std::make_shared<PrintingSink>(s_answers));
    auto const& table = qf::app::command_table();
    // Lines are read with getline(3) rather than through the standard streams, whose set-up (every locale
    // facet of two character types) a run that reads no lines would pay for at start.
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t got;
    while ((got = ::getline(&buffer, &capacity, stdin)) >= 0) {
        std::string line(buffer, static_cast<size_t>(got));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (qf::trim_view(line).empty())
            continue;
        auto request = qf::parse_json(line);
        if (!request || !request->is_object() || !request->contains("cmd")
            || !(*request)["cmd"].is_string()) {
            std::optional<Json> id;
            if (request && request->is_object() && request->contains("id"))
                id = (*request)["id"];
            else if (!request)
                id = readable_id(line);
            write_line(s_answers,
                qf::ipc::answer_line(id,
                    qf::Result<Json>(
                        qf::Error { R"(invalid request line: expected {"cmd":NAME,"args":{...}})" })));
            continue;
        }
        std::optional<Json> id;
        if (request->contains("id"))
            id = (*request)["id"];
        qf::ipc::Invoke invoke;
        invoke.command = (*request)["cmd"].get<std::string>();
        if (request->contains("bytes") && (*request)["bytes"].is_string()) {
            auto text = (*request)["bytes"].get<std::string>();
            invoke.args = qf::ipc::BytesPayload { std::vector<std::uint8_t>(text.begin(), text.end()) };
        } else {
            invoke.args = request->contains("args") ? (*request)["args"] : Json::object();
        }
        invoke.respond
            = [id](qf::ipc::Answer answer) { write_line(s_answers, qf::ipc::answer_line(id, answer)); };
        table.dispatch_or_reject(std::move(invoke));
    }
    std::free(buffer);
    qf::ipc::Runtime::instance().wait_idle();
    qf::app::end_kept_sessions();
    return 0;
}

void usage()
{
    std::fputs("usage: qfd-ipc NAME [JSON] | qfd-ipc NAME --bytes TEXT | qfd-ipc --lines | qfd-ipc --list\n",
        stderr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        usage();
        return 2;
    }
    std::string first = argv[1];
    if (first == "--list") {
        for (auto const& entry : qf::app::command_table().list())
            std::printf(
                "%s %s\n", entry.name.c_str(), entry.kind == qf::ipc::CommandKind::Sync ? "sync" : "async");
        return 0;
    }
    // As the desktop program's start-up does: feature packs and the saved service addresses before the
    // first command.
    qf::app::await_pack_settings();
    qf::app::sweep_working_names();
    qf::app::load_extension_host();
    qf::app::apply_saved_service_addresses();
    if (first == "--lines")
        return run_lines();
    if (first == "--help" || first == "-h") {
        usage();
        return 0;
    }
    qf::ipc::set_event_sink(std::make_shared<PrintingSink>(stderr));
    qf::ipc::Payload payload = Json::object();
    if (argc >= 4 && std::string(argv[2]) == "--bytes") {
        std::string text = argv[3];
        payload = qf::ipc::BytesPayload { std::vector<std::uint8_t>(text.begin(), text.end()) };
    } else if (argc >= 3) {
        auto parsed = qf::parse_json(argv[2]);
        if (!parsed) {
            write_line(stderr, "qfd-ipc: the arguments are not valid JSON");
            return 2;
        }
        payload = std::move(*parsed);
    }
    int code = run_single(first, std::move(payload));
    qf::app::end_kept_sessions();
    return code;
}
