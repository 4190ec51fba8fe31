// Loading a settings file of the largest size the station reads, against smaller ones and
// against merely reading its bytes: the load must grow with the file's size, not its square.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "best_times.h"
#include "platform/registry_file.h"
#include "settings/settings_store.h"

namespace {

namespace fs = std::filesystem;
using korvane::platform::FileRegistryKey;
using korvane::settings::LoadSettings;
using korvane::settings::PlatformDefaults;
using korvane::settings::SettingsRecord;

// Built once, on the first call, which comes from the Files constructor. Its cost therefore falls
// outside the timed loops, and the seeding load and the timed loads get the same defaults.
const PlatformDefaults& defaults() {
    static const PlatformDefaults d = PlatformDefaults::forPicturesFolder("/home/op/Pictures");
    return d;
}

// A folder of settings files of the sizes measured: every stored value (so a load writes
// nothing), then as many distinct extra names as fit in `bytes`.
class Files {
  public:
    Files() {
        // mkdtemp replaces the six X's in place, so the pattern must be a writable string, and
        // dir_ is taken from it after the call.
        std::string pattern = (fs::temp_directory_path() / "korvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        dir_ = pattern;
        const fs::path seed = dir_ / "seed.reg";
        {
            FileRegistryKey key(seed.string());
            SettingsRecord record;
            // Uses the same arguments as loadFile, so the timed loads find the values that this
            // load stored. The inner scope destroys the key before the seed is read back.
            LoadSettings(key, record, {1920, 1080}, defaults());
        }
        std::ifstream in(seed, std::ios::binary);
        seedText_.assign(std::istreambuf_iterator<char>(in), {});
    }
    ~Files() {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        fs::remove_all(dir_, ec);
    }

    // The file is named by its size and built once. Google Benchmark may call a benchmark function
    // several times while it settles the iteration count, and later calls reuse the file.
    std::string fileOf(std::size_t bytes) {
        const fs::path path = dir_ / ("size-" + std::to_string(bytes) + ".reg");
        if (!fs::exists(path)) {
            std::string text = seedText_;
            char line[64];
            for (unsigned n = 0;; ++n) {
                // A line is 38 bytes long while n has at most eight digits, so it fits the 64-byte
                // buffer. A 1 MiB file has room for at most 27,594 of them, less what the seed
                // text takes.
                const int length =
                    std::snprintf(line, sizeof line, "\"Extra value %08u\"=dword:%08x\n", n, n);
                // Stops before the line that would pass the limit, so the file ends on a whole
                // line, 0 to 37 bytes short of `bytes`. A seed already longer than that is written
                // alone.
                if (text.size() + static_cast<std::size_t>(length) > bytes) {
                    break;
                }
                text.append(line, static_cast<std::size_t>(length));
            }
            // The temporary stream closes at the end of this statement, so the text is written out
            // before the path is returned.
            std::ofstream(path, std::ios::binary) << text;
        }
        return path.string();
    }

  private:
    fs::path dir_;
    std::string seedText_;
};

Files& files() {
    static Files f;
    return f;
}

void loadFile(benchmark::State& state, std::size_t bytes) {
    const std::string path = files().fileOf(bytes);
    for (auto _ : state) {
        // Key and record are made anew in each iteration, so a load starts from the file and not
        // from what the previous one left in memory.
        FileRegistryKey key(path);
        SettingsRecord record;
        benchmark::DoNotOptimize(LoadSettings(key, record, {1920, 1080}, defaults()));
    }
    // Takes the real file size, since the file can be a few bytes shorter than `bytes`.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(path)));
}

void BM_Load_1MiB(benchmark::State& state) {
    loadFile(state, 1024 * 1024);
}
void BM_Load_2MiB(benchmark::State& state) {
    loadFile(state, 2 * 1024 * 1024);
}
void BM_Load_4MiB(benchmark::State& state) {
    loadFile(state, FileRegistryKey::kMaxFileSize);
}

// The reference: the 4 MiB file's bytes read and its lines counted, nothing parsed.
void BM_Reference_Read4MiB(benchmark::State& state) {
    const std::string path = files().fileOf(FileRegistryKey::kMaxFileSize);
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        benchmark::DoNotOptimize(std::count(text.begin(), text.end(), '\n'));
    }
}

BENCHMARK(BM_Load_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_2MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_Read4MiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return korvane::bench::runBenchmarks(argc, argv, [](const korvane::bench::BestTimes& times) {
        std::printf(
            "\nRatios (CPU time; a load linear in the file's size gives about 2 for twice "
            "the bytes, a quadratic one about 4; the 1 MiB file's names still fit in the "
            "processor's caches):\n");
        // The second argument's time is divided by the third's: 80 ms against 40 ms prints 2. Both
        // must match the registered function names, so renaming a benchmark means changing it here
        // too.
        times.printRatio("4 MiB load / 2 MiB load", "BM_Load_4MiB", "BM_Load_2MiB");
        times.printRatio("2 MiB load / 1 MiB load", "BM_Load_2MiB", "BM_Load_1MiB");
        times.printRatio("4 MiB load / reading its bytes", "BM_Load_4MiB", "BM_Reference_Read4MiB");
    });
}
