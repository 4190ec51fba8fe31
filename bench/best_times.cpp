// The benchmark programs' shared reporter (fastest times and ratios) and their main.
#include "bench/best_times.h"

#include <algorithm>
#include <cstdio>

namespace korvane::bench {

namespace {

bool matches(const std::string& name, const std::string& wanted) {
    // Searching backwards from position 0 makes rfind a prefix test: "BM_A" matches
    // "BM_A/repeats:3" but not "BM_AB". An empty name matches nothing.
    return !wanted.empty() && (name == wanted || name.rfind(wanted + "/", 0) == 0);
}

template <typename Map>
auto findIn(const Map& map, const std::string& wanted) {
    // An exact key wins; otherwise the first suffixed name in the map's sorted order is taken, and
    // end() means neither exists.
    auto it = map.find(wanted);
    if (it != map.end()) {
        return it;
    }
    for (it = map.begin(); it != map.end(); ++it) {
        if (matches(it->first, wanted)) {
            break;
        }
    }
    return it;
}

}  // namespace

void BestTimes::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // Each repetition, or only the medians when the repetitions are not reported.
        const bool repetition = run.run_type == Run::RT_Iteration;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.error_occurred || (!repetition && !median) || run.iterations == 0) {
            continue;
        }
        const std::string name = run.run_name.str();
        // The adjusted time is per iteration in the run's own unit, so 2.5 in milliseconds becomes
        // 2.5 / 1000 = 0.0025 s.
        const double seconds =
            run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        auto [it, inserted] = best_.emplace(name, seconds);
        // Only a repetition may lower a stored time. A median counts just when it is the first
        // entry for its name, so it never displaces a measured repetition.
        if (!inserted && repetition) {
            it->second = std::min(it->second, seconds);
        }
        const auto ratio = run.counters.find("ratio");
        if (ratio != run.counters.end() && (repetition || ratios_[name].empty())) {
            ratios_[name].push_back(ratio->second.value);
        }
    }
    // The base class gets the full list, so runs skipped above still reach the console.
    ConsoleReporter::ReportRuns(runs);
}

void BestTimes::Finalize() {
    ConsoleReporter::Finalize();
    if (summary_) {
        summary_(*this);
    }
    std::fflush(stdout);
}

double BestTimes::seconds(const std::string& name) const {
    const auto it = findIn(best_, name);
    return it == best_.end() ? 0.0 : it->second;
}

std::vector<double> BestTimes::ratios(const std::string& name) const {
    const auto it = findIn(ratios_, name);
    return it == ratios_.end() ? std::vector<double>{} : it->second;
}

void BestTimes::printRatio(const char* label, const std::string& reference,
                           const std::string& ours) const {
    const double r = seconds(reference);
    const double o = seconds(ours);
    // The zero that seconds() gives for an absent benchmark ends here, before the division. With
    // 0.006 s against 0.002 s the line shows 3.00.
    if (r > 0 && o > 0) {
        std::printf("  %-46s %7.2f   (%.3f ms vs %.3f ms)\n", label, r / o, r * 1e3, o * 1e3);
    } else {
        std::printf("  %-46s %7s\n", label, "-");
    }
}

int runBenchmarks(int argc, char** argv, BestTimes::Summary summary) {
    // Initialize takes the library's own flags out of argv, so whatever is left counts as
    // unrecognised.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    BestTimes reporter(std::move(summary));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace korvane::bench
