// Project bookings, the booking list and the splitting of project codes.

#include "core/CoreSettings.h"
#include "core/zetypes.h"
#include "core/zeutil.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

// Implements the project booking: one employee's work on one project code, with recorded and
// actual start, end, export time, text, cost centre and scanner id. ReadFields and Store write the
// fields in one order, and the stored class version decides which of them an older stream holds.
// ParseProjectCode, GetRunningNumberText and GetProjectYearIndex split a code against a format
// whose "n" and "jj" runs mark the running number and the year. CompareBookingKey orders bookings
// by recorded start, then by employee number, and AddBooking uses that order to find a booking or
// insert a new one in the sorted list.
QEL_IMPLEMENT_CLASS(TzeProjektBuchung, TzeBase)
QEL_IMPLEMENT_CLASS(TzeProjektBuchungslist, TzeBase)

TzeProjektBuchung::TzeProjektBuchung(int32_t Personalnummer, TSharedText ScannerId, TSharedText ProjectCode,
                                     TDateTime RecordedStart, TDateTime Start, TDateTime Ende, TSharedText Text,
                                     TSharedText Kostenstelle)
    : Personalnummer(Personalnummer), ProjectCode(ProjectCode), RecordedStart(RecordedStart), Start(Start),
      Ende(Ende), Text(Text), Kostenstelle(Kostenstelle), ScannerId(ScannerId)
{
}

// Reads the fields in the order Store writes them, after the base part, which comes first in the
// stream.
void TzeProjektBuchung::ReadFields(TQelWriteReader& reader)
{
    TzeBase::ReadFields(reader);
    const uint8_t version = GetVersion(StaticClass());
    Personalnummer = reader.ReadInteger();
    reader.ReadText(ProjectCode);
    Start = reader.ReadDouble();
    Ende = reader.ReadDouble();
    // Only version 1 holds this extra byte, and it must be read so the following fields line up.
    if (version == 1)
        reader.ReadByte(); // a field of that version that is no longer used
    if (version >= 2)
        ExportedAt = reader.ReadDouble();
    // Streams before version 3 have no recorded start, so it is taken from Start.
    RecordedStart = version >= 3 ? reader.ReadDouble() : Start;
    if (version >= 4)
        Confirmed = reader.ReadByte() != 0;
    if (version >= 5)
        reader.ReadText(Text);
    else
        Text = "Scannerzeit";
    if (version >= 6)
        reader.ReadText(Kostenstelle);
    if (version >= 8)
        reader.ReadText(ScannerId);
    // Version 7 and later hold UTF-8 already; ScannerId only exists from version 8, so it is never
    // converted.
    if (version <= 6) {
        // Texts of these versions were stored as ISO-8859-1.
        ProjectCode = Latin1ToUtf8(ProjectCode);
        Text = Latin1ToUtf8(Text);
        Kostenstelle = Latin1ToUtf8(Kostenstelle);
    }
}

// Always stamps the current version and writes every field, so the next read takes all the version
// branches above.
void TzeProjektBuchung::Store(TQelWriteReader& writer)
{
    SetVersion(StaticClass(), CurrentVersion);
    TzeBase::Store(writer);
    writer.WriteInteger(Personalnummer);
    writer.WriteString(ProjectCode);
    writer.WriteDouble(Start);
    writer.WriteDouble(Ende);
    writer.WriteDouble(ExportedAt);
    writer.WriteDouble(RecordedStart);
    writer.WriteBoolean(Confirmed);
    writer.WriteString(Text);
    writer.WriteString(Kostenstelle);
    writer.WriteString(ScannerId);
}

std::string TzeProjektBuchung::GetText(int Column) const
{
    switch (Column) {
    // Column -1 and column 0 both give the employee's name.
    case -1:
    case 0: return PersonalnummerToName(Personalnummer);
    case 1: return ProjectCode;
    case 2: return Start == 0 ? std::string() : FormatDateTime("dd.mm.yyyy", Start);
    // Unlike columns 2 and 4, this formats the start even when it is zero.
    case 3: return FormatDateTime("hh:nn:ss", Start);
    case 4: return Ende == 0 ? std::string() : FormatDateTime("hh:nn:ss", Ende);
    case 5: return ExportedAt > 0 ? FormatDateTime("dd.mm.yyyy hh:nn:ss", ExportedAt) : std::string("noch nie");
    case 6: return Text;
    case 7: return Kostenstelle;
    case 10:
    case 11: {
        std::string project, order, extra1, extra2, extra3, wage, running;
        // The result is ignored: for a blank code the outputs stay empty, so both columns give an
        // empty string.
        ParseProjectCode(CoreSettings().PnrFormat(), project, order, extra1, extra2, extra3, wage, running);
        if (Column == 11)
            return wage;
        // Column 10 shows the cost centre's name when the list knows the third extra field,
        // otherwise the raw field.
        if (CostCentreList)
            if (const TKst* kst = CostCentreList->FindByNumber(extra3))
                return kst->Name;
        return extra3;
    }
    default: return {};
    }
}

bool TzeProjektBuchung::IsFaulty() const
{
    // A zero time counts as unset, so an open booking with no end is faulty.
    return Personalnummer <= 0 || ProjectCode.empty() || Start == 0 || Ende == 0;
}

bool TzeProjektBuchung::IsAccepted() const
{
    return true;
}

void TzeProjektBuchung::SetPersonalnummer(int32_t value)
{
    // The flag is only raised on a real change; the value is assigned either way.
    if (value != Personalnummer)
        SetModified(true);
    Personalnummer = value;
}

void TzeProjektBuchung::SetProjectCode(const std::string& value)
{
    if (value != ProjectCode)
        SetModified(true);
    ProjectCode = value;
}

void TzeProjektBuchung::SetStart(TDateTime value)
{
    if (value != Start)
        SetModified(true);
    Start = value;
}

void TzeProjektBuchung::SetEnde(TDateTime value)
{
    if (value != Ende)
        SetModified(true);
    Ende = value;
}

void TzeProjektBuchung::SetExportedAt(TDateTime value)
{
    // A zero ExportedAt reads as "never" in column 5.
    if (value != ExportedAt)
        SetModified(true);
    ExportedAt = value;
}

void TzeProjektBuchung::SetKostenstelle(const std::string& value)
{
    if (value != Kostenstelle)
        SetModified(true);
    Kostenstelle = value;
}

// --- project codes ---------------------------------------------------------------

namespace {

struct TRun {
    int Pos; // 1-based character position in the project number
    // Number of 'n' characters in the run: 3, 4 or 5.
    int Length;
};

// The running-number run of the format: "nnnnn", else "nnnn", else "nnn".
TRun runningNumberRun(const std::string& format)
{
    // Longest run first, so a "nnnnn" format gives length 5 and not its "nnn" prefix; a position
    // of 0 means the run was not found. For example, format "jjnnnnn" gives position 3 and length
    // 5.
    for (int length = 5; length >= 3; --length)
        if (const int pos = Utf8Pos(std::string(static_cast<size_t>(length), 'n'), format))
            return {pos, length};
    throw Exception("ungültiges Projektnummernformat (weder nnn, noch nnnn, noch nnnnn enthalten");
}

bool isProjectOrOrder(const std::string& code)
{
    return !code.empty() && (code[0] == 'A' || code[0] == 'P' || code[0] == 'a' || code[0] == 'p');
}

// The code without its kind letter, cut before the first "#".
std::string numberPart(const std::string& code)
{
    // Example: "P2412345#x" gives "2412345".
    std::string s = zeutil::DropFirstChar(code);
    const size_t hash = s.find('#');
    return hash == std::string::npos ? s : s.substr(0, hash);
}

// Splits text at the first sep: the part before it goes to head, the rest
// stays in text. False (nothing changed) when text holds no sep.
bool splitAt(std::string& text, char sep, std::string& head)
{
    const size_t at = text.find(sep);
    if (at == std::string::npos)
        return false;
    head = text.substr(0, at);
    text.erase(0, at + 1);
    return true;
}

} // namespace

bool TzeProjektBuchung::ParseProjectCode(const std::string& Format, std::string& ProjectNumber,
                                         std::string& OrderNumber, std::string& Extra1, std::string& Extra2,
                                         std::string& Extra3, std::string& WageType,
                                         std::string& RunningNumber) const
{
    // A blank code returns false and leaves every output unchanged.
    if (Trim(ProjectCode).empty())
        return false;
    std::string s = zeutil::DropFirstChar(ProjectCode);

    std::string wage = "001";
    // The wage type follows '$' and is padded to three digits, so "P12345$7" gives wage "007" and
    // leaves "12345".
    if (const size_t dollar = s.find('$'); dollar != std::string::npos) {
        wage = zeutil::PadLeft(s.substr(dollar + 1), 3, '0');
        s.erase(dollar);
    }

    std::string project, extra1, extra2, extra3;
    // Up to three '#' split off the extra fields: "12345#a#b#c" gives project "12345", extras "a",
    // "b" and "c"; with "12345#a" only extra1 is set, and any further '#' stays inside extra3.
    if (!splitAt(s, '#', project)) {
        project = s;
    } else if (!splitAt(s, '#', extra1)) {
        extra1 = s;
    } else if (!splitAt(s, '#', extra2)) {
        extra2 = s;
    } else {
        extra3 = s;
    }

    std::string order;
    // Only an upper-case 'A' makes the number an order number; a lower-case 'a' stays a project
    // number.
    if (ProjectCode[0] == 'A') {
        order = project;
        project.clear();
    }

    // runningNumberRun can throw, so the outputs are assigned only after it; for an order code the
    // running number is cut from the cleared, empty project.
    const TRun run = runningNumberRun(Format);
    RunningNumber = Utf8Copy(project, run.Pos, run.Length);
    ProjectNumber = project;
    OrderNumber = order;
    Extra1 = extra1;
    Extra2 = extra2;
    Extra3 = extra3;
    WageType = wage;
    return true;
}

std::string TzeProjektBuchung::GetRunningNumberText(const std::string& Format) const
{
    // Works on any 'A' or 'P' code in either case, and cuts only at '#'.
    if (!isProjectOrOrder(ProjectCode))
        return {};
    const TRun run = runningNumberRun(Format);
    const std::string running = Utf8Copy(numberPart(ProjectCode), run.Pos, run.Length);
    // A found running number is padded to five digits, so "123" becomes "00123".
    return running.empty() ? running : zeutil::PadLeft(running, 5, '0');
}

uint8_t TzeProjektBuchung::GetProjectYearIndex(const std::string& Format) const
{
    // The value 32 is returned for a code with no usable year.
    if (!isProjectOrOrder(ProjectCode))
        return 32;
    const int pos = Utf8Pos("jj", Format);
    if (pos == 0)
        throw Exception("ungültigs Projektnummernformat (kein jj enthalten)");
    const std::string year = Utf8Copy(numberPart(ProjectCode), pos, 2);
    if (Trim(year).empty())
        return 32;
    // Each character of the year must be a digit, or the code gets 32.
    for (char c : year)
        if (c < '0' || c > '9')
            return 32;
    // Example: "jj" at position 1 and the code "P24123" give "24", so the result is 2024 minus
    // ProjectYearBase.
    return static_cast<uint8_t>(2000 + std::stoi(year) - ProjectYearBase);
}

// --- the booking list ------------------------------------------------------------

int CompareBookingKey(TDateTime RecordedStart, int32_t Personalnummer, const TzeProjektBuchung& Item)
{
    // Differences in 64 bits: stamps from 2044 on are negative as 32-bit numbers,
    // and a 32-bit difference would wrap and break the order.
    const int64_t stamps =
        int64_t{DateTimeToFileDate(RecordedStart)} - int64_t{DateTimeToFileDate(Item.RecordedStart)};
    // Employee numbers only break ties between equal stamps.
    if (stamps != 0)
        return stamps < 0 ? -1 : 1;
    const int64_t numbers = int64_t{Personalnummer} - int64_t{Item.Personalnummer};
    return numbers < 0 ? -1 : (numbers > 0 ? 1 : 0);
}

int AddBooking(TzeProjektBuchungslist* List, int32_t Personalnummer, const std::string& ScannerId,
               const std::string& ProjectCode, TDateTime RecordedStart, TDateTime Start, TDateTime Ende,
               const std::string& Text, const std::string& Kostenstelle)
{
    // SearchIndex leaves in index either the found key's position or the place where the key
    // belongs, and Insert puts the new booking there.
    int index = 0;
    // An empty entry (only after a damaged file) counts as lying before every key.
    const bool found = List->SearchIndex(
        [&](TObject* item, int) {
            const auto* listed = dynamic_cast<const TzeProjektBuchung*>(item);
            return listed ? CompareBookingKey(RecordedStart, Personalnummer, *listed) : 1;
        },
        index);
    if (found) {
        TzeProjektBuchung* listed = List->Booking(index);
        // A booking found by its key only gains an end it lacked; its other fields stay as they
        // are, and no second booking with that key is added.
        if (listed->Ende == 0 && Ende != 0)
            listed->SetEnde(Ende);
        return index;
    }
    List->Insert(index, new TzeProjektBuchung(Personalnummer, ScannerId, ProjectCode, RecordedStart, Start, Ende,
                                              Text, Kostenstelle));
    return index;
}
