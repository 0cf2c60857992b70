/*
 * Loads reference data from a data folder: it starts a background loader for the documents, then
 * reads cost centres from a DBF table, cost types from a text file with one entry per line, and
 * staff numbers and names from a second DBF. The path edit runs the load only when the staff table
 * exists under the entered folder. The project-number check and the document-name conversion both
 * read the project-number format from the core settings, finding its run of n's and its "jj" year
 * field. When the loader ends, the form drops its pointer to it, refits the tree columns and
 * reports any exception it ended with.
 */
#include "app/KeldoData.h"
#include "app/Vazerirurezid_mainU.h"

#include "controls/ZdEdit.h"
#include "core/CoreSettings.h"
#include "core/zetypes.h"
#include "dbf/qzDbf.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "platform/Text.h"

#include <QLineEdit>

#include <algorithm>

namespace {

bool endsWithDelimiter(const std::string& path)
{
    return !path.empty() && IsPathDelimiter(path.back());
}

std::string withDelimiter(const std::string& path)
{
    // Appends a backslash unless one is already there, so an empty path becomes "\\".
    return endsWithDelimiter(path) ? path : path + '\\';
}

void reportMissing(const TqzDBF& table)
{
    MessageDlg(Format("Kann Datei %s nicht finden!", DisplayPath(table.FileName()).c_str()), mtError, {mbOK}, 0);
}

// Every record from the first to the header's count, deleted ones included;
// a table cut short ends at its last whole record and is reported.
template <class F> void forEachRecord(TqzDBF& table, F&& f)
{
    // The handler is set before First so that read errors during the walk show a box built by
    // KeldoTableReport.
    table.OnError = [](TqzDBF* t, const std::string& text) { MessageDlg(KeldoTableReport(*t, text), mtError, {mbOK}, 0); };
    table.First();
    while (table.RecordCount() > table.RecNo) {
        f();
        table.Next();
    }
}

std::string readFileText(const std::string& name)
{
    TFileStream stream(name, fmOpenRead | fmShareDenyWrite);
    std::string text(static_cast<size_t>(stream.Size()), '\0');
    // An empty file returns an empty string without calling ReadBuffer.
    if (!text.empty())
        stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    return text;
}

// The running-number run of a format: its 1-based position and length, or position 0.
struct TRun {
    int Pos = 0;
    int Len = 0;
};

TRun findRun(const std::string& format)
{
    // Tries the longest run first, so "nnnnn" is never taken as "nnn". For "jj-nnnn": 5 fails, 4
    // is found at code point 4, giving {4, 4}.
    for (int len : {5, 4, 3})
        if (const int pos = Utf8Pos(std::string(static_cast<size_t>(len), 'n'), format))
            return {pos, len};
    return {};
}

// The first character of the format that is neither "j" nor "n", or "".
std::string findSeparator(const std::string& format)
{
    // Counts in code points. "jj-nnnn" gives "-", and "jjnnnn" gives "".
    const int n = Utf8Length(format);
    for (int i = 1; i <= n; ++i) {
        std::string c = Utf8Copy(format, i, 1);
        if (c != "j" && c != "n")
            return c;
    }
    return {};
}

bool allAsciiDigits(const std::string& text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

void TVazerirurezid_Mainform::LoadKeldoData()
{
    const std::string dataPath = edKeldoDataPath ? edKeldoDataPath->Text() : std::string();

    // The keeper is created once and reused, and each call adds a fresh loader to it.
    if (!FKeldoKeeper)
        FKeldoKeeper = new TKeldoDataKeeper(this);
    auto* loader = new TKeldoLoader(this);
    FLoader = loader;
    FKeldoKeeper->AddLoader(loader);
    // The loader deletes itself when it ends; LoaderTerminated clears FLoader before that.
    loader->FreeOnTerminate = true;
    // The handler is set before start so the end cannot be missed.
    loader->OnTerminate = [this](QObject* Sender) { LoaderTerminated(Sender); };
    loader->SetDataPath(dataPath);
    loader->start();

    // The loader gets the raw text, while the tables use it trimmed: " C:\Data " becomes
    // "C:\Data\".
    const std::string base = withDelimiter(Trim(dataPath));

    // Both lists are replaced on every call, so a reload never mixes in old entries.
    delete CostCentreList;
    CostCentreList = new TKstList;
    delete CostTypeList;
    CostTypeList = new TKstList;

    {
        TqzDBF table;
        table.SetReadOnly(true);
        table.SetFileName(base + "FIBU\\KST.DBF");
        if (table.FileIsExist()) {
            // If Open fails, the list stays empty and no message is shown.
            if (table.Open()) {
                forEachRecord(table, [&]() {
                    CostCentreList->Add(new TKst(Latin1ToUtf8(table.GetFieldTrimmed("NR")),
                                                 Latin1ToUtf8(table.GetFieldTrimmed("BEZ"))));
                });
                table.Close();
            }
        } else {
            reportMissing(table);
        }
    }

    const std::string costTypes = base + "DATEN\\KostenArten.Itm";
    // A missing file leaves the list empty without a message. The line index is the code, so the
    // first line gets "0".
    if (FileExists(costTypes)) {
        TStringList lines;
        lines.SetText(readFileText(costTypes));
        for (int i = 0; i < lines.Count(); ++i)
            CostTypeList->Add(new TKst(IntToStr(i), Latin1ToUtf8(lines[i])));
    }

    {
        TqzDBF table;
        table.SetFileName(base + "ADRESSEN\\PERSONAL.DBF");
        // Replaced even when the table is missing, which leaves an empty staff list.
        delete StaffList;
        StaffList = new TStringList;
        if (table.FileIsExist()) {
            if (table.Open()) {
                forEachRecord(table, [&]() {
                    // A record without a decimal number cannot be matched to any scan: left out.
                    int32_t number = 0;
                    if (!TryStrToInt(table.GetFieldTrimmed("NR"), number))
                        return;
                    std::string name = Latin1ToUtf8(table.GetFieldTrimmed("NAME"));
                    // A blank name for number 42 becomes "Ohne Name (42)".
                    if (Trim(name).empty())
                        name = "Ohne Name (" + IntToStr(number) + ")";
                    // The staff number is stored as the entry's object, and the scanner list reads
                    // it back by name.
                    StaffList->AddObject(name, number);
                });
                table.Close();
            }
        } else {
            reportMissing(table);
        }
    }
}

void TVazerirurezid_Mainform::edKeldoDataPathEditingDone(QObject*)
{
    TCommandScope command(*this);
    if (!edKeldoDataPath)
        return;
    // The raw text is used here untrimmed. The field is rewritten with the delimiter only when the
    // staff table is found.
    const std::string path = withDelimiter(edKeldoDataPath->Text());
    if (FileExists(path + "ADRESSEN\\PERSONAL.DBF")) {
        edKeldoDataPath->SetText(path);
        LoadKeldoData();
    }
}

void TVazerirurezid_Mainform::edKeldoDataPathAfterDialog(QObject*) {}

void TVazerirurezid_Mainform::LoaderTerminated(QObject* Sender)
{
    // The loader frees itself next; FLoader must not keep pointing at it.
    if (Sender && Sender == static_cast<QObject*>(FLoader))
        FLoader = nullptr;
    // Set even when the loader failed, so the placeholder texts are always replaced.
    FDocumentsLoaded = true;
    // The documents' texts take the place of "wird geladen...".
    FitColumnsToContent(true, {BuchTree, Archivtree});
    if (BuchTree)
        BuchTree->Invalidate();
    if (Archivtree)
        Archivtree->Invalidate();
    // What ended the loader (a missing documents table) is told like the table engine's reports.
    if (auto* loader = dynamic_cast<TKeldoLoader*>(Sender); loader && loader->FatalException) {
        std::string text = "Die Dokumente konnten nicht geladen werden.";
        try {
            // The exception is rethrown only to recover its message. Any other kind keeps the
            // default text.
            std::rethrow_exception(loader->FatalException);
        } catch (const Exception& e) {
            text = e.Message();
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
        MessageDlg(text, mtError, {mbOK}, 0);
    }
}

// Returns "" when the code is valid, otherwise the first failing check's message. Format positions
// apply to the code after its letter. With "jj-nnnn", "P24-0123" gives the rest "24-0123": the run
// at 4 is "0123" and the year at 1 is "24", so it is valid.
std::string TVazerirurezid_Mainform::CheckProjectNumber(const std::string& code)
{
    if (code.empty())
        return "Das Projekt darf nicht leer sein";
    const char first = code[0];
    // Codes starting with E skip every format check.
    if (first == 'E' || first == 'e')
        return {};
    if (first != 'A' && first != 'P' && first != 'a' && first != 'p')
        return "Das Projekt muß mit \"A\" oder \"P\" beginnen";
    const std::string rest = code.substr(1);
    const std::string format = CoreSettings().PnrFormat();
    const TRun run = findRun(format);
    if (run.Pos == 0)
        return "ungültiges Projektnummernformat (weder nnn noch nnnn oder nnnnn enthalten)";
    if (!allAsciiDigits(Utf8Copy(rest, run.Pos, run.Len)))
        return Format("Projektnummer darf nur aus %d Ziffern bestehen!", run.Len);
    const int year = Utf8Pos("jj", format);
    if (year == 0)
        return "ungültigs Projektnummernformat (kein jj enthalten)";
    if (!allAsciiDigits(Utf8Copy(rest, year, 2)))
        return "ungültige Jahresangabe in der Projektnummer";
    return {};
}

bool TVazerirurezid_Mainform::ConvertDocumentName(std::string& name)
{
    // Reads the format on each call. The other overload lets a caller compute it once for many
    // names.
    return ConvertDocumentName(name, DocumentNameFormat());
}

TVazerirurezid_Mainform::TDocumentNameFormat TVazerirurezid_Mainform::DocumentNameFormat()
{
    const std::string format = CoreSettings().PnrFormat();
    const TRun run = findRun(format);
    // RunPos and YearPos are 0 when the format lacks them.
    return {run.Pos, run.Len, Utf8Pos("jj", format), findSeparator(format)};
}

// With format "jj-nnnn", "PC01234" becomes "P02-1234": U would give kind "A", the letter C is year
// index 2 ("02"), the rest "01234" loses its first 5-4 characters, and the year goes first because
// it precedes the run in the format.
bool TVazerirurezid_Mainform::ConvertDocumentName(std::string& name, const TDocumentNameFormat& format)
{
    name = Trim(name);
    if (name.empty())
        return false;
    if (name[0] != 'P' && name[0] != 'U')
        return false;
    // An ASCII name (the usual one) is cut by bytes, which are its code points.
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const auto copy = [ascii](const std::string& text, int index, int count) {
        if (!ascii)
            return Utf8Copy(text, index, count);
        if (count < 1)
            return std::string();
        // Indexes below 1 count as 1, and a start past the end yields "".
        const size_t from = std::min(static_cast<size_t>(std::max(index, 1) - 1), text.size());
        return text.substr(from, static_cast<size_t>(count));
    };
    const auto length = [ascii](const std::string& text) {
        return ascii ? static_cast<int>(text.size()) : Utf8Length(text);
    };
    const std::string kind = name[0] == 'U' ? "A" : "P";
    const std::string yearLetter = copy(name, 2, 1);
    // From here the caller's string holds the remainder even when false is returned later.
    name = copy(name, 3, length(name));
    // An all-digit remainder must fit in int32; other remainders pass on.
    if (IsAllDigits(name)) {
        int32_t value = 0;
        if (!TryStrToInt(name, value))
            return false;
    }
    if (yearLetter.size() != 1 || yearLetter[0] < 'A' || yearLetter[0] > 'Z')
        return false;
    const int yearIndex = yearLetter[0] - 'A';
    const std::string year = (yearIndex < 10 ? "0" : "") + IntToStr(yearIndex);

    if (format.RunPos == 0)
        return false;
    // The remainder is taken to carry five digits, and RunLength keeps only the last ones.
    const std::string number = copy(name, 1 + (5 - format.RunLength), length(name));
    if (format.YearPos == 0)
        return false;
    if (format.RunPos < format.YearPos)
        name = kind + number + format.Separator + year;
    else
        name = kind + year + format.Separator + number;
    return true;
}
