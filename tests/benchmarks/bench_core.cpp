// Benchmarks of the booking builder, the export and the scan-list file over a
// generated scan list of about a million scans, each beside its yardstick
// measured in the same run (a plain sort, reading or writing the file's bytes,
// cp); the ratios are printed at the end. Run by hand:
//   build/tests/benchmarks/lumtrek_bench_core [--benchmark_filter=...]
//
// The load faces memory two ways, and each way has its own yardstick: the
// load repeated in this process reuses the heap the previous load freed, as
// reading into a buffer touched before does; a load in a fresh process
// touches fresh pages, as reading into a new buffer does. How much the first
// touch of a page costs differs a lot between machines.

#include "core/zebuilder.h"
#include "core/zeexport.h"
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "tests/benchmarks/BenchProcess.h"
#include "tests/benchmarks/BenchScans.h"
#include "tests/benchmarks/BenchRatios.h"
#include "tests/common/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using benchscans::GenerateScans;
using benchscans::HeapBytes;
using benchscans::WantedScans;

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

int OpenBookings(const TzeProjektBuchungslist& list)
{
    int open = 0;
    for (TObject* obj : list.List())
        if (obj && static_cast<TzeProjektBuchung*>(obj)->Ende == 0)
            ++open;
    return open;
}

// A scan list of its own with the bookings built from it.
struct GeneratedLists {
    TzeScanList Scans;
    TzeProjektBuchungslist Bookings;

    void Build()
    {
        TzeScanList* keep = ScanList;
        ScanList = &Scans;
        BuildBookings(&Bookings);
        ScanList = keep;
    }
};

// As many scans, but about a third of the days without an end scan: some
// 54,000 open bookings, which every rebuild takes out and makes again.
using OpenData = GeneratedLists;

OpenData& EnsureOpenData()
{
    static OpenData* data = [] {
        EnsureData();
        auto* d = new OpenData;
        GenerateScans(d->Scans, 33);
        d->Build();
        return d;
    }();
    return *data;
}

// The yardstick of the builder and the export: one std::sort of as many
// 40-byte records as there are scans.
struct Record40 {
    double Time;
    int32_t Number;
    int32_t Day;
    char Rest[24];
};
static_assert(sizeof(Record40) == 40);

bool operator<(const Record40& a, const Record40& b)
{
    if (a.Number != b.Number)
        return a.Number < b.Number;
    return a.Time < b.Time;
}

void BM_Yardstick_SortRecords(benchmark::State& state)
{
    std::mt19937 rng(1);
    std::vector<Record40> records(WantedScans);
    for (Record40& r : records) {
        r.Time = 42000 + (rng() % 4000000) / 1000.0;
        r.Number = static_cast<int32_t>(rng() % 300);
        r.Day = static_cast<int32_t>(r.Time);
        std::memset(r.Rest, 0, sizeof r.Rest);
    }
    std::vector<Record40> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = records;
        state.ResumeTiming();
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_Yardstick_SortRecords)->Unit(benchmark::kMillisecond);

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
    state.counters["open"] = OpenBookings(*BookingList);
}
BENCHMARK(BM_BuildBookings_Rebuild)->Unit(benchmark::kMillisecond);

void BM_BuildBookings_RebuildManyOpen(benchmark::State& state)
{
    OpenData& data = EnsureOpenData();
    TzeScanList* keep = ScanList;
    ScanList = &data.Scans;
    for (auto _ : state)
        BuildBookings(&data.Bookings);
    ScanList = keep;
    state.counters["bookings"] = data.Bookings.Count();
    state.counters["open"] = OpenBookings(data.Bookings);
}
BENCHMARK(BM_BuildBookings_RebuildManyOpen)->Unit(benchmark::kMillisecond);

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

// The scan-list file of the generated lists, written once.
const std::string& SavedFile()
{
    static const std::string file = [] {
        EnsureData();
        const std::string f = Folder() + "Saved.bin";
        SaveScanList(f);
        return f;
    }();
    return file;
}

std::vector<char> FileBytes(const std::string& file)
{
    std::vector<char> bytes(static_cast<size_t>(FileSize(file)));
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
    return bytes;
}

// Reads the whole file into buffer (at least the file's size).
void ReadInto(const std::string& file, char* buffer, size_t size)
{
    const int fd = ::open(file.c_str(), O_RDONLY);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// Reading the file whole into fresh memory, as a loader must at least: the
// yardstick of a load that meets fresh pages.
void BM_Yardstick_ReadFileWhole(benchmark::State& state)
{
    const std::string& file = SavedFile();
    const size_t size = static_cast<size_t>(FileSize(file));
    for (auto _ : state) {
        std::vector<char> bytes(size);
        ReadInto(file, bytes.data(), size);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Yardstick_ReadFileWhole)->Unit(benchmark::kMillisecond);

// Reading the file whole into a buffer touched before: the yardstick of the
// load repeated in one process, which reuses the memory of the lists it freed.
void BM_Yardstick_ReadFileTouched(benchmark::State& state)
{
    const std::string& file = SavedFile();
    const size_t size = static_cast<size_t>(FileSize(file));
    std::vector<char> bytes(size, 1);
    for (auto _ : state) {
        ReadInto(file, bytes.data(), size);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Yardstick_ReadFileTouched)->Unit(benchmark::kMillisecond);

// Writing the same bytes into a new file with fsync, as a safe save must at least.
void BM_Yardstick_WriteBytesFsync(benchmark::State& state)
{
    const std::vector<char> bytes = FileBytes(SavedFile());
    const std::string file = Folder() + "Written.bin";
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
            state.SkipWithError("write failed");
        ::close(fd);
    }
    std::remove(file.c_str());
}
BENCHMARK(BM_Yardstick_WriteBytesFsync)->Unit(benchmark::kMillisecond);

void FsyncFile(const std::string& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
}

// The probe beside this benchmark in the build tree.
std::string ProbePath()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string() +
           "/probe/lumtrek-probe";
}

// A whole process that loads the file and saves it to a new name.
void BM_ProbeResave(benchmark::State& state)
{
    const std::string& in = SavedFile();
    const std::string out = Folder() + "Resaved.bin";
    const std::string probe = ProbePath();
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(out.c_str());
        state.ResumeTiming();
        if (testsupport::RunProgramQuiet({probe, "scanlist-resave", in, out}) != 0) {
            state.SkipWithError(("the probe failed: " + probe).c_str());
            return;
        }
    }
    std::remove(out.c_str());
}
BENCHMARK(BM_ProbeResave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Yardstick_CpFsync(benchmark::State& state)
{
    const std::string& in = SavedFile();
    const std::string out = Folder() + "Copied.bin";
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(out.c_str());
        state.ResumeTiming();
        if (testsupport::RunProgramQuiet({"/bin/cp", in, out}) != 0) {
            state.SkipWithError("cp failed");
            return;
        }
        FsyncFile(out);
    }
    std::remove(out.c_str());
}
BENCHMARK(BM_Yardstick_CpFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// A save during the day holds the GUI thread while it takes the file's image
// in memory; the saver's thread writes it (as BM_SaveScanList does) and frees it.
void DaySaveImage(benchmark::State& state, TzeScanList* scans, TzeProjektBuchungslist* bookings)
{
    TzeScanList* keepScans = ScanList;
    TzeProjektBuchungslist* keepBookings = BookingList;
    ScanList = scans;
    BookingList = bookings;
    size_t bytes = 0;
    for (auto _ : state) {
        std::unique_ptr<TMemoryStream> image = TakeScanListImage();
        state.PauseTiming();
        bytes = image->Bytes().size();
        // As the saver does once it has written the image.
        KeepScanListImage(std::move(image));
        state.ResumeTiming();
    }
    state.counters["scans"] = scans->Count();
    state.counters["bookings"] = bookings->Count();
    state.counters["bytes"] = static_cast<double>(bytes);
    ScanList = keepScans;
    BookingList = keepBookings;
}

// The office's list: 100,000 scans and their some 30,000 bookings.
using OfficeData = GeneratedLists;

OfficeData& EnsureOfficeData()
{
    static OfficeData* data = [] {
        auto* d = new OfficeData;
        GenerateScans(d->Scans, 0, 100000);
        d->Build();
        return d;
    }();
    return *data;
}

void BM_DaySave_GuiThread_Office(benchmark::State& state)
{
    OfficeData& data = EnsureOfficeData();
    DaySaveImage(state, &data.Scans, &data.Bookings);
}
BENCHMARK(BM_DaySave_GuiThread_Office)->Unit(benchmark::kMillisecond);

void BM_DaySave_GuiThread(benchmark::State& state)
{
    EnsureData();
    DaySaveImage(state, ScanList, BookingList);
}
BENCHMARK(BM_DaySave_GuiThread)->Unit(benchmark::kMillisecond);

// The heap the loaded lists take, by the file's size: in this process (with
// the shared texts' table counted whole, as it holds the lists' texts) and in
// a fresh one.
double MemoryRatio = -1;
double FreshMemoryRatio = -1;

// The load repeated in this process: each load reuses the heap the previous
// one freed.
void BM_LoadScanList(benchmark::State& state)
{
    EnsureData();
    const std::string file = SavedFile();
    TzeScanList* keepScans = ScanList;
    TzeProjektBuchungslist* keepBookings = BookingList;
    // A loader frees the lists it replaces.
    ScanList = nullptr;
    BookingList = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = HeapBytes();
        state.ResumeTiming();
        LoadScanList(file);
        state.PauseTiming();
        const double lists = HeapBytes() - before;
        MemoryRatio = (lists + static_cast<double>(SharedTextBytes())) / static_cast<double>(FileSize(file));
        state.counters["memory_by_file"] = MemoryRatio;
        state.counters["scans"] = ScanList->Count();
        state.counters["bookings"] = BookingList->Count();
        delete ScanList;
        delete BookingList;
        ScanList = nullptr;
        BookingList = nullptr;
        state.ResumeTiming();
    }
    state.counters["shared_texts"] = static_cast<double>(SharedTextCount());
    ScanList = keepScans;
    BookingList = keepBookings;
}
BENCHMARK(BM_LoadScanList)->Unit(benchmark::kMillisecond);

std::string SelfPath()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// The load in a fresh process (fresh pages, an empty table of texts), timed
// there.
void BM_Fresh_LoadScanList(benchmark::State& state)
{
    const std::string command = SelfPath() + " --fresh-load " + SavedFile() + " 2>/dev/null";
    for (auto _ : state) {
        FILE* child = ::popen(command.c_str(), "r");
        double ms = -1;
        double ratio = -1;
        if (!child || std::fscanf(child, "%lf %lf", &ms, &ratio) != 2 || ::pclose(child) != 0 || ms < 0) {
            state.SkipWithError("the fresh process failed");
            return;
        }
        state.SetIterationTime(ms / 1e3);
        FreshMemoryRatio = ratio;
        state.counters["memory_by_file"] = ratio;
    }
}
BENCHMARK(BM_Fresh_LoadScanList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The step of BM_Fresh_LoadScanList: milliseconds and the heap the lists
// take by the file's size, on stdout.
int RunFreshLoad(const std::string& file)
{
    const double before = HeapBytes();
    const auto start = std::chrono::steady_clock::now();
    LoadScanList(file);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %.4f\n", ms, (HeapBytes() - before) / static_cast<double>(FileSize(file)));
    std::fflush(stdout);
    // Ends without tearing the lists down, as the figure is taken.
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--fresh-load") == 0) {
        InitQelStreams();
        InitZetypes();
        return RunFreshLoad(argv[2]);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Folder();
    InitQelStreams();
    InitZetypes();
    const auto seconds = benchratios::Run({
        {"Scanlist.bin load (warm heap) vs read into a touched buffer", "BM_LoadScanList",
         "BM_Yardstick_ReadFileTouched", 4},
        {"  fresh memory: load in a fresh process vs read into new", "BM_Fresh_LoadScanList/iterations:1/manual_time",
         "BM_Yardstick_ReadFileWhole", 4},
        {"Scanlist.bin save vs writing the bytes with fsync", "BM_SaveScanList", "BM_Yardstick_WriteBytesFsync", 2},
        {"probe scanlist-resave vs cp + fsync", "BM_ProbeResave/real_time", "BM_Yardstick_CpFsync/real_time", 10},
        {"rebuild with ~54,000 open vs ~300 open", "BM_BuildBookings_RebuildManyOpen", "BM_BuildBookings_Rebuild",
         1.5},
        {"BuildBookings from scratch vs std::sort of 40-byte records", "BM_BuildBookings_FromScratch",
         "BM_Yardstick_SortRecords", 2.5},
        {"ExportBookings vs the same sort", "BM_ExportBookings", "BM_Yardstick_SortRecords", 2},
    });
    // The GUI thread's part of a save during the day, against its goal in milliseconds.
    if (const auto it = seconds.find("BM_DaySave_GuiThread_Office"); it != seconds.end())
        std::fprintf(benchratios::FiguresOut(), "%-58s %27.1f %6.1f%s\n", "day save on the GUI thread, 100,000 scans (ms)", it->second * 1e3, 50.0,
                    it->second * 1e3 < 50.0 ? "" : "  (above the goal)");
    // The lists alone; the window's views come on top (bench_app_start), and
    // the whole must stay within 3.
    if (MemoryRatio >= 0)
        std::fprintf(benchratios::FiguresOut(), "%-58s %27.2f %6.2f%s\n",
                     "memory of the lists loaded vs the file's size", MemoryRatio, 1.8,
                     MemoryRatio <= 1.8 ? "" : "  (above the goal)");
    if (FreshMemoryRatio >= 0)
        std::fprintf(benchratios::FiguresOut(), "%-58s %27.2f %6.2f%s\n",
                     "  the same in a fresh process", FreshMemoryRatio, 1.8,
                     FreshMemoryRatio <= 1.8 ? "" : "  (above the goal)");
    std::fprintf(benchratios::FiguresOut(), "%-58s %27d\n%-58s %27d\n", "bytes of a scan object",
                 static_cast<int>(sizeof(TzeScan)), "bytes of a booking object",
                 static_cast<int>(sizeof(TzeProjektBuchung)));
    benchmark::Shutdown();
    FinalizeQelStreams();
    benchprocess::RemoveProcessFolder();
    return 0;
}
