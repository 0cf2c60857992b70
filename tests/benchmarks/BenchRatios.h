#pragma once
// Runs the benchmarks with the console reporter, remembers each run's time per
// iteration, and prints the ratio of a path to its yardstick measured in the
// same run:
//   benchratios::Run({{"load vs read whole", "BM_LoadScanList", "BM_ReadFileWhole", 4.0}});

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratios {

struct Ratio {
    const char* Label;
    const char* Path;      // benchmark name (as reported, with its arguments)
    const char* Yardstick; // benchmark name
    double Goal;           // the ratio the path should reach, at most
};

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // One run gives its time per iteration; repetitions give their median.
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations <= 0)
                continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            if (run.run_type == Run::RT_Iteration && run.repetitions <= 1)
                Seconds[run.benchmark_name()] = seconds;
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                Seconds[run.run_name.str()] = seconds;
        }
        benchmark::ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> Seconds;
};

// Seconds per iteration of a run, or a negative value when it did not run.
inline double Find(const Reporter& reporter, const std::string& name)
{
    const auto it = reporter.Seconds.find(name);
    return it == reporter.Seconds.end() ? -1 : it->second;
}

// Runs the benchmarks selected on the command line, then prints the ratios of
// which both sides ran. Returns the seconds per iteration of every run, for
// figures the caller prints itself.
inline std::map<std::string, double> Run(const std::vector<Ratio>& ratios)
{
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bool header = false;
    for (const Ratio& r : ratios) {
        const double path = Find(reporter, r.Path);
        const double yardstick = Find(reporter, r.Yardstick);
        if (path < 0 || yardstick <= 0)
            continue;
        if (!header) {
            std::printf("\n%-58s %9s %9s %7s %6s\n", "ratio (same run)", "path ms", "yard ms", "ratio", "goal");
            header = true;
        }
        const double ratio = path / yardstick;
        std::printf("%-58s %9.1f %9.1f %7.2f %6.2f%s\n", r.Label, path * 1e3, yardstick * 1e3, ratio, r.Goal,
                    ratio <= r.Goal ? "" : "  (above the goal)");
    }
    std::fflush(stdout);
    return reporter.Seconds;
}

} // namespace benchratios
