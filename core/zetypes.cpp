/*
 * Implements the streamable data classes: scans, manual scans, personal-scanner assignments and
 * cost-centre lists. Each class reads and writes its own fields after the base class's item list,
 * and checks the class version recorded in the stream to convert older Latin-1 texts to UTF-8.
 * Scan lists are kept in CompareScanKey order: AddScan inserts at the position SearchIndex
 * reports, and SortScansByKey restores that order. Staff names come from the global StaffList,
 * where each entry's object slot holds the personnel number.
 */
#include "core/zetypes.h"

#include "core/zeutil.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Memory.h"
#include "platform/StringList.h"
#include "platform/Text.h"

#include <algorithm>
#include <vector>

// --- TzeAbstractBase ---------------------------------------------------------

QEL_IMPLEMENT_CLASS(TzeAbstractBase, TQelPersistent)

namespace {

// Data objects nest two deep (a list and its items). A stream that nests far
// deeper is damaged, and reading it on would run out of stack. The depth is
// the reader's, so that the threads of a parallel read count as it does.
constexpr int maxItemDepth = 100;

} // namespace

void TzeAbstractBase::ReadFields(TQelWriteReader& reader)
{
    TQelPersistent::ReadFields(reader);
    // The item count follows the base fields. Zero ends the read at once, and a positive count is
    // refused with EReadError once the reader's nesting depth reaches maxItemDepth.
    const int32_t n = reader.ReadInteger();
    if (n == 0)
        return; // most objects hold no items
    if (n < 0) {
        reader.ReadItems(*this, n);
        return;
    }
    if (reader.ItemDepth >= maxItemDepth)
        throw EReadError();
    reader.ReadItems(*this, n);
}

// Only non-null items are counted and written, so the count matches the objects that follow, and
// empty entries are not written out at all.
void TzeAbstractBase::Store(TQelWriteReader& writer)
{
    TQelPersistent::Store(writer);
    int32_t n = 0;
    for (TObject* item : List())
        if (item)
            ++n;
    writer.WriteInteger(n);
    // The items are blocks of their own: each is asked for a few ahead, as
    // far as the data classes' fields reach.
    const std::vector<TObject*>& items = List();
    // While writing item i, the first 192 bytes of item i + 8 are requested. For example, while
    // item 0 is written, item 8 is fetched; the bounds check stops the look-ahead eight items
    // before the end.
    constexpr size_t ahead = 8;
    constexpr size_t itemBytes = 192;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i + ahead < items.size() && items[i + ahead])
            PrefetchBlock(items[i + ahead], itemBytes);
        if (items[i])
            writer.WriteObject(static_cast<TQelPersistent*>(items[i]));
    }
}

TVSTEditor* TzeAbstractBase::CreateEditor(QWidget*, int, std::shared_ptr<IVTEditLink>&)
{
    // Abstract in this class; TzeBase overrides this to return nullptr, and GetText to return an
    // empty text.
    throw Exception("Abstract Error");
}

std::string TzeAbstractBase::GetText(int) const
{
    throw Exception("Abstract Error");
}

void TzeAbstractBase::DeleteAndFree(int index)
{
    // An index outside the list does nothing. The item is taken out of the list before it is
    // deleted, so the list never holds a freed pointer.
    if (index < 0 || index >= Count())
        return;
    TObject* item = Items(index);
    Delete(index);
    delete item;
}

void TzeAbstractBase::RemoveAndFree(TObject* item)
{
    // An item not in the list gives no valid index, and DeleteAndFree then does nothing.
    DeleteAndFree(IndexOf(item));
}

void TzeAbstractBase::SetModified(bool value)
{
    // Only the flModified bit changes; the other bits of Flags are kept.
    if (value)
        Flags |= flModified;
    else
        Flags &= static_cast<uint8_t>(~flModified);
}

// --- TzeBase -------------------------------------------------------------------

QEL_IMPLEMENT_CLASS(TzeBase, TzeAbstractBase)

TVSTEditor* TzeBase::CreateEditor(QWidget*, int, std::shared_ptr<IVTEditLink>&)
{
    return nullptr;
}

std::string TzeBase::GetText(int) const
{
    return {};
}

// --- TzeScan ---------------------------------------------------------------------

QEL_IMPLEMENT_CLASS(TzeScan, TzeBase)
QEL_IMPLEMENT_CLASS(TzeScanList, TzeBase)

TzeScan::TzeScan(TSharedText ScannerId, TSharedText Data, TSharedText CodeType, TDateTime Time, TSharedText Text)
    : ScannerId(ScannerId), CodeType(CodeType), Time(Time), Data(Data), Text(Text)
{
}

void TzeScan::ReadFields(TQelWriteReader& reader)
{
    TzeBase::ReadFields(reader);
    // The field order must mirror Store. Version 0 has no Text, and below version 2 only
    // ScannerId, CodeType and Data are converted from Latin-1.
    const uint8_t version = GetVersion(StaticClass());
    reader.ReadText(ScannerId);
    reader.ReadText(CodeType);
    Time = reader.ReadDouble();
    reader.ReadText(Data);
    if (version >= 1)
        reader.ReadText(Text);
    if (version < 2) {
        // Older files held ISO-8859-1; the booking text of version 1 was UTF-8 already.
        ScannerId = Latin1ToUtf8(ScannerId);
        CodeType = Latin1ToUtf8(CodeType);
        Data = Latin1ToUtf8(Data);
    }
}

void TzeScan::Store(TQelWriteReader& writer)
{
    // The class version is set before the base writes, so the stream records the layout that the
    // fields below follow.
    SetVersion(StaticClass(), CurrentVersion);
    TzeBase::Store(writer);
    writer.WriteString(ScannerId);
    writer.WriteString(CodeType);
    writer.WriteDouble(Time);
    writer.WriteString(Data);
    writer.WriteString(Text);
}

std::string TzeScan::GetText(int Column) const
{
    switch (Column) {
    case -1:
    // Column -1 gives the same text as column 0.
    case 0: return ScannerId;
    case 1: return CodeType;
    case 2: return FormatDateTime("dd.mm.yy hh:nn:ss", Time);
    case 3: return Data;
    case 4: return Text;
    default: return {};
    }
}

namespace {

int sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

bool isBadge(const std::string& data)
{
    return !data.empty() && data[0] == 'M';
}

bool isProject(const std::string& data)
{
    return !data.empty() && (data[0] == 'A' || data[0] == 'P' || data[0] == 'a' || data[0] == 'p');
}

} // namespace

// Sorts by time, then by scanner id ignoring case, then badges (Data starting with 'M') before
// projects (A or P in either case) before all others, then by Data. For example, at the same time
// and scanner, "M7" comes before "p12", which comes before "X3".
int CompareScanKey(const TzeScan& K, const TzeScan& I)
{
    if (K.Time < I.Time)
        return -1;
    if (K.Time > I.Time)
        return 1;
    // The comparison result is clamped to -1, 0 or 1 so that callers see only those values.
    if (const int c = AnsiCompareText(K.ScannerId, I.ScannerId))
        return sign(c);
    const bool kBadge = isBadge(K.Data), iBadge = isBadge(I.Data);
    if (kBadge != iBadge)
        return kBadge ? -1 : 1;
    const bool kProject = isProject(K.Data), iProject = isProject(I.Data);
    if (kProject != iProject)
        return kProject ? -1 : 1;
    return sign(AnsiCompareText(K.Data, I.Data));
}

int AddScan(TzeScanList* List, const std::string& ScannerId, const std::string& Data, const std::string& CodeType,
            TDateTime Time, const std::string& Text, TScanSource Source)
{
    // Texts from a scanner are taken as Latin-1 and converted; texts from any other source are
    // stored as given.
    auto scan = Source == TScanSource::Scanner
                    ? std::make_unique<TzeScan>(Latin1ToUtf8(ScannerId), Latin1ToUtf8(Data), Latin1ToUtf8(CodeType),
                                                Time, Latin1ToUtf8(Text))
                    : std::make_unique<TzeScan>(ScannerId, Data, CodeType, Time, Text);
    int index = 0;
    // An empty entry (only after a damaged file) counts as lying before every key.
    const bool found = List->SearchIndex(
        [&scan](TObject* item, int) {
            const auto* listed = dynamic_cast<const TzeScan*>(item);
            return listed ? CompareScanKey(*scan, *listed) : 1;
        },
        index);
    // When the key is already listed, the new scan is not inserted and is freed on return. The
    // index SearchIndex gave is returned in both cases.
    if (!found)
        List->Insert(index, scan.release());
    return index;
}

void SortScansByKey(TzeScanList* List)
{
    if (!List)
        return;
    std::vector<TObject*> items = List->List();
    // The stable sort keeps equal keys in their old order. Empty entries go first, and two empty
    // entries count as equal.
    std::stable_sort(items.begin(), items.end(), [](TObject* a, TObject* b) {
        if (!a || !b)
            return !a && b;
        return CompareScanKey(*static_cast<const TzeScan*>(a), *static_cast<const TzeScan*>(b)) < 0;
    });
    List->Assign(std::move(items));
}

// --- TzeManualScan ---------------------------------------------------------------------

QEL_IMPLEMENT_CLASS(TzeManualScan, TzeBase)

namespace {

std::string keepOrConvert(const std::string& text)
{
    // Converts only when GuessEncoding judges the text to be Latin-1, so text that is already
    // UTF-8 is not converted a second time.
    return GuessEncoding(text) == EncodingLatin1 ? Latin1ToUtf8(text) : text;
}

} // namespace

TzeManualScan::TzeManualScan(int32_t Personalnummer, const std::string& ProjectCode, const std::string& Kostenstelle,
                             TDateTime Time, const std::string& Text)
    : Personalnummer(Personalnummer), ProjectCode(keepOrConvert(ProjectCode)),
      Kostenstelle(keepOrConvert(Kostenstelle)), Time(Time), CodeType("Code 128"), Text(keepOrConvert(Text))
{
}

void TzeManualScan::ReadFields(TQelWriteReader& reader)
{
    TzeBase::ReadFields(reader);
    const uint8_t version = GetVersion(StaticClass());
    Personalnummer = reader.ReadInteger();
    reader.ReadString(ProjectCode);
    reader.ReadString(Kostenstelle);
    Time = reader.ReadDouble();
    reader.ReadString(CodeType);
    // Version 0 has no Text and gets "manuelle Buchung" instead. Below version 2, all four texts,
    // including that default, go through the Latin-1 conversion.
    if (version >= 1)
        reader.ReadString(Text);
    else
        Text = "manuelle Buchung";
    if (version < 2) {
        ProjectCode = Latin1ToUtf8(ProjectCode);
        Kostenstelle = Latin1ToUtf8(Kostenstelle);
        CodeType = Latin1ToUtf8(CodeType);
        Text = Latin1ToUtf8(Text);
    }
}

void TzeManualScan::Store(TQelWriteReader& writer)
{
    SetVersion(StaticClass(), CurrentVersion);
    TzeBase::Store(writer);
    writer.WriteInteger(Personalnummer);
    writer.WriteString(ProjectCode);
    writer.WriteString(Kostenstelle);
    writer.WriteDouble(Time);
    writer.WriteString(CodeType);
    writer.WriteString(Text);
}

std::string TzeManualScan::GetText(int Column) const
{
    switch (Column) {
    case -1:
    // Column 0 shows the staff name, "undefiniert" for a negative number, or the number itself
    // when it is not in the staff list.
    case 0: return PersonalnummerToName(Personalnummer);
    case 1: return ProjectCode;
    case 2: return Kostenstelle;
    case 3: return FormatDateTime("ddd, dd.mm.yyyy hh:nn", Time);
    case 4: return Text;
    default: return {};
    }
}

// --- staff -------------------------------------------------------------------------------

namespace {

// Index of the first staff-list entry with that number, -1 when none (or no list).
int staffIndex(int32_t personalnummer)
{
    if (!StaffList)
        return -1;
    // A linear search for the first match. The personnel number is stored in the entry's object
    // slot and cast back here for the comparison.
    for (int i = 0; i < StaffList->Count(); ++i)
        if (static_cast<int32_t>(StaffList->Objects(i)) == personalnummer)
            return i;
    return -1;
}

std::string staffNameOrNumber(int32_t personalnummer)
{
    const int i = staffIndex(personalnummer);
    return i >= 0 ? StaffList->Strings(i) : std::to_string(personalnummer);
}

} // namespace

std::string PersonalnummerToName(int32_t Personalnummer)
{
    // Only negative numbers give "undefiniert". A number not in the staff list falls back to its
    // digits.
    if (Personalnummer < 0)
        return "undefiniert";
    return staffNameOrNumber(Personalnummer);
}

// --- TzePersonalScanner ----------------------------------------------------------------------

QEL_IMPLEMENT_CLASS(TzePersonalScanner, TzeBase)
QEL_IMPLEMENT_CLASS(TzePersonalScannerList, TzeBase)

void TzePersonalScanner::ReadFields(TQelWriteReader& reader)
{
    TzeBase::ReadFields(reader);
    Personalnummer = reader.ReadInteger();
    reader.ReadString(ScannerId);
}

void TzePersonalScanner::Store(TQelWriteReader& writer)
{
    TzeBase::Store(writer);
    writer.WriteInteger(Personalnummer);
    writer.WriteString(ScannerId);
}

std::string TzePersonalScanner::GetText(int Column) const
{
    switch (Column) {
    case -1:
    case 0: return ScannerId;
    // Goes to staffNameOrNumber directly, so a negative number is shown as its digits rather than
    // as "undefiniert".
    case 1: return staffNameOrNumber(Personalnummer);
    default: return {};
    }
}

void TzePersonalScanner::SetPersonalnummer(int32_t value)
{
    // The modified flag is set only when the value actually changes; assigning the same value
    // leaves it as it was.
    if (value != Personalnummer)
        SetModified(true);
    Personalnummer = value;
}

void TzePersonalScanner::SetScannerId(const std::string& value)
{
    if (value != ScannerId)
        SetModified(true);
    ScannerId = value;
}

// --- TKst, TKstList ------------------------------------------------------------------------------

QEL_IMPLEMENT_CLASS(TKst, TQelPersistent)
QEL_IMPLEMENT_CLASS(TKstList, TQelPersistent)

std::string TKst::PaddedNumber() const
{
    return zeutil::PadLeft(Number, 4, '0');
}

std::string TKst::ShortNumber() const
{
    // ShortNumber is PaddedNumber without its first character.
    return zeutil::DropFirstChar(PaddedNumber());
}

TKst* TKstList::GetItem(int index) const
{
    return ItemAs<TKst>(index);
}

TKst* TKstList::FindByName(const std::string& Text) const
{
    // Finds the first entry whose name matches ignoring case. Empty entries are skipped, and
    // nullptr means no match.
    for (TObject* item : List())
        if (auto* kst = static_cast<TKst*>(item); kst && AnsiSameText(kst->Name, Text))
            return kst;
    return nullptr;
}

TKst* TKstList::FindByNumber(const std::string& Text) const
{
    // Only the text searched for is trimmed; the stored Number must equal it exactly, including
    // case.
    const std::string number = Trim(Text);
    for (TObject* item : List())
        if (auto* kst = static_cast<TKst*>(item); kst && kst->Number == number)
            return kst;
    return nullptr;
}

std::string TKstList::NamesAsText() const
{
    std::string text;
    const int count = Count();
    // ForEach is not const, hence the const_cast; the lambda only reads the items. Names are
    // joined with CR LF and have no trailing break, so three names give two breaks.
    const_cast<TKstList*>(this)->ForEach([&text, count](TObject* item, int index) {
        text += static_cast<TKst*>(item)->Name;
        if (index < count - 1)
            text += "\r\n";
    });
    return text;
}
