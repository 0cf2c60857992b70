// Benchmarks of the booking builder, the export and the scan-list file over a
// generated scan list of about a million scans. Run by hand:
//   build/tests/benchmarks/lumtrek_bench_core [--benchmark_filter=...]

#include "core/zebuilder.h"
#include "core/zeexport.h"
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "tests/common/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Employees = 300;
constexpr int Scanners = 24;
constexpr size_t WantedScans = 1000000;

struct GeneratedScan {
    TDateTime Time;
    std::string Scanner;
    std::string Data;
};

// Working days from 5 January 2015 on; each employee uses the scanner of the
// day, scans one to three projects and ends, each scan after a badge scan:
// four to eight scans a day.
void GenerateScans(TzeScanList& list)
{
    std::mt19937 rng(4711);
    auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const TDateTime first = EncodeDate(2015, 1, 5);
    size_t total = 0;
    std::vector<GeneratedScan> day;
    for (int d = 0; total < WantedScans; ++d) {
        const TDateTime date = first + d;
        if (DayOfTheWeek(date) > 5)
            continue;
        day.clear();
        for (int e = 0; e < Employees && total + day.size() < WantedScans; ++e) {
            const std::string scanner = "S" + std::to_string(1000 + (e + d) % Scanners);
            const std::string badge = "M" + std::to_string(1000 + e);
            int minute = uniform(6 * 60 + 30, 8 * 60 + 30);
            // Employees share scanners, so each scan follows a badge scan.
            auto scan = [&](const std::string& data) {
                const TDateTime t = date + (minute * 60 + uniform(0, 58)) / 86400.0;
                day.push_back({t, scanner, badge});
                day.push_back({t + 1 / 86400.0, scanner, data});
            };
            const int projects = uniform(1, 3);
            for (int p = 0; p < projects; ++p) {
                scan("P" + std::to_string(uniform(1, 9999)) + "/" + std::to_string(15 + d / 260));
                minute += uniform(30, 150);
            }
            scan("E");
        }
        std::sort(day.begin(), day.end(),
                  [](const GeneratedScan& a, const GeneratedScan& b) { return a.Time < b.Time; });
        for (const auto& s : day)
            AddScan(&list, s.Scanner, s.Data, "Code 128", s.Time, "", TScanSource::Import);
        total += day.size();
    }
}

// The process's own program folder, removed at the end.
const std::string& Folder()
{
    return testsupport::ProcessFolder();
}

// The generated scan list with its bookings, made once.
void EnsureData()
{
    if (ScanList)
        return;
    ScanList = new TzeScanList;
    GenerateScans(*ScanList);
    BookingList = new TzeProjektBuchungslist;
    PersonalScannerList = new TzePersonalScannerList;
    BuildBookings(BookingList);
}

void ExportSettings()
{
    CoreTime.Enabled = true;
    CoreTime.Runden = true;
    RoundFirstAndLast.Enabled = true;
    for (int w = 1; w <= 7; ++w) {
        CoreTime.Beginn[w] = EncodeTime(7, 30, 0, 0);
        CoreTime.Ende[w] = EncodeTime(16, 0, 0, 0);
        BreakTable[w][1] = {true, EncodeTime(9, 0, 0, 0), EncodeTime(9, 15, 0, 0)};
        BreakTable[w][2] = {true, EncodeTime(12, 0, 0, 0), EncodeTime(12, 30, 0, 0)};
    }
}

void BM_BuildBookings_FromScratch(benchmark::State& state)
{
    EnsureData();
    for (auto _ : state) {
        state.PauseTiming();
        auto* list = new TzeProjektBuchungslist;
        state.ResumeTiming();
        BuildBookings(list);
        state.PauseTiming();
        state.counters["bookings"] = list->Count();
        delete list;
        state.ResumeTiming();
    }
    state.counters["scans"] = ScanList->Count();
}
BENCHMARK(BM_BuildBookings_FromScratch)->Unit(benchmark::kMillisecond);

void BM_BuildBookings_Rebuild(benchmark::State& state)
{
    EnsureData();
    for (auto _ : state)
        BuildBookings(BookingList);
    state.counters["bookings"] = BookingList->Count();
}
BENCHMARK(BM_BuildBookings_Rebuild)->Unit(benchmark::kMillisecond);

void BM_ExportBookings(benchmark::State& state)
{
    EnsureData();
    ExportSettings();
    const std::string file = Folder() + "export.txt";
    int exported = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (TObject* obj : BookingList->List()) {
            auto* b = static_cast<TzeProjektBuchung*>(obj);
            b->ExportedAt = 0;
        }
        state.ResumeTiming();
        exported = ExportBookings(BookingList, file, "nnnn/jj");
    }
    state.counters["lines"] = exported;
}
BENCHMARK(BM_ExportBookings)->Unit(benchmark::kMillisecond);

void BM_SaveScanList(benchmark::State& state)
{
    EnsureData();
    const std::string file = Folder() + "Scanlist.bin";
    for (auto _ : state) {
        state.PauseTiming();
        DeleteFile(file);
        state.ResumeTiming();
        SaveScanList(file);
    }
    state.counters["bytes"] = static_cast<double>(FileSize(file));
}
BENCHMARK(BM_SaveScanList)->Unit(benchmark::kMillisecond);

void BM_SaveScanList_WithArchiveCopy(benchmark::State& state)
{
    EnsureData();
    const std::string file = Folder() + "Scanlist.bin";
    SaveScanList(file);
    for (auto _ : state) {
        SaveScanList(file);
        state.PauseTiming();
        std::filesystem::remove_all(Folder() + "Archiv");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveScanList_WithArchiveCopy)->Unit(benchmark::kMillisecond);

void BM_LoadScanList(benchmark::State& state)
{
    EnsureData();
    const std::string file = Folder() + "Load.bin";
    SaveScanList(file);
    TzeScanList* keepScans = ScanList;
    TzeProjektBuchungslist* keepBookings = BookingList;
    // A loader frees the lists it replaces.
    ScanList = nullptr;
    BookingList = nullptr;
    for (auto _ : state) {
        LoadScanList(file);
        state.PauseTiming();
        state.counters["scans"] = ScanList->Count();
        state.counters["bookings"] = BookingList->Count();
        delete ScanList;
        delete BookingList;
        ScanList = nullptr;
        BookingList = nullptr;
        state.ResumeTiming();
    }
    ScanList = keepScans;
    BookingList = keepBookings;
}
BENCHMARK(BM_LoadScanList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Folder();
    InitQelStreams();
    InitZetypes();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FinalizeQelStreams();
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    return 0;
}
