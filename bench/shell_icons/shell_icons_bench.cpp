// Icons for a folder listing of 200 rows of mixed types (cold and warm cache) and thumbnails for 100
// pictures (generated into the freedesktop thumbnail cache, then read back from it).

#include "platform/linux/png_encoder.h"
#include "platform/platform_adapter.h"
#include "shell_icons/shell_icon.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The rows and pictures on disk that all four benchmarks share. The constructor also points
// XDG_CACHE_HOME into its own folder, so it has to run before the first icon is asked for;
// otherwise thumbnails would go to the user's real cache.
struct Fixture {
    fs::path root;
    std::vector<std::string> rows;
    std::vector<std::string> pictures;

    Fixture()
    {
        char root_template[] = "/tmp/qf-bench-icons-XXXXXX";
        root = ::mkdtemp(root_template);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        char const* types[] = { "txt", "pdf", "png", "md", "cpp", "zip", "mp3", "", "exe", "sh" };
        for (int i = 0; i < 200; ++i) {
            // Rows 9, 19 and so on up to 199 are folders, which makes 20 folders and 180 files.
            if (i % 10 == 9) {
                fs::create_directories(root / "rows" / ("folder" + std::to_string(i)));
                rows.push_back((root / "rows" / ("folder" + std::to_string(i))).string());
                continue;
            }
            std::string name = "file" + std::to_string(i);
            // The empty type stands for a file without an extension: row 7 is plain "file7", row
            // 10 is "file10.txt".
            if (*types[i % 10])
                name.append(".").append(types[i % 10]);
            auto path = root / "rows" / name;
            fs::create_directories(path.parent_path());
            std::ofstream(path) << "row " << i;
            rows.push_back(path.string());
        }
        fs::create_directories(root / "pictures");
        for (int i = 0; i < 100; ++i) {
            // Each picture has all its bytes, alpha included, set to its own index, so no two of
            // the hundred have the same content.
            std::vector<std::uint8_t> pixels(640 * 480 * 4, static_cast<std::uint8_t>(i));
            auto png = qf::platform::linux_host::encode_png_rgba(640, 480, pixels);
            auto path = root / "pictures" / ("p" + std::to_string(i) + ".png");
            std::ofstream(path, std::ios::binary) << png.value();
            pictures.push_back(path.string());
        }
    }
    // Runs when the static in fixture() is destroyed at program exit, and takes the redirected
    // cache along with the rows and pictures.
    ~Fixture() { fs::remove_all(root); }
};

// The real host's parts, as the commands get them.
qf::shell_icons::ShellIconHost const& host()
{
    static qf::shell_icons::ShellIconHost const parts { qf::platform::platform_adapter(),
        qf::platform::platform_adapter() };
    return parts;
}

// Built on first use. Each benchmark calls this ahead of its loop, so making the files is not
// timed.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

void icons_cold(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        // A new cache in each round keeps icons found in the round before from answering; making
        // and destroying it is part of the measured time.
        qf::shell_icons::IconCache cache;
        for (auto const& row : f.rows)
            benchmark::DoNotOptimize(qf::shell_icons::get_shell_icon(host(), cache, row, 20, false));
    }
}
BENCHMARK(icons_cold)->Unit(benchmark::kMillisecond);

void icons_warm(benchmark::State& state)
{
    auto& f = fixture();
    // This cache outlives the loop and is filled ahead of it with the same size and flag, so the
    // timed calls repeat requests it has already seen.
    qf::shell_icons::IconCache cache;
    for (auto const& row : f.rows)
        qf::shell_icons::get_shell_icon(host(), cache, row, 20, false);
    for (auto _ : state) {
        for (auto const& row : f.rows)
            benchmark::DoNotOptimize(qf::shell_icons::get_shell_icon(host(), cache, row, 20, false));
    }
}
BENCHMARK(icons_warm)->Unit(benchmark::kMillisecond);

// Every round starts with an empty thumbnail cache: each picture is decoded, scaled and stored.
void thumbnails_generated(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, the second round would find the files the first one stored. The removal is
        // untimed, and the path must match the XDG_CACHE_HOME set in Fixture.
        fs::remove_all(f.root / "cache" / "thumbnails");
        state.ResumeTiming();
        qf::shell_icons::IconCache cache;
        for (auto const& picture : f.pictures)
            benchmark::DoNotOptimize(qf::shell_icons::get_shell_icon(host(), cache, picture, 96, true));
    }
}
BENCHMARK(thumbnails_generated)->Unit(benchmark::kMillisecond);

// The thumbnail cache is filled; our own icon cache is not, so every picture is read back from it.
void thumbnails_from_cache(benchmark::State& state)
{
    auto& f = fixture();
    {
        // The inner scope ends this cache before timing starts; only the thumbnail files on disk
        // carry over into the loop.
        qf::shell_icons::IconCache cache;
        for (auto const& picture : f.pictures)
            qf::shell_icons::get_shell_icon(host(), cache, picture, 96, true);
    }
    for (auto _ : state) {
        qf::shell_icons::IconCache cache;
        for (auto const& picture : f.pictures)
            benchmark::DoNotOptimize(qf::shell_icons::get_shell_icon(host(), cache, picture, 96, true));
    }
}
BENCHMARK(thumbnails_from_cache)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
