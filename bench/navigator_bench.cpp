// Micro-benchmarks of the navigator's own work, without the IPC and JSON layers around it.

#include "common/json_full.h"
#include "navigator/list.h"
#include "navigator/search.h"
#include "platform/platform_adapter.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The real host's parts, as the program hands them to the navigator.
qf::navigator::NavigatorHost host()
{
    auto& adapter = qf::platform::platform_adapter();
    return { adapter, adapter, adapter };
}

// One folder of `count` empty files under the system's temporary folder, made once per process.
std::filesystem::path flat_folder(int count)
{
    static std::filesystem::path made;
    if (!made.empty())
        return made;
    std::string pattern = (std::filesystem::temp_directory_path() / "qf-nav-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    made = pattern;
    for (int i = 0; i < count; ++i)
        std::ofstream(made / ("file_" + std::to_string(i) + ".txt"));
    std::atexit([] { std::filesystem::remove_all(made); });
    return made;
}

void BM_ListFolder(benchmark::State& state)
{
    auto folder = flat_folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto result = qf::navigator::list_directory_worker(host(), folder.string(), false);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListFolder)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ListFolderText(benchmark::State& state)
{
    auto folder = flat_folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto result = qf::navigator::list_directory_worker(host(), folder.string(), false);
        auto text = qf::navigator::nav_list_text(std::move(result).value());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ListFolderText)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SearchFolder(benchmark::State& state)
{
    auto folder = flat_folder(100000);
    for (auto _ : state) {
        auto result = qf::navigator::search_walk(host(), folder.string(), "file_9999 ext:txt", false);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SearchFolder)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
