// The probe's subcommands over the booking builder and the export.
#include "tests/probe/Probe.h"

#include "core/CoreSettings.h"
#include "core/zebuilder.h"
#include "core/zeexport.h"
#include "core/zetypes.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// The settings file: a JSON object; what it leaves out keeps its initial value.
class SettingsReader {
public:
    // Keeps the path both for opening the file and for prefixing every error message that fail
    // raises.
    explicit SettingsReader(const std::string& file) : FFile(file) {}

    // Reads the whole file, requires it to parse as one JSON object, then writes the values it
    // names straight into the program's global settings. Any error throws through fail, so the
    // settings that come after the failing key are left as they were.
    void Apply()
    {
        QFile f(QString::fromStdString(FFile));
        if (!f.open(QIODevice::ReadOnly))
            fail("cannot be read");
        // fromJson fills this in; only NoError lets the document be used.
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
        if (error.error != QJsonParseError::NoError)
            fail(error.errorString().toStdString());
        if (!doc.isObject())
            fail("is not a JSON object");
        const QJsonObject root = doc.object();

        // Unlike the sections below, these two do not keep their current value when left out: a
        // missing "format" always sets "nnnn/jj", and a missing "dontExportToday" always sets
        // false.
        DefaultCoreSettings().Format = text(root, "format", "nnnn/jj");
        DefaultCoreSettings().DontExport = boolean(root, "dontExportToday", false);
        SetCoreSettings(nullptr);

        // Each call starts a fresh, empty list. Without a "costCentres" key, array() returns an
        // empty list, so the loop does not run and the list stays empty.
        CostCentreList = new TKstList;
        for (const QJsonValue entry : array(root, "costCentres")) {
            const QJsonArray pair = entry.toArray();
            // For a non-array entry, toArray gives an empty array, so pair is safe to build before
            // the check. The isArray test still rejects such entries. An entry is accepted only as
            // exactly two strings, for example ["4711", "Workshop"].
            if (!entry.isArray() || pair.size() != 2 || !pair[0].isString() || !pair[1].isString())
                fail("costCentres: every entry must be [number, name]");
            CostCentreList->Add(new TKst(pair[0].toString().toStdString(), pair[1].toString().toStdString()));
        }

        // Without this key, BreakTable keeps whatever it held before. The table is indexed from 1
        // (weekday 1..7, break 1..3) while JSON is indexed from 0. So the first inner list of the
        // first weekday fills BreakTable[1][1].
        if (root.contains("breakTable")) {
            const QJsonArray days = array(root, "breakTable");
            if (days.size() != 7)
                fail("breakTable: 7 weekdays expected");
            for (int w = 1; w <= 7; ++w) {
                // A weekday given as something other than a list turns into an empty array here.
                // It is then reported as having the wrong number of breaks, not as the wrong type.
                const QJsonArray breaks = days[w - 1].toArray();
                if (breaks.size() != 3)
                    fail("breakTable: 3 breaks per weekday expected");
                for (int n = 1; n <= 3; ++n) {
                    const QJsonArray entry = breaks[n - 1].toArray();
                    if (entry.size() != 3 || !entry[0].isBool() || !entry[1].isDouble() || !entry[2].isDouble())
                        fail("breakTable: every break must be [enabled, start, end]");
                    // The fields are filled in list order: enabled flag, start, end.
                    BreakTable[w][n] = {entry[0].toBool(), entry[1].toDouble(), entry[2].toDouble()};
                }
            }
        }

        // When present, coreTime must be an object; object() rejects null or any other type.
        // Inside it, every field left out keeps its current value.
        if (root.contains("coreTime")) {
            const QJsonObject core = object(root, "coreTime");
            CoreTime.Enabled = boolean(core, "Enabled", CoreTime.Enabled);
            // weekdays leaves the whole array untouched when the key is missing. A present key
            // must supply all seven values.
            weekdays(core, "Beginn", CoreTime.Beginn);
            weekdays(core, "Ende", CoreTime.Ende);
            CoreTime.Karenz = integer(core, "Karenz", CoreTime.Karenz);
            CoreTime.Runden = boolean(core, "Runden", CoreTime.Runden);
        }

        if (root.contains("roundFirstAndLast")) {
            const QJsonObject round = object(root, "roundFirstAndLast");
            auto& r = RoundFirstAndLast;
            r.Enabled = boolean(round, "Enabled", r.Enabled);
            r.RoundToStart = integer(round, "RoundToStart", r.RoundToStart);
            r.KarenzzeitStart = integer(round, "KarenzzeitStart", r.KarenzzeitStart);
            r.RoundToStop = integer(round, "RoundToStop", r.RoundToStop);
            r.KarenzzeitStop = integer(round, "KarenzzeitStop", r.KarenzzeitStop);
        }
    }

private:
    // Being noreturn lets the typed getters end with fail on their error path without returning a
    // value.
    [[noreturn]] void fail(const std::string& why) const
    {
        throw Exception("settings file " + FFile + ": " + why);
    }

    // QJsonObject::value gives an Undefined value for a missing key, which is what the getters
    // test for.
    QJsonValue value(const QJsonObject& obj, const char* key) const { return obj.value(QLatin1String(key)); }

    std::string text(const QJsonObject& obj, const char* key, const std::string& initial) const
    {
        const QJsonValue v = value(obj, key);
        // Only a missing key falls back to the initial value. An explicit null is not undefined,
        // so it fails the type check below.
        if (v.isUndefined())
            return initial;
        if (!v.isString())
            fail(std::string(key) + ": a text expected");
        return v.toString().toStdString();
    }

    bool boolean(const QJsonObject& obj, const char* key, bool initial) const
    {
        const QJsonValue v = value(obj, key);
        if (v.isUndefined())
            return initial;
        if (!v.isBool())
            fail(std::string(key) + ": true or false expected");
        return v.toBool();
    }

    int32_t integer(const QJsonObject& obj, const char* key, int32_t initial) const
    {
        const QJsonValue v = value(obj, key);
        if (v.isUndefined())
            return initial;
        const double d = v.toDouble();
        // Range first: converting a double outside int32 is undefined.
        if (!v.isDouble() || !(d >= INT32_MIN && d <= INT32_MAX) || d != std::trunc(d))
            fail(std::string(key) + ": a whole number expected");
        return static_cast<int32_t>(d);
    }

    // A missing key gives an empty list. Loops over it then run zero times instead of failing.
    QJsonArray array(const QJsonObject& obj, const char* key) const
    {
        const QJsonValue v = value(obj, key);
        if (v.isUndefined())
            return {};
        if (!v.isArray())
            fail(std::string(key) + ": a list expected");
        return v.toArray();
    }

    // Has no fallback for a missing key: callers test contains() first. A missing key would
    // otherwise be reported as "an object expected".
    QJsonObject object(const QJsonObject& obj, const char* key) const
    {
        const QJsonValue v = value(obj, key);
        if (!v.isObject())
            fail(std::string(key) + ": an object expected");
        return v.toObject();
    }

    void weekdays(const QJsonObject& obj, const char* key, TRangeArray<TDateTime, 1, 7>& days) const
    {
        if (!obj.contains(QLatin1String(key)))
            return;
        const QJsonArray values = array(obj, key);
        if (values.size() != 7)
            fail(std::string(key) + ": 7 weekdays expected");
        for (int w = 1; w <= 7; ++w) {
            // Each weekday value must be a JSON number and is stored as a TDateTime double. Index
            // w runs 1..7 against JSON positions 0..6.
            if (!values[w - 1].isDouble())
                fail(std::string(key) + ": date-time numbers expected");
            days[w] = values[w - 1].toDouble();
        }
    }

    std::string FFile;
};

} // namespace

// Loads SCANLIST, builds bookings from it and saves the result to OUT. "-" in place of PERSSCANNER
// means an empty personal-scanner list instead of a file. A wrong argument count returns
// ProbeUsage's status 2 without touching any file.
int ProbeBuild(const ProbeArgs& args)
{
    if (args.size() != 3)
        return ProbeUsage("build", "SCANLIST PERSSCANNER|- OUT");
    // Both inputs are checked before anything is loaded. A missing scanner file therefore fails
    // before the scan list is read.
    ProbeRequireFile(args[0]);
    if (args[1] != "-")
        ProbeRequireFile(args[1]);
    LoadScanList(args[0]);
    if (args[1] == "-")
        PersonalScannerList = new TzePersonalScannerList;
    else
        LoadPersonalScanners(args[1]);
    BuildBookings(BookingList);
    SaveScanList(args[2]);
    return 0;
}

// Loads SCANLIST, applies SETTINGS, writes the CSV export and only then saves the scan list. The
// PNR format comes from CoreSettings() after Apply, so it reflects the settings file.
int ProbeExport(const ProbeArgs& args)
{
    if (args.size() != 4)
        return ProbeUsage("export", "SCANLIST SETTINGS OUT_CSV OUT_SCANLIST");
    ProbeRequireFile(args[0]);
    ProbeRequireFile(args[1]);
    LoadScanList(args[0]);
    // A settings error throws from here, before the export file is archived or written.
    SettingsReader(args[1]).Apply();
    try {
        // As the program's export: an earlier file goes to the archive first.
        ArchiveExportFile(args[2]);
        ExportBookings(BookingList, args[2], CoreSettings().PnrFormat());
    } catch (const Exception&) {
        // A failed export leaves no export file, not even one of an earlier
        // run (whose content the archive holds once its copy was made).
        DeleteFile(args[2]);
        // Rethrown so the probe reports the failure. SaveScanList below is then skipped, so no
        // OUT_SCANLIST is written by this run.
        throw;
    }
    // Reached only after a successful export.
    SaveScanList(args[3]);
    return 0;
}
