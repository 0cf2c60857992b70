// The main window's list views over 100,000 bookings and scans: the rebuild,
// the first paint of a screenful, sorting by a value, a text and a document
// column, purging half of the entries, and the heap the views hold per row;
// and the document loader over a documents table of 100,000 records beside
// the table engine's plain read of the same table (the ratio is printed at the
// end).
// Run by hand: build-*/tests/benchmarks/lumtrek_bench_app_views

#include "app/KeldoData.h"
#include "app/Vazerirurezid_mainU.h"
#include "core/zetypes.h"
#include "dbf/qzDbf.h"
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"
#include "platform/Text.h"
#include "platform/gui/Dialogs.h"
#include "tests/benchmarks/BenchProcess.h"
#include "tests/benchmarks/BenchRatios.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

namespace {

// The count of bookings and of scans FillLists makes, and of records in the documents table, where
// it is also written into the header's record count.
constexpr int Rows = 100000;

// The window is made on the first call, shown at 1100 by 700 and kept for the whole run; the
// global pointer is set before show, and the dialogs object lives as long as the window.
TVazerirurezid_Mainform& Form()
{
    static TVazerirurezid_Mainform* form = []() {
        static TScriptedDialogs dialogs;
        auto* f = new TVazerirurezid_Mainform;
        Vazerirurezid_Mainform = f;
        f->resize(1100, 700);
        f->show();
        return f;
    }();
    return *form;
}

// 5,000 documents named PO00000 to PO04999 with 97 customers repeating; FDocuments points here
// between loads, so the views always have a list.
TKeldoDocList& Documents()
{
    static TKeldoDocList* docs = []() {
        auto* d = new TKeldoDocList;
        for (int i = 0; i < 5000; ++i)
            d->AddSorted(new TKeldoDoc(Format("PO%05d", i), Format("P%04d/14", i), Format("Betreff %d", i),
                                       Format("Kunde %d", i % 97)));
        return d;
    }();
    return *docs;
}

// Runs once, whatever benchmark calls it first; the fixed seed gives every run the same rows.
void FillLists()
{
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    // The window must exist first, as its start loads lists of its own, which are then deleted and
    // replaced.
    Form(); // its start loads (empty) lists first
    delete ScanList;
    delete BookingList;
    ScanList = new TzeScanList;
    BookingList = new TzeProjektBuchungslist;
    std::mt19937 rng(7);
    const TDateTime base = EncodeDate(2015, 1, 1);
    for (int i = 0; i < Rows; ++i) {
        // Each row starts 5 minutes after the last (5/1440 of a day) plus 0 to 59 seconds, so
        // 100,000 rows span about 347 days; row 12, for instance, starts one hour after base plus
        // its seconds.
        const TDateTime start = base + i * (5.0 / 1440) + (rng() % 60) / 86400.0;
        BookingList->Add(new TzeProjektBuchung(static_cast<int32_t>(1 + rng() % 50), "S1",
                                               Format("P%04d/14", static_cast<int>(rng() % 6000)), start, start,
                                               start + OneHour, "", ""));
        ScanList->Add(new TzeScan("S" + std::to_string(rng() % 20), Format("P%04d/14", static_cast<int>(rng() % 6000)),
                                  "Code 128", start, ""));
    }
    // Gives the views a documents list before any benchmark rebuilds them.
    Form().FDocuments = &Documents();
}

// Renders only the viewport, the screenful of rows, into an image of its size; DoNotOptimize keeps
// the pixels from being dropped.
void Paint(TVirtualStringTree* tree)
{
    QImage image(tree->viewport()->size(), QImage::Format_RGB32);
    tree->viewport()->render(&image);
    benchmark::DoNotOptimize(image.bits());
}

void BM_RefreshBookingTrees(benchmark::State& state)
{
    FillLists();
    for (auto _ : state)
        Form().RefreshBookingTrees();
}
BENCHMARK(BM_RefreshBookingTrees)->Unit(benchmark::kMillisecond);

void BM_RefreshScanTree(benchmark::State& state)
{
    FillLists();
    for (auto _ : state)
        Form().RefreshScanTree();
}
BENCHMARK(BM_RefreshScanTree)->Unit(benchmark::kMillisecond);

void BM_RefreshAndPaintBookings(benchmark::State& state)
{
    FillLists();
    // Chosen once before timing, so each iteration pays only the rebuild and BuchTree's paint.
    Form().PageControl1->setCurrentWidget(Form().TabSheet3);
    for (auto _ : state) {
        Form().RefreshBookingTrees();
        Paint(Form().BuchTree);
    }
}
BENCHMARK(BM_RefreshAndPaintBookings)->Unit(benchmark::kMillisecond);

// The rebuild is untimed, so each click meets the freshly rebuilt order rather than the order the
// previous click left.
void SortBy(benchmark::State& state, TColumnIndex column)
{
    FillLists();
    TVirtualStringTree* tree = Form().BuchTree;
    for (auto _ : state) {
        state.PauseTiming();
        Form().RefreshBookingTrees();
        state.ResumeTiming();
        Form().TreeHeaderClick(&tree->Header(), column, TMouseButton::mbLeft, 0, 0, 0);
    }
}

void BM_SortBookingsByDate(benchmark::State& state) { SortBy(state, 2); }
BENCHMARK(BM_SortBookingsByDate)->Unit(benchmark::kMillisecond);
void BM_SortBookingsByProject(benchmark::State& state) { SortBy(state, 1); }
BENCHMARK(BM_SortBookingsByProject)->Unit(benchmark::kMillisecond);
void BM_SortBookingsBySubject(benchmark::State& state) { SortBy(state, 8); }
// Timed once; main prints this figure against its goal, under the name the library gives a run
// with a fixed iteration count.
BENCHMARK(BM_SortBookingsBySubject)->Unit(benchmark::kMillisecond)->Iterations(1);

// The heap the three views take for their rows, per row: their nodes and
// tables of rows, made by the rebuilds, then Qt's items of the laid-out rows.
double HeapInUse()
{
    // glibc's uordblks counts the bytes in use in the arena and hblkhd those in mmapped blocks, so
    // large allocations count too.
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Stay -1 until BM_ViewsMemory runs; main prints them only then.
double TreeBytesPerRow = -1;
double QtBytesPerRow = -1;

void BM_ViewsMemory(benchmark::State& state)
{
    FillLists();
    TVazerirurezid_Mainform& form = Form();
    TVirtualStringTree* trees[] = {form.ScanTree, form.BuchTree, form.Archivtree};
    for (auto _ : state) {
        // Emptied and laid out empty first, so the baseline holds neither rows nor their laid-out
        // items.
        form.DetachBookingTrees();
        form.ScanTree->Clear();
        for (TVirtualStringTree* tree : trees)
            tree->doItemsLayout();
        const double empty = HeapInUse();
        form.RefreshScanTree();
        form.RefreshBookingTrees();
        const double filled = HeapInUse();
        for (TVirtualStringTree* tree : trees)
            tree->doItemsLayout();
        const double laidOut = HeapInUse();
        double rows = 0;
        for (TVirtualStringTree* tree : trees)
            rows += tree->RootNodeCount();
        // Worked example: 24,000,000 bytes more over 200,000 rows gives 120 bytes per row.
        TreeBytesPerRow = (filled - empty) / rows;
        QtBytesPerRow = (laidOut - filled) / rows;
    }
    state.counters["tree_bytes_per_row"] = TreeBytesPerRow;
    state.counters["qt_bytes_per_row"] = QtBytesPerRow;
}
BENCHMARK(BM_ViewsMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Selecting every other scan and deleting them (confirmed), then putting the list back.
void BM_DeleteHalfOfTheScans(benchmark::State& state)
{
    FillLists();
    TVirtualStringTree* tree = Form().ScanTree;
    for (auto _ : state) {
        state.PauseTiming();
        // Selected inside an update, so that the view takes the selection once.
        tree->BeginUpdate();
        Form().RefreshScanTree();
        int i = 0;
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            if (i++ % 2)
                tree->SetSelected(n, true);
        tree->EndUpdate();
        // Copies are taken before the delete, which removes these scans; they are read through
        // each node's Data.
        std::vector<TzeScan*> copies;
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            if (tree->Selected(n)) {
                auto* s = static_cast<TzeScan*>(n->Data);
                copies.push_back(new TzeScan(s->ScannerId, s->Data, s->CodeType, s->Time, s->Text));
            }
        TScriptedDialogs answers;
        // One scripted yes answers the delete's confirmation.
        answers.MessageAnswers = {mrYes};
        state.ResumeTiming();
        Form().markierteScanslschen1Click(nullptr);
        state.PauseTiming();
        // Put back untimed, so every iteration deletes from 100,000 scans.
        for (TzeScan* s : copies)
            ScanList->Add(s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteHalfOfTheScans)->Unit(benchmark::kMillisecond)->Iterations(3);

// A payroll package's data folder whose DATEN\DOKUMENT.DBF holds 100,000
// open documents, written byte by byte as the package keeps it.
const std::string& DocumentsFolder()
{
    static const std::string dir = [] {
        const std::string d = testsupport::NewTempDir("keldo");
        std::filesystem::create_directories(d + "DATEN");
        FILE* f = std::fopen((d + "DATEN/DOKUMENT.DBF").c_str(), "wb");
        if (!f)
            std::abort();
        struct Field {
            const char* Name;
            uint8_t Length;
        };
        const Field fields[] = {{"NAME", 20}, {"POSTAUSDAT", 8}, {"KUNDESUCH", 30}, {"BETREFF", 60}};
        // One flag byte per record, then the four fields: 1 + 20 + 8 + 30 + 60 = 119 bytes.
        const unsigned recLen = 1 + 20 + 8 + 30 + 60;
        // One 32-byte header, four 32-byte field descriptors and the 0x0D ending them: 161 bytes.
        const unsigned hdrLen = 32 + 32 * 4 + 1;
        uint8_t h[32] = {0x03, 124, 1, 2};
        const uint32_t n = Rows;
        for (int i = 0; i < 4; ++i)
            h[4 + i] = static_cast<uint8_t>(n >> (8 * i));
        h[8] = static_cast<uint8_t>(hdrLen);
        h[9] = static_cast<uint8_t>(hdrLen >> 8);
        // Only byte 10 is set, as 119 fits in one byte; byte 11 stays zero.
        h[10] = static_cast<uint8_t>(recLen);
        std::fwrite(h, 1, 32, f);
        for (const Field& field : fields) {
            uint8_t desc[32] = {};
            std::memcpy(desc, field.Name, std::strlen(field.Name));
            // POSTAUSDAT is the only field whose name starts with P, so it alone gets type D.
            desc[11] = field.Name[0] == 'P' ? 'D' : 'C';
            desc[16] = field.Length;
            std::fwrite(desc, 1, 32, f);
        }
        std::fputc(0x0D, f);
        auto padded = [](std::string text, size_t length) {
            text.resize(length, ' ');
            return text;
        };
        for (int i = 0; i < Rows; ++i) {
            // The leading space is the record's flag byte.
            std::string rec = " ";
            // Odd records get PN and even ones UO before the five-digit number, e.g. record 7 is
            // PN00007.
            rec += padded((i % 2 ? "PN" : "UO") + Format("%05d", i), 20);
            // Every 20th record has a date, 5,000 in all; the rest leave it blank.
            rec += padded(i % 20 == 0 ? "20140301" : "", 8);
            // 9,973 distinct customers; padded cuts longer texts to the field's length as well as
            // filling shorter ones.
            rec += padded("KUNDE " + std::to_string(i % 9973) + " M\xDCLLER", 30);
            rec += padded("Angebot Nr. " + std::to_string(i) + " \xFC" "ber Lieferung und Montage", 60);
            std::fwrite(rec.data(), 1, rec.size(), f);
        }
        std::fputc(0x1A, f);
        std::fclose(f);
        return d;
    }();
    return dir;
}

// The table engine's plain read of the documents table: every record, the
// four fields the loader reads.
void BM_Yardstick_EngineReadsDocuments(benchmark::State& state)
{
    const std::string path = DocumentsFolder() + "DATEN/DOKUMENT.DBF";
    for (auto _ : state) {
        TqzDBF dbf;
        dbf.SetFileName(path);
        if (!dbf.Open()) {
            state.SkipWithError("cannot open the table");
            return;
        }
        size_t total = 0;
        dbf.First();
        // Next advances RecNo until it reaches RecordCount(); the summed lengths go to
        // DoNotOptimize, so the reads cannot be dropped.
        while (dbf.RecordCount() > dbf.RecNo) {
            total += dbf.GetFieldTrimmed("NAME").size() + dbf.GetFieldTrimmed("POSTAUSDAT").size();
            total += dbf.GetFieldTrimmed("BETREFF").size() + dbf.GetFieldTrimmed("KUNDESUCH").size();
            dbf.Next();
        }
        dbf.Close();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Yardstick_EngineReadsDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();

// The document loader from its start until the window has the list.
void BM_LoadDocuments(benchmark::State& state)
{
    FillLists();
    TVazerirurezid_Mainform& form = Form();
    // The project number format the window's field holds while the loader runs.
    form.edPnrFormat->setText("nnnn/jj");
    const std::string dir = DocumentsFolder();
    int count = 0;
    for (auto _ : state) {
        // Cleared, so the count below shows what this load left.
        form.FDocuments = nullptr;
        bool done = false;
        auto* loader = new TKeldoLoader(&form);
        loader->FreeOnTerminate = true;
        // The loader frees itself on ending; the flag is set from OnTerminate, and the loop waits
        // for it without spinning.
        loader->OnTerminate = [&done](QObject*) { done = true; };
        loader->SetDataPath(dir);
        loader->start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Deletes the finished loader inside the timing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.PauseTiming();
        // -1 when the loader left no list.
        count = form.FDocuments ? form.FDocuments->Count() : -1;
        delete form.FDocuments;
        // Puts the 5,000-document list back for other benchmarks.
        form.FDocuments = &Documents();
        state.ResumeTiming();
    }
    state.counters["documents"] = count;
}
BENCHMARK(BM_LoadDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform lets the window show and render without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::ProcessFolder();
    QApplication app(argc, argv);
    InitQelStreams();
    CreateLogFile();
    InitZetypes();
    InitMainUnit();
    benchmark::Initialize(&argc, argv);
    // Compares BM_LoadDocuments with the engine's plain read of the same table by their real
    // times.
    const auto seconds = benchratios::Run({
        {"documents loaded vs the engine's plain read of the table", "BM_LoadDocuments/real_time",
         "BM_Yardstick_EngineReadsDocuments/real_time", 2},
    });
    if (const auto it = seconds.find("BM_SortBookingsBySubject/iterations:1"); it != seconds.end())
        std::fprintf(benchratios::FiguresOut(), "%-58s %9.1f ms (goal: under 300 ms)\n",
                     "sort by \"Betreff\" in the main window", it->second * 1e3);
    // Skipped when a filter left out BM_ViewsMemory.
    if (TreeBytesPerRow >= 0)
        std::fprintf(benchratios::FiguresOut(), "%-58s %9.1f bytes (Qt's row items %.1f bytes more)\n",
                     "the views' memory per row", TreeBytesPerRow, QtBytesPerRow);
    benchmark::Shutdown();
    // Removes the process folder made at the start.
    benchprocess::RemoveProcessFolder();
    return 0;
}
