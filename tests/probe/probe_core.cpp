// The probe's subcommands over the data files and the terminal files.

#include "tests/probe/Json.h"
#include "tests/probe/Probe.h"

#include "core/zetypes.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Streams.h"
#include "platform/Text.h"

#include <cstdio>
#include <memory>

namespace {

// Every *Json helper turns a null pointer into JSON null. listJson relies on this for items of
// another type.
std::string scanJson(const TzeScan* s)
{
    if (!s)
        return json::Null();
    return json::Object()
        .Add("ScannerId", json::Str(s->ScannerId))
        .Add("CodeType", json::Str(s->CodeType))
        .Add("Time", json::Num(s->Time))
        .Add("Data", json::Str(s->Data))
        .Add("Text", json::Str(s->Text))
        .Text();
}

std::string bookingJson(const TzeProjektBuchung* b)
{
    if (!b)
        return json::Null();
    return json::Object()
        .Add("Personalnummer", json::Int(b->Personalnummer))
        .Add("ProjectCode", json::Str(b->ProjectCode))
        .Add("RecordedStart", json::Num(b->RecordedStart))
        .Add("Start", json::Num(b->Start))
        .Add("Ende", json::Num(b->Ende))
        .Add("ExportedAt", json::Num(b->ExportedAt))
        .Add("Confirmed", json::Bool(b->Confirmed))
        .Add("Text", json::Str(b->Text))
        .Add("Kostenstelle", json::Str(b->Kostenstelle))
        .Add("ScannerId", json::Str(b->ScannerId))
        .Text();
}

std::string manualScanJson(const TzeManualScan* m)
{
    if (!m)
        return json::Null();
    return json::Object()
        .Add("Personalnummer", json::Int(m->Personalnummer))
        .Add("ProjectCode", json::Str(m->ProjectCode))
        .Add("Kostenstelle", json::Str(m->Kostenstelle))
        .Add("Time", json::Num(m->Time))
        .Add("CodeType", json::Str(m->CodeType))
        .Add("Text", json::Str(m->Text))
        .Text();
}

// Casts each item of the list to T. Items that are not a T come out as null instead of being
// skipped, so the array always has exactly Count() elements and keeps the list's order.
template <class T>
std::string listJson(const TQelPersistent& list, std::string (*item)(const T*))
{
    std::vector<std::string> items;
    items.reserve(static_cast<size_t>(list.Count()));
    for (TObject* obj : list.List())
        items.push_back(item(dynamic_cast<const T*>(obj)));
    return json::Array(items);
}

} // namespace

// Prints to stderr and returns 2, which the subcommands pass on directly as their result for wrong
// arguments.
int ProbeUsage(const std::string& name, const std::string& args)
{
    std::fprintf(stderr, "usage: lumtrek-probe [--now T] %s %s\n", name.c_str(), args.c_str());
    return 2;
}

// Throws instead of returning a status, so a missing input stops the subcommand before any loading
// or writing.
void ProbeRequireFile(const std::string& file)
{
    if (!FileExists(file))
        throw Exception("file not found: " + file);
}

// The first flush sends out any output still buffered before this line. The second pushes the JSON
// line out at once.
void ProbePrintJson(const std::string& json)
{
    std::fflush(stdout);
    std::fputs((json + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int ProbeScanlistDump(const ProbeArgs& args)
{
    if (args.size() != 1)
        return ProbeUsage("scanlist-dump", "FILE");
    ProbeRequireFile(args[0]);
    // A damaged file is still dumped with whatever was loaded. The "damaged" key is added only in
    // that case and is absent otherwise.
    const bool damaged = LoadScanList(args[0]) == TLoadStatus::Damaged;
    json::Object out;
    out.Add("scans", listJson<TzeScan>(*ScanList, scanJson));
    out.Add("bookings", listJson<TzeProjektBuchung>(*BookingList, bookingJson));
    if (damaged)
        out.Add("damaged", json::Bool(true));
    ProbePrintJson(out.Text());
    return 0;
}

// A plain load-and-save round trip with no changes in between.
int ProbeScanlistResave(const ProbeArgs& args)
{
    if (args.size() != 2)
        return ProbeUsage("scanlist-resave", "IN OUT");
    ProbeRequireFile(args[0]);
    LoadScanList(args[0]);
    SaveScanList(args[1]);
    return 0;
}

int ProbePersscannerDump(const ProbeArgs& args)
{
    if (args.size() != 1)
        return ProbeUsage("persscanner-dump", "FILE");
    ProbeRequireFile(args[0]);
    LoadPersonalScanners(args[0]);
    std::vector<std::string> items;
    // As in listJson, an item that is not a personal scanner is printed as null, so positions
    // match the list.
    for (TObject* obj : PersonalScannerList->List()) {
        const auto* s = dynamic_cast<const TzePersonalScanner*>(obj);
        items.push_back(s ? json::Object()
                                .Add("ScannerId", json::Str(s->ScannerId))
                                .Add("Personalnummer", json::Int(s->Personalnummer))
                                .Text()
                          : json::Null());
    }
    ProbePrintJson(json::Object().Add("scanners", json::Array(items)).Text());
    return 0;
}

int ProbeTerminalDump(const ProbeArgs& args)
{
    if (args.size() != 1)
        return ProbeUsage("terminal-dump", "FILE.mbn|FILE.scn");
    // The extension is lower-cased, so FILE.MBN is accepted. It is checked before existence, so a
    // wrong extension gives the usage status even for a missing file.
    const std::string ext = LowerCase(ExtractFileExt(args[0]));
    if (ext != ".mbn" && ext != ".scn")
        return ProbeUsage("terminal-dump", "FILE.mbn|FILE.scn");
    ProbeRequireFile(args[0]);
    auto stream = std::make_unique<TMemoryStream>();
    stream->LoadFromFile(args[0]);
    // After release, the unique_ptr no longer refers to the stream, so it is not freed by this
    // function.
    TQelWriteReader reader(stream.release(), true);
    if (ext == ".scn") {
        // One object; a file too short for its identifier raises.
        std::unique_ptr<TQelPersistent> obj(reader.ReadObject());
        ProbePrintJson(json::Object()
                           .Add("manualscan", manualScanJson(dynamic_cast<const TzeManualScan*>(obj.get())))
                           .Text());
        return 0;
    }
    // A count, then that many objects; a file that ends before them raises.
    TQelPersistent read;
    // A count of zero or less runs the loop zero times and prints an empty bookings list.
    const int32_t count = reader.ReadInteger();
    for (int32_t i = 0; i < count; ++i)
        read.Add(reader.ReadObject());
    ProbePrintJson(json::Object().Add("bookings", listJson<TzeProjektBuchung>(read, bookingJson)).Text());
    return 0;
}
