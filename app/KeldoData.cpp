#include "app/KeldoData.h"

#include "app/Vazerirurezid_mainU.h"
#include "dbf/qzDbf.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"
#include "platform/SortKey.h"
#include "platform/Text.h"
#include "platform/gui/Application.h"
#include "platform/gui/Dialogs.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace {

constexpr uint32_t LoaderStackSize = 4 * 1024 * 1024;
// Documents per call to the GUI thread: each call costs about as much as
// converting a few hundred names there.
constexpr size_t HandOverBatch = 512;
// Accepted documents per run of the helper thread that makes them.
constexpr size_t MakeBatch = 8 * HandOverBatch;
// Bytes of the documents table read at once.
constexpr uint32_t ReadAheadBytes = 64 * 1024;

THelperStarter& helperStarter()
{
    static THelperStarter starter;
    return starter;
}

bool endsWithDelimiter(const std::string& path)
{
    return !path.empty() && IsPathDelimiter(path.back());
}

} // namespace

// ---- TKeldoDoc ------------------------------------------------------------------

TKeldoDoc::TKeldoDoc(const std::string& docName, const std::string& projectNumber, const std::string& subject,
                     const std::string& customer)
    : DocName(Latin1ToUtf8(docName)), ProjectNumber(Latin1ToUtf8(projectNumber)), Subject(Latin1ToUtf8(subject)),
      Customer(Latin1ToUtf8(customer))
{
}

std::string TKeldoDoc::GetText(int column) const
{
    switch (column) {
    case -1:
    case 0:
        return ProjectNumber;
    case 1:
        return Subject;
    case 2:
        return Customer;
    default:
        return {};
    }
}

// ---- TKeldoDocList --------------------------------------------------------------

// The list runs from the greatest name to the smallest, so the items greater
// than name form a prefix; a binary search finds where it ends, which is the
// place a walk from the front would stop at.
int TKeldoDocList::lowerBound(const std::string& name) const
{
    int lo = 0;
    int hi = Count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (AnsiCompareText(Doc(mid)->DocName, name) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int TKeldoDocList::AddSorted(TKeldoDoc* doc)
{
    const int index = lowerBound(doc->DocName);
    if (index < Count() && AnsiCompareText(Doc(index)->DocName, doc->DocName) == 0)
        return index;
    Insert(index, doc);
    return index;
}

TKeldoDoc* TKeldoDocList::FindByName(const std::string& name)
{
    const int index = lowerBound(name);
    if (index < Count() && AnsiCompareText(Doc(index)->DocName, name) == 0)
        return Doc(index);
    return nullptr;
}

// ---- TKeldoLoader ---------------------------------------------------------------

TKeldoLoader::TKeldoLoader(TVazerirurezid_Mainform* form) : FForm(form)
{
    setStackSize(LoaderStackSize);
    // The thread's end is handled here, on the GUI thread.
    connect(this, &QThread::finished, this, [this]() { terminated(); });
}

TKeldoLoader::~TKeldoLoader() = default;

void TKeldoLoader::SetDataPath(const std::string& path)
{
    DataPath = path;
}

void TKeldoLoader::Terminate()
{
    requestInterruption();
}

void TKeldoLoader::run()
{
    try {
        Execute();
    } catch (...) {
        FatalException = std::current_exception();
    }
    // A batch still being made after a failure is waited for; the first failure is reported.
    if (FMade.valid())
        FMade.wait();
    FMade = {};
    Table.reset();
    Documents.reset();
    FPending.clear();
    FAccepted.clear();
    FMaking.clear();
    FShortKeys.clear();
    FKept.clear();
}

void TKeldoLoader::Execute()
{
    Table = std::make_unique<TqzDBF>();
    Table->OnError = [this](TqzDBF* table, const std::string& text) { Report(true, KeldoTableReport(*table, text)); };
    Table->OnWarn = [this](TqzDBF*, const std::string& text) { Report(false, text); };
    if (!endsWithDelimiter(DataPath))
        DataPath += '\\';
    Table->SetFileName(DataPath + "DATEN\\DOKUMENT.DBF");
    Documents = std::make_unique<TKeldoDocList>();
    if (!Table->FileIsExist())
        throw Exception(Format("Kann Datei %s nicht finden!", DisplayPath(Table->FileName()).c_str()));
    if (Table->Open()) {
        // The table is walked once from the front: its records are read in blocks.
        if (const uint32_t length = Table->Header().RecordLength(); length > 0)
            Table->SetReadAhead(static_cast<int32_t>(std::max<uint32_t>(1, ReadAheadBytes / length)));
        Table->First();
        while (!isInterruptionRequested() && Table->RecordCount() > Table->RecNo &&
               !ApplicationTerminated() && !QCoreApplication::closingDown() && !Abandoned()) {
            std::string name = Table->GetFieldTrimmed("NAME");
            CurrentName = Latin1ToUtf8(name);
            if (!CurrentName.empty() && (CurrentName[0] == 'P' || CurrentName[0] == 'U') &&
                Table->GetFieldTrimmed("POSTAUSDAT").empty()) {
                FPending.push_back({std::move(name), Table->GetFieldTrimmed("BETREFF"),
                                    Table->GetFieldTrimmed("KUNDESUCH"), CurrentName});
                if (FPending.size() >= HandOverBatch)
                    flushPending();
            }
            Table->Next();
        }
        Table->Close();
    }
    Table.reset();
    flushPending();
    if (!FAccepted.empty())
        makeDocumentsAside();
    waitForDocuments();
    sortKeptDocuments();
    Synchronize(&TKeldoLoader::HandOverDocuments);
}

void TKeldoLoader::flushPending()
{
    if (FPending.empty())
        return;
    Synchronize(&TKeldoLoader::ConvertPendingNames);
    for (TPendingDoc& p : FPending)
        if (p.Accepted)
            FAccepted.push_back(std::move(p));
    FPending.clear();
    if (FAccepted.size() >= MakeBatch)
        makeDocumentsAside();
}

void TKeldoLoader::makeDocumentsAside()
{
    waitForDocuments();
    FMaking.swap(FAccepted);
    try {
        THelperStarter& start = helperStarter();
        FMade = start ? start([this] { makeDocuments(); })
                      : std::async(std::launch::async, [this] { makeDocuments(); });
    } catch (const std::system_error&) {
        // No thread to be had: the loader makes them itself.
        makeDocuments();
    }
}

void TKeldoLoader::makeDocuments()
{
    for (TPendingDoc& p : FMaking) {
        auto doc = std::make_unique<TKeldoDoc>(p.Name, std::string(), p.Subject, p.Customer);
        // The number is UTF-8 already; converting it once more would double its letters.
        doc->ProjectNumber = std::move(p.ProjectNumber);
        addShortKey(doc->DocName, static_cast<uint32_t>(FKept.size()));
        FKept.push_back(std::move(doc));
    }
    FMaking.clear();
}

THelperStarter SetLoaderHelperStarter(THelperStarter starter)
{
    THelperStarter previous = std::move(helperStarter());
    helperStarter() = std::move(starter);
    return previous;
}

void TKeldoLoader::waitForDocuments()
{
    // Raises what the helper raised.
    if (FMade.valid())
        FMade.get();
}

void TKeldoLoader::ConvertPendingNames()
{
    if (!FForm)
        return;
    // The format is read once for the batch, as the window cannot change it meanwhile.
    const TVazerirurezid_Mainform::TDocumentNameFormat format = FForm->DocumentNameFormat();
    for (TPendingDoc& p : FPending)
        p.Accepted = TVazerirurezid_Mainform::ConvertDocumentName(p.ProjectNumber, format);
}

void TKeldoLoader::addShortKey(const std::string& name, uint32_t index)
{
    if (!FAllShort)
        return;
    if (name.size() > ShortName || !CollatesAsCapitals(name)) {
        FAllShort = false;
        FShortKeys.clear();
        return;
    }
    TShortKey& key = FShortKeys.emplace_back();
    const std::string capitals = CollationCapitals(name);
    std::fill(std::begin(key.Capitals), std::end(key.Capitals), '\0');
    std::copy(capitals.begin(), capitals.end(), key.Capitals);
    key.Index = index;
}

void TKeldoLoader::sortKeptDocuments()
{
    // AddSorted keeps the list in descending order of names and drops a
    // document whose name equals a listed one: the first one read of equal
    // names stays. A stable sort by collation keys, keeping the first of each
    // run of equal keys, gives that list without a binary search per document.
    // Short names of letters and digits alone (the usual ones) compare as
    // their capitals, which spares making a key of each.
    if (FAllShort) {
        std::vector<TShortKey>& keys = FShortKeys;
        // Descending by name, the first read of equal names first.
        std::sort(keys.begin(), keys.end(), [](const TShortKey& a, const TShortKey& b) {
            const int c = std::memcmp(a.Capitals, b.Capitals, ShortName);
            return c != 0 ? c > 0 : a.Index < b.Index;
        });
        for (size_t i = 0; i < keys.size(); ++i) {
            if (i > 0 && std::memcmp(keys[i].Capitals, keys[i - 1].Capitals, ShortName) == 0)
                continue; // freed with FKept
            Documents->Add(FKept[keys[i].Index].release());
        }
    } else {
        std::vector<TAnsiSortKey> keys;
        keys.reserve(FKept.size());
        for (const auto& doc : FKept)
            keys.emplace_back(doc->DocName);
        std::vector<uint32_t> order(FKept.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a].Compare(keys[b]) > 0; });
        for (size_t i = 0; i < order.size(); ++i) {
            if (i > 0 && keys[order[i]].Compare(keys[order[i - 1]]) == 0)
                continue; // freed with FKept
            Documents->Add(FKept[order[i]].release());
        }
    }
    FShortKeys.clear();
    FKept.clear();
}

void TKeldoLoader::HandOverDocuments()
{
    if (!FForm)
        return;
    if (FForm->FDocuments) {
        if (!FForm->FKeldoKeeper)
            FForm->FKeldoKeeper = new TKeldoDataKeeper(FForm);
        FForm->FKeldoKeeper->Retire(FForm->FDocuments);
    }
    FForm->FDocuments = Documents.release();
}

void TKeldoLoader::Report(bool error, const std::string& text)
{
    FReportError = error;
    FReportText = text;
    // The GUI thread reads the table too, while the thread waits.
    if (QThread::currentThread() == this)
        Synchronize(&TKeldoLoader::ShowReport);
    else
        ShowReport();
}

void TKeldoLoader::ShowReport()
{
    MessageDlg(FReportText, FReportError ? mtError : mtWarning, {mbOK}, 0);
}

void TKeldoLoader::Abandon()
{
    {
        std::lock_guard lock(FSyncMutex);
        FAbandoned = true;
    }
    FSyncCond.notify_all();
    requestInterruption();
}

bool TKeldoLoader::Abandoned() const
{
    std::lock_guard lock(FSyncMutex);
    return FAbandoned;
}

bool TKeldoLoader::Synchronize(void (TKeldoLoader::*method)())
{
    std::unique_lock lock(FSyncMutex);
    if (FAbandoned)
        return false;
    FCallDone = false;
    FCallError = nullptr;
    // Posted to this object, which lives on the GUI thread; freeing it drops the call.
    QMetaObject::invokeMethod(
        this,
        [this, method]() {
            {
                std::lock_guard guard(FSyncMutex);
                if (FAbandoned)
                    return;
                FCallRunning = true;
            }
            std::exception_ptr error;
            try {
                (this->*method)();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard guard(FSyncMutex);
                FCallRunning = false;
                FCallDone = true;
                FCallError = error;
            }
            FSyncCond.notify_all();
        },
        Qt::QueuedConnection);
    // Once abandoned, a call already running still uses this thread's table.
    FSyncCond.wait(lock, [this]() { return FCallDone || (FAbandoned && !FCallRunning); });
    if (FCallError)
        std::rethrow_exception(std::exchange(FCallError, nullptr));
    return FCallDone;
}

void TKeldoLoader::terminated()
{
    if (OnTerminate && FForm && !Abandoned())
        GuardedCall([this]() { OnTerminate(this); });
    if (FreeOnTerminate)
        deleteLater();
}

// ---- TKeldoDataKeeper -----------------------------------------------------------

TKeldoDataKeeper::TKeldoDataKeeper(QObject* parent) : QObject(parent)
{
    setObjectName("KeldoDataKeeper");
}

TKeldoDataKeeper::~TKeldoDataKeeper()
{
    for (const QPointer<TKeldoLoader>& loader : FLoaders) {
        if (!loader)
            continue;
        loader->Abandon();
        loader->wait();
        delete loader.data();
    }
}

void TKeldoDataKeeper::AddLoader(TKeldoLoader* loader)
{
    std::erase_if(FLoaders, [](const QPointer<TKeldoLoader>& p) { return p.isNull(); });
    FLoaders.emplace_back(loader);
}

void TKeldoDataKeeper::Retire(TKeldoDocList* list)
{
    FRetired.emplace_back(list);
}

int TKeldoDataKeeper::LoaderCount() const
{
    int n = 0;
    for (const QPointer<TKeldoLoader>& loader : FLoaders)
        if (loader)
            ++n;
    return n;
}

// ---- Helpers --------------------------------------------------------------------

bool IsAllDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string KeldoTableReport(const TqzDBF& table, const std::string& text)
{
    if (text != TqzDBF::TableCutShortMessage)
        return text;
    return Format("Die Tabelle %s ist beschädigt: Laut Dateikopf enthält sie %d Datensätze, die Datei enthält "
                  "aber nur %d. Nur diese werden gelesen.",
                  DisplayPath(table.FileName()).c_str(), table.Header().RecordCount(), table.RecordCount());
}
