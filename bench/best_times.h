// What the benchmark programs share: console output as usual, each benchmark's fastest CPU time
// per iteration (over its repetitions) and its "ratio" counters kept for the summary a program
// prints when the run ends, and the main that runs them.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korvane::bench {

class BestTimes : public benchmark::ConsoleReporter {
  public:
    // Called once every benchmark has run, to print the program's summary.
    using Summary = std::function<void(const BestTimes&)>;

    explicit BestTimes(Summary summary) : summary_(std::move(summary)) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // The fastest CPU seconds per iteration of the benchmark named `name` (or `name/...`, as the
    // library adds suffixes such as /repeats:N), 0 when it did not run.
    double seconds(const std::string& name) const;
    // The values of the benchmark's "ratio" counter, one per repetition; empty when it has none.
    std::vector<double> ratios(const std::string& name) const;
    // Every benchmark that ran with its fastest CPU seconds per iteration, by name.
    const std::map<std::string, double>& all() const { return best_; }

    // Prints "  label  ratio" for reference time / our time, or "-" when either did not run.
    void printRatio(const char* label, const std::string& reference, const std::string& ours) const;

  private:
    Summary summary_;
    std::map<std::string, double> best_;
    std::map<std::string, std::vector<double>> ratios_;
};

// Initialises the library with the command line, runs the benchmarks it selects through a
// BestTimes reporter and prints `summary` at the end. 1 for an unknown option, else 0.
int runBenchmarks(int argc, char** argv, BestTimes::Summary summary);

}  // namespace korvane::bench
