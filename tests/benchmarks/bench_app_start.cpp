// The main window's start over a program folder holding a scan list of about
// a million scans: from creating the window until it has been shown and
// painted, beside loading the same file alone, so the figure splits into the
// load and the rest (the views, the first paint, what the start does per scan).
// Each is measured twice: in a fresh process, as a program start meets it
// (fresh memory), and repeated in this process.
// Run by hand: build-*/tests/benchmarks/lumtrek_bench_app_start

#include "app/Vazerirurezid_mainU.h"
#include "core/zebuilder.h"
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/gui/Dialogs.h"
#include "tests/benchmarks/BenchProcess.h"
#include "tests/benchmarks/BenchScans.h"
#include "tests/benchmarks/BenchRatios.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using benchscans::GenerateScans;

// The program folder with the generated Scanlist.bin, written once.
const std::string& ProgramFolderWithScans()
{
    static const std::string folder = [] {
        const std::string dir = testsupport::NewTempDir("program");
        ScanList = new TzeScanList;
        BookingList = new TzeProjektBuchungslist;
        PersonalScannerList = new TzePersonalScannerList;
        GenerateScans(*ScanList);
        BuildBookings(BookingList);
        SaveScanList(dir + "Scanlist.bin");
        delete ScanList;
        delete BookingList;
        ScanList = nullptr;
        BookingList = nullptr;
        return dir;
    }();
    return folder;
}

void FreeLists()
{
    delete ScanList;
    delete BookingList;
    ScanList = nullptr;
    BookingList = nullptr;
}

double ListsMemoryRatio = -1; // memory the loaded lists take, by the file's size

// Loading the file alone, as the start does.
void BM_LoadScanList(benchmark::State& state)
{
    const std::string file = ProgramFolderWithScans() + "Scanlist.bin";
    for (auto _ : state) {
        state.PauseTiming();
        const double before = benchscans::HeapBytes();
        state.ResumeTiming();
        LoadScanList(file);
        state.PauseTiming();
        ListsMemoryRatio = (benchscans::HeapBytes() - before) / static_cast<double>(FileSize(file));
        state.counters["scans"] = ScanList->Count();
        state.counters["bookings"] = BookingList->Count();
        FreeLists();
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(FileSize(file));
}
BENCHMARK(BM_LoadScanList)->Unit(benchmark::kMillisecond)->UseRealTime();

double WindowMemoryRatio = -1; // memory the window with its lists takes, by the file's size
double WindowRows = 0;          // the rows of its three list views

// Creating the main window over the folder, showing it and painting it once.
void BM_MainWindowShown(benchmark::State& state)
{
    static TScriptedDialogs dialogs;
    const std::string folder = ProgramFolderWithScans();
    SetProgramFolder(folder);
    const std::string file = folder + "Scanlist.bin";
    for (auto _ : state) {
        state.PauseTiming();
        // The last window's instance mark, so the next one starts as the only instance.
        FileSetReadOnly(file, false);
        const double before = benchscans::HeapBytes();
        state.ResumeTiming();
        auto* form = new TVazerirurezid_Mainform;
        Vazerirurezid_Mainform = form;
        form->resize(1100, 700);
        form->show();
        QApplication::processEvents();
        QImage image(form->size(), QImage::Format_RGB32);
        form->render(&image);
        benchmark::DoNotOptimize(image.bits());
        state.PauseTiming();
        WindowMemoryRatio = (benchscans::HeapBytes() - before) / static_cast<double>(FileSize(file));
        state.counters["memory_by_file"] = WindowMemoryRatio;
        state.counters["scan_rows"] = form->ScanTree->RootNodeCount();
        state.counters["booking_rows"] = form->BuchTree->RootNodeCount() + form->Archivtree->RootNodeCount();
        WindowRows = form->ScanTree->RootNodeCount() + form->BuchTree->RootNodeCount() + form->Archivtree->RootNodeCount();
        dialogs.Shown.clear();
        dialogs.MessageAnswers.clear();
        // Closed without saving: the lists stay as the file has them.
        form->hide();
        delete form;
        Vazerirurezid_Mainform = nullptr;
        FreeLists();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MainWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same two steps once in a fresh process: this program started again
// with "--fresh load|window <folder>", which prints its milliseconds.
std::string SelfPath()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

void Fresh(benchmark::State& state, const char* step)
{
    const std::string command = SelfPath() + " --fresh " + step + " " + ProgramFolderWithScans() + " 2>/dev/null";
    for (auto _ : state) {
        FILE* child = ::popen(command.c_str(), "r");
        double ms = -1;
        if (!child || std::fscanf(child, "%lf", &ms) != 1 || ::pclose(child) != 0 || ms < 0) {
            state.SkipWithError("the fresh process failed");
            return;
        }
        state.SetIterationTime(ms / 1e3);
    }
}

void BM_Fresh_LoadScanList(benchmark::State& state) { Fresh(state, "load"); }
BENCHMARK(BM_Fresh_LoadScanList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
void BM_Fresh_MainWindowShown(benchmark::State& state) { Fresh(state, "window"); }
BENCHMARK(BM_Fresh_MainWindowShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The step of a fresh process; its milliseconds on stdout.
int RunFresh(const std::string& step, const std::string& folder)
{
    static TScriptedDialogs dialogs;
    const auto start = std::chrono::steady_clock::now();
    if (step == "load") {
        LoadScanList(folder + "Scanlist.bin");
    } else {
        SetProgramFolder(folder);
        FileSetReadOnly(folder + "Scanlist.bin", false);
        auto* form = new TVazerirurezid_Mainform;
        Vazerirurezid_Mainform = form;
        form->resize(1100, 700);
        form->show();
        QApplication::processEvents();
        QImage image(form->size(), QImage::Format_RGB32);
        form->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", ms);
    std::fflush(stdout);
    if (step != "load")
        FileSetReadOnly(folder + "Scanlist.bin", false);
    // Ends without tearing the lists down, as the figure is taken.
    benchprocess::RemoveProcessFolder();
    std::_Exit(0);
}

void PrintSplit(const std::map<std::string, double>& seconds, const char* label, const std::string& shownName,
                const std::string& loadName)
{
    const auto shown = seconds.find(shownName);
    const auto load = seconds.find(loadName);
    if (shown == seconds.end() || load == seconds.end())
        return;
    std::fprintf(benchratios::FiguresOut(),
                 "\n%-48s %9.1f ms (goal: at most 1500 ms)\n%-48s %9.1f ms\n%-48s %9.1f ms\n", label,
                 shown->second * 1e3, "  of which loading the file", load->second * 1e3, "  the rest",
                 (shown->second - load->second) * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool fresh = argc == 4 && std::strcmp(argv[1], "--fresh") == 0;
    testsupport::ProcessFolder();
    int qtArgc = fresh ? 1 : argc;
    QApplication app(qtArgc, argv);
    InitQelStreams();
    CreateLogFile();
    InitZetypes();
    InitMainUnit();
    if (fresh)
        return RunFresh(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    const auto seconds = benchratios::Run({});
    PrintSplit(seconds, "main window shown, fresh process", "BM_Fresh_MainWindowShown/iterations:1/manual_time",
               "BM_Fresh_LoadScanList/iterations:1/manual_time");
    PrintSplit(seconds, "main window shown, repeated in one process", "BM_MainWindowShown/real_time",
               "BM_LoadScanList/real_time");
    if (WindowMemoryRatio >= 0)
        std::fprintf(benchratios::FiguresOut(), "\n%-48s %9.2f (goal: at most 3)\n",
                     "memory with the window shown vs the file's size", WindowMemoryRatio);
    if (WindowMemoryRatio >= 0 && ListsMemoryRatio >= 0 && WindowRows > 0) {
        const double bytes = FileSize(ProgramFolderWithScans() + "Scanlist.bin");
        std::fprintf(benchratios::FiguresOut(), "%-48s %9.2f\n%-48s %9.2f\n%-48s %9.1f bytes\n",
                     "  of which the lists (loaded alone)", ListsMemoryRatio, "  the window beside its lists",
                     WindowMemoryRatio - ListsMemoryRatio, "  the window beside its lists, per row",
                     (WindowMemoryRatio - ListsMemoryRatio) * bytes / WindowRows);
    }
    benchmark::Shutdown();
    benchprocess::RemoveProcessFolder();
    return 0;
}
