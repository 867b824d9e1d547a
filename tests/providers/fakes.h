/*
 * Answers and records the calls a ProviderService makes, so a test can set up replies first and
 * check the traffic afterwards. Harness holds the fakes in shared pointers and hands them to the
 * service as an HTTP client and a set of callbacks. The callbacks look values up when called, so a
 * change to the clock, the variables or the settings reaches a service already built. FakeHttp
 * guards its state with a mutex; the other fakes have no lock of their own.
 */
#pragma once

// Fakes for the provider tests: an HTTP client answering by request path (and counting requests), a
// clock moved by hand, an environment of its own, and an rclone runner with canned outputs.

#include "platform/http_client.h"
#include "providers/rclone.h"
#include "providers/service.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qf::providers::test {

// failure wins over the other two fields: when it is set, status and body never reach the caller.
struct FakeReply {
    long status { 200 };
    std::string body;
    std::optional<std::string> failure; // the client's error instead of a reply
};

class FakeHttp final : public platform::HttpClient {
public:
    // Paths are matched up to their "?"; a path without a reply fails like a closed port.
    void reply(std::string const& path, FakeReply reply)
    {
        std::scoped_lock lock(m_mutex);
        // A second reply for the same path replaces the first, so a test can change an answer
        // between requests.
        m_replies[path] = std::move(reply);
    }
    void json(std::string const& path, std::string body)
    {
        reply(path, { 200, std::move(body), std::nullopt });
    }
    void fail(std::string const& path, std::string why) { reply(path, { 0, "", std::move(why) }); }

    platform::HttpResponse perform(platform::HttpRequest const& request) const override
    {
        std::scoped_lock lock(m_mutex);
        // Recorded before the lookup, so count() and requests() include requests that then fail.
        m_requests.push_back(request.url);
        m_timeouts.push_back(request.timeout);
        auto path = request.url.substr(request.url.find('/', request.url.find("//") + 2));
        auto key = path.substr(0, path.find('?'));
        platform::HttpResponse response;
        auto it = m_replies.find(key);
        if (it == m_replies.end()) {
            response.outcome = platform::HttpOutcome::ConnectFailed;
            response.error = "Connection refused";
        } else if (it->second.failure) {
            response.outcome = platform::HttpOutcome::Failed;
            response.error = *it->second.failure;
        } else {
            response.outcome = platform::HttpOutcome::Done;
            response.status = it->second.status;
            response.body = it->second.body;
        }
        return response;
    }

    // How many requests went to a path (up to its "?").
    int count(std::string const& path) const
    {
        std::scoped_lock lock(m_mutex);
        int n = 0;
        for (auto const& url : m_requests) {
            auto p = url.substr(url.find('/', url.find("//") + 2));
            if (p.substr(0, p.find('?')) == path)
                ++n;
        }
        return n;
    }
    std::vector<std::string> requests() const
    {
        std::scoped_lock lock(m_mutex);
        return m_requests;
    }
    std::chrono::milliseconds last_timeout() const
    {
        std::scoped_lock lock(m_mutex);
        // Needs at least one earlier request, as back() on an empty vector is undefined.
        return m_timeouts.back();
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, FakeReply> m_replies;
    mutable std::vector<std::string> m_requests;
    mutable std::vector<std::chrono::milliseconds> m_timeouts;
};

struct FakeClock {
    std::chrono::steady_clock::time_point now { std::chrono::steady_clock::time_point {}
        + std::chrono::hours(1) };
    void advance(std::chrono::milliseconds by) { now += by; }
};

class FakeRunner final : public RcloneRunner {
public:
    struct Canned {
        std::string out;
        std::string err;
        int code { 0 };
    };
    // Answers by the first argument ("listremotes", "lsjson", "cat").
    std::map<std::string, Canned> canned;
    mutable std::vector<std::vector<std::string>> calls;

    Result<RcloneOutput> run(RcloneRun const& run) const override
    {
        // Logged first, so a run without canned output still shows up in calls.
        calls.push_back(run.args);
        auto it = canned.find(run.args.empty() ? "" : run.args.front());
        if (it == canned.end())
            return Error { "no canned output" };
        if (run.stdout_sink) {
            // The sink gets the whole text in one piece, and the result's out stays empty so that
            // the same bytes aren't delivered twice.
            run.stdout_sink(it->second.out);
            return RcloneOutput { "", it->second.err, it->second.code };
        }
        return RcloneOutput { it->second.out, it->second.err, it->second.code };
    }
};

// A service on the fakes; env holds the variables the service sees.
struct Harness {
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    std::shared_ptr<std::map<std::string, std::string>> env
        = std::make_shared<std::map<std::string, std::string>>();
    std::shared_ptr<std::map<std::string, bool>> settings = std::make_shared<std::map<std::string, bool>>();
    std::unique_ptr<ProviderService> service;

    Harness() { rebuild(); }
    // Replaces the service but keeps the fakes, so replies, recorded calls, variables and clock
    // time carry over.
    void rebuild(std::function<Result<std::filesystem::path>()> downloads = {})
    {
        ServiceOptions options;
        options.http = http;
        // The callbacks capture copies of the shared pointers and not this, so the fakes live as
        // long as a callback needs them.
        auto c = clock;
        options.clock = [c] { return c->now; };
        auto e = env;
        options.env = [e](std::string const& name) -> std::optional<std::string> {
            auto it = e->find(name);
            return it == e->end() ? std::nullopt : std::optional(it->second);
        };
        auto s = settings;
        options.read_bool_setting = [s](std::string const& key, bool fallback) {
            auto it = s->find(key);
            return it == s->end() ? fallback : it->second;
        };
        auto r = runner;
        options.make_rclone_runner
            = [r](EnvLookup const&) -> std::shared_ptr<RcloneRunner const> { return r; };
        options.downloads_dir = std::move(downloads);
        service = std::make_unique<ProviderService>(std::move(options));
    }
    // Until this is called /health has no reply, and a request for it fails as a refused
    // connection.
    void gateway_up() { http->json("/health", R"({"ok":true})"); }
};

} // namespace qf::providers::test
