#pragma once
// The payroll package's documents and the thread that loads them.

#include "persistence/qelStreams.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TqzDBF;
class TVazerirurezid_Mainform;

// One document (project or order) of the package. Never streamed.
class TKeldoDoc : public TQelPersistent {
public:
    // Each text is converted from ISO-8859-1 to UTF-8.
    TKeldoDoc(const std::string& docName, const std::string& projectNumber, const std::string& subject,
              const std::string& customer);
    // -1 or 0 the project number, 1 the subject, 2 the customer, else "".
    std::string GetText(int column) const;

    std::string DocName;
    std::string ProjectNumber;
    std::string Subject;
    std::string Customer;
};

// Owning list in descending order of DocName (case-insensitive, German);
// never two documents whose names compare equal.
class TKeldoDocList : public TQelPersistent {
public:
    TKeldoDoc* Doc(int index) const { return ItemAs<TKeldoDoc>(index); }
    // Inserts doc at its place and returns its index. When a document of an
    // equal name is held already, returns that one's index and doc is not
    // inserted: it stays the caller's.
    int AddSorted(TKeldoDoc* doc);
    // The document whose name compares equal, or nullptr.
    TKeldoDoc* FindByName(const std::string& name);

private:
    // First index whose name is not greater than name.
    int lowerBound(const std::string& name) const;
};

// Reads the documents table on a thread of its own. The thread hands the
// documents it read to the GUI thread in batches, where the main window turns
// their names into project numbers (ConvertPendingNames) while the thread
// waits; the thread then sorts the documents it keeps into Documents, which
// the window receives at the end (HandOverDocuments, on the GUI thread). The
// table engine's reports are shown on the GUI thread too. The object lives on
// the GUI thread and frees itself there once the thread has ended and
// OnTerminate ran.
class TKeldoLoader : public QThread {
    Q_OBJECT
public:
    // form receives the list; held weakly.
    explicit TKeldoLoader(TVazerirurezid_Mainform* form);
    ~TKeldoLoader() override;

    // Before start.
    void SetDataPath(const std::string& path);
    // Asks the thread to end at the next record.
    void Terminate();
    // The thread body.
    void Execute();
    // GUI thread, while the thread waits.
    void ConvertPendingNames();
    void HandOverDocuments();
    // GUI thread, when the window goes: calls not yet run are dropped and no
    // further ones are made; the thread ends at its next record and frees its list.
    void Abandon();
    bool Abandoned() const;

    // The exception that ended Execute, if any; read once the thread has ended.
    std::exception_ptr FatalException;
    // Runs on the GUI thread after Execute has ended, however it ended (not
    // once abandoned); then the loader frees itself when FreeOnTerminate is set.
    std::function<void(QObject* Sender)> OnTerminate;
    bool FreeOnTerminate = true;

    std::string DataPath;
    std::unique_ptr<TKeldoDocList> Documents;   // filled at the end; nullptr after the hand-over
    std::string CurrentName;                    // NAME of the current record, UTF-8
    std::unique_ptr<TqzDBF> Table;

protected:
    void run() override;

private:
    // Runs method on the GUI thread and waits; false when abandoned. An
    // exception of method is raised again here.
    bool Synchronize(void (TKeldoLoader::*method)());
    void terminated();
    // Has the window convert the pending names; keeps the documents it accepts.
    void flushPending();
    // The documents of the accepted names are made on a helper thread while
    // the loader reads on, a batch at a time, in the order read.
    void makeDocumentsAside();
    void makeDocuments(); // the helper's run over FMaking
    void waitForDocuments();
    // Keeps the sort key of a kept name while all are short and plain.
    void addShortKey(const std::string& name, uint32_t index);
    // Documents as inserting each kept one with AddSorted, in the order read, makes it.
    void sortKeptDocuments();
    // The table engine's reports, shown on the GUI thread like the other
    // calls, so a window that goes meanwhile is not waited on.
    void Report(bool error, const std::string& text);
    void ShowReport();

    QPointer<TVazerirurezid_Mainform> FForm;
    mutable std::mutex FSyncMutex;
    std::condition_variable FSyncCond;
    bool FAbandoned = false;
    bool FCallRunning = false;
    bool FCallDone = false;
    std::exception_ptr FCallError;
    bool FReportError = false;
    std::string FReportText;

    // A document read from the table, its texts as the table holds them.
    struct TPendingDoc {
        std::string Name;
        std::string Subject;
        std::string Customer;
        std::string ProjectNumber; // NAME in UTF-8, then as the window converts it
        bool Accepted = false;
    };
    std::vector<TPendingDoc> FPending;
    std::vector<TPendingDoc> FAccepted; // converted, waiting for the helper
    std::vector<TPendingDoc> FMaking;   // the helper's batch
    std::future<void> FMade;            // the helper's run
    std::vector<std::unique_ptr<TKeldoDoc>> FKept; // in the order read
    // The sort keys of FKept's names while all are short names of letters and digits.
    static constexpr size_t ShortName = 24;
    struct TShortKey {
        char Capitals[ShortName]; // padded with zero bytes, which order like the texts
        uint32_t Index;
    };
    std::vector<TShortKey> FShortKeys;
    bool FAllShort = true;
};

// Child of the main window that owns what the master data leaves behind:
// the loaders still alive, which it stops and waits for when the window goes,
// and the document lists replaced by a later hand-over, which views and an
// open project picker may still point into; it frees them with the window.
class TKeldoDataKeeper : public QObject {
    Q_OBJECT
public:
    explicit TKeldoDataKeeper(QObject* parent);
    ~TKeldoDataKeeper() override;

    void AddLoader(TKeldoLoader* loader);
    void Retire(TKeldoDocList* list);
    // Loaders that have not freed themselves yet.
    int LoaderCount() const;

private:
    std::vector<QPointer<TKeldoLoader>> FLoaders;
    std::vector<std::unique_ptr<TKeldoDocList>> FRetired;
};

// Test seam: what starts the loader's helper thread (std::async by default,
// when empty). A starter that raises std::system_error, as a system short of
// threads does, makes the loader do the helper's work itself. Returns the
// previous one. Set it only while no loader runs.
using THelperStarter = std::function<std::future<void>(std::function<void()> work)>;
THelperStarter SetLoaderHelperStarter(THelperStarter starter);

// Not empty and only the digits 0 to 9.
bool IsAllDigits(const std::string& text);

// The text shown for a report of the table engine over one of the package's
// tables: the engine's own, except for a table cut short, which is named in German.
std::string KeldoTableReport(const TqzDBF& table, const std::string& text);
