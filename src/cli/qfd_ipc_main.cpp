// qfd-ipc: runs commands headless over the same core as the desktop program.
//   qfd-ipc NAME [JSON]          answer as JSON on stdout (exit 0), or the error text on stderr (exit 1)
//   qfd-ipc NAME --bytes TEXT    the same, with TEXT sent as a raw bytes payload
//   qfd-ipc --lines              one {"cmd":…,"args":…[,"id":…]} per input line; one {"ok":…} or {"err":…}
//                                per answer (with the request's "id" when it had one); events as
//                                {"event":…,"payload":…}
//   qfd-ipc --list               every registered command and its kind, one per line
// Synchronous commands run on this program's main thread, as they do on the window's thread.

#include "app/register_all.h"
#include "common/json_full.h"
#include "common/text.h"
#include "extension_host/commands.h"
#include "ipc/answer_text.h"
#include "ipc/command_table.h"
#include "ipc/events.h"
#include "ipc/runtime.h"
#include "settings/host_schema.h"

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

namespace {

using qf::Json;

std::mutex s_out_mutex; // Guards writes to stdout and stderr, so lines never interleave.

void write_line(std::FILE* stream, std::string_view line)
{
    std::scoped_lock lock(s_out_mutex);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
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
    qf::app::command_table().dispatch_or_reject(std::move(invoke));
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return answer.has_value(); });
    if (answer->has_value()) {
        // A large serialized answer goes out without another copy of its text.
        if (auto text = qf::ipc::serialized_text(answer->value()))
            write_line(stdout, *text);
        else
            write_line(stdout, qf::dump_compact(answer->value()));
        return 0;
    }
    write_line(stderr, answer->error().message);
    return 1;
}

int run_lines()
{
    qf::ipc::set_event_sink(std::make_shared<PrintingSink>(stdout));
    auto const& table = qf::app::command_table();
    std::string line;
    while (std::getline(std::cin, line)) {
        if (qf::trim_view(line).empty())
            continue;
        auto request = qf::parse_json(line);
        if (!request || !request->is_object() || !request->contains("cmd")
            || !(*request)["cmd"].is_string()) {
            write_line(stdout, R"({"err":"invalid request line: expected {\"cmd\":NAME,\"args\":{...}}"})");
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
            = [id](qf::ipc::Answer answer) { write_line(stdout, qf::ipc::answer_line(id, answer)); };
        table.dispatch_or_reject(std::move(invoke));
    }
    qf::ipc::Runtime::instance().wait_idle();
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
    // As the desktop program's start-up does: feature packs before the first command.
    qf::settings::await_settings_overlay();
    qf::extension_host::load_extension_host_at_startup();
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
    return code;
}
