// The main window's list views over 100,000 bookings and scans: the rebuild,
// the first paint of a screenful, sorting by a value, a text and a document
// column, and purging half of the entries.
// Run by hand: build-*/tests/benchmarks/lumtrek_bench_app_views

#include "app/KeldoData.h"
#include "app/Vazerirurezid_mainU.h"
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"
#include "platform/Text.h"
#include "platform/gui/Dialogs.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int Rows = 100000;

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

void FillLists()
{
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    Form(); // its start loads (empty) lists first
    delete ScanList;
    delete BookingList;
    ScanList = new TzeScanList;
    BookingList = new TzeProjektBuchungslist;
    std::mt19937 rng(7);
    const TDateTime base = EncodeDate(2015, 1, 1);
    for (int i = 0; i < Rows; ++i) {
        const TDateTime start = base + i * (5.0 / 1440) + (rng() % 60) / 86400.0;
        BookingList->Add(new TzeProjektBuchung(static_cast<int32_t>(1 + rng() % 50), "S1",
                                               Format("P%04d/14", static_cast<int>(rng() % 6000)), start, start,
                                               start + OneHour, "", ""));
        ScanList->Add(new TzeScan("S" + std::to_string(rng() % 20), Format("P%04d/14", static_cast<int>(rng() % 6000)),
                                  "Code 128", start, ""));
    }
    Form().FDocuments = &Documents();
}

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
    Form().PageControl1->setCurrentWidget(Form().TabSheet3);
    for (auto _ : state) {
        Form().RefreshBookingTrees();
        Paint(Form().BuchTree);
    }
}
BENCHMARK(BM_RefreshAndPaintBookings)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_SortBookingsBySubject)->Unit(benchmark::kMillisecond)->Iterations(1);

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
        std::vector<TzeScan*> copies;
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            if (tree->Selected(n)) {
                auto* s = static_cast<TzeScan*>(n->Data);
                copies.push_back(new TzeScan(s->ScannerId, s->Data, s->CodeType, s->Time, s->Text));
            }
        TScriptedDialogs answers;
        answers.MessageAnswers = {mrYes};
        state.ResumeTiming();
        Form().markierteScanslschen1Click(nullptr);
        state.PauseTiming();
        for (TzeScan* s : copies)
            ScanList->Add(s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteHalfOfTheScans)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::ProcessFolder();
    QApplication app(argc, argv);
    InitQelStreams();
    CreateLogFile();
    InitZetypes();
    InitMainUnit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
