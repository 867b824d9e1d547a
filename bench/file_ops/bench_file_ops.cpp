// The copy engine in process: one large file and a tree of small files, each copied into a fresh folder
// through the staged, verified path that file_ops_copy takes.

#include "file_ops/transfer.h"
#include "platform/platform_adapter.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace qf::file_ops;

namespace {

// The folder is made on the first call and its path kept, so each later call returns the same one.
// The process id in the name keeps two runs at the same time apart.
fs::path bench_root()
{
    static fs::path root = [] {
        auto base = fs::temp_directory_path() / ("qf-bench-" + std::to_string(::getpid()));
        fs::create_directories(base);
        return base;
    }();
    return root;
}

// Writes in pieces of at most 1 MiB, the last one cut to what is left: 512 bytes take one short
// write, and zero bytes leave an empty file.
void write_file(fs::path const& path, size_t bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string chunk(1 << 20, 'q');
    for (size_t left = bytes; left > 0;) {
        auto n = std::min(left, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// `bytes` is the size of one copy of `source`; the reported rate is that times the number of
// iterations.
void copy_into_fresh(benchmark::State& state, fs::path const& source, std::uint64_t bytes)
{
    int round = 0;
    for (auto _ : state) {
        // The numbered name restarts at 0 with each call, which works because every round removes
        // its folder again.
        auto dest = bench_root() / ("dest-" + std::to_string(round++));
        fs::create_directories(dest);
        RunContext run(qf::platform::platform_adapter());
        auto outcome = copy_entries({ source.string() }, dest.string(), ConflictPolicy::KeepBoth, run);
        if (!outcome)
            state.SkipWithError(outcome.error().message.c_str());
        // Only the removal is kept out of the time; making the folder and the RunContext is
        // measured with the copy.
        state.PauseTiming();
        fs::remove_all(dest);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_CopyLargeFile(benchmark::State& state)
{
    // The argument counts MiB: 256 << 20 is 268,435,456 bytes.
    auto size = static_cast<size_t>(state.range(0)) << 20;
    auto source = bench_root() / ("large-" + std::to_string(state.range(0)));
    // The library may call this function several times while it settles the iteration count, so
    // the source is written once and reused.
    if (!fs::exists(source))
        write_file(source, size);
    copy_into_fresh(state, source, size);
}
BENCHMARK(BM_CopyLargeFile)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_CopySmallFileTree(benchmark::State& state)
{
    auto count = static_cast<int>(state.range(0));
    auto source = bench_root() / ("tree-" + std::to_string(count));
    // A hundred files go to a folder: file 250 becomes d2/f250, and 2000 files fill d0 to d19.
    if (!fs::exists(source))
        for (int i = 0; i < count; ++i)
            write_file(source / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i)), 512);
    copy_into_fresh(state, source, static_cast<std::uint64_t>(count) * 512);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CopySmallFileTree)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(bench_root());
    return 0;
}
