#pragma once
// Runs the benchmarks with the reporter --benchmark_format asks for, remembers
// each run's time per iteration, and prints the ratio of a path to its
// yardstick measured in the same run:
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

// Passes every report on to the reporter --benchmark_format asks for
// (console, json or csv) and remembers the time per iteration of each run.
class Reporter : public benchmark::BenchmarkReporter {
public:
    Reporter() : FShown(benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(const Context& context) override { return FShown->ReportContext(context); }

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
        FShown->ReportRuns(runs);
    }

    void Finalize() override { FShown->Finalize(); }

    // Where figures beside the reports go: stdout under the console reporter;
    // stderr otherwise, so that stdout holds the reports alone (pure JSON).
    FILE* FiguresOut() const { return dynamic_cast<benchmark::ConsoleReporter*>(FShown) ? stdout : stderr; }

    std::map<std::string, double> Seconds;

private:
    benchmark::BenchmarkReporter* FShown; // the library's own, kept for the whole process
};

// Seconds per iteration of a run, or a negative value when it did not run.
inline double Find(const Reporter& reporter, const std::string& name)
{
    const auto it = reporter.Seconds.find(name);
    return it == reporter.Seconds.end() ? -1 : it->second;
}

// Where figures a benchmark's main prints beside the reports go (see
// Reporter::FiguresOut); valid after Run.
inline FILE*& FiguresOut()
{
    static FILE* out = stdout;
    return out;
}

// Runs the benchmarks selected on the command line, then prints the ratios of
// which both sides ran. Returns the seconds per iteration of every run, for
// figures the caller prints itself (to FiguresOut()).
inline std::map<std::string, double> Run(const std::vector<Ratio>& ratios)
{
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    FILE* out = FiguresOut() = reporter.FiguresOut();
    bool header = false;
    for (const Ratio& r : ratios) {
        const double path = Find(reporter, r.Path);
        const double yardstick = Find(reporter, r.Yardstick);
        if (path < 0 || yardstick <= 0)
            continue;
        if (!header) {
            std::fprintf(out, "\n%-58s %9s %9s %7s %6s\n", "ratio (same run)", "path ms", "yard ms", "ratio", "goal");
            header = true;
        }
        const double ratio = path / yardstick;
        std::fprintf(out, "%-58s %9.1f %9.1f %7.2f %6.2f%s\n", r.Label, path * 1e3, yardstick * 1e3, ratio, r.Goal,
                     ratio <= r.Goal ? "" : "  (above the goal)");
    }
    std::fflush(out);
    std::fflush(stdout);
    return reporter.Seconds;
}

} // namespace benchratios
