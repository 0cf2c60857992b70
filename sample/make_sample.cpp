// Makes the ready program folder's payroll package and settings file:
//   lumtrek_make_sample <program folder>
// writes Keldo/FIBU/KST.DBF, Keldo/ADRESSEN/PERSONAL.DBF and
// Keldo/DATEN/DOKUMENT.DBF through the program's own dBase engine (texts in
// ISO-8859-1, as the package stores them) and Lumtrek.ini pointing at Keldo.

#include "dbf/qzDbf.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Fields = std::vector<std::pair<std::string, uint8_t>>;
using Rows = std::vector<std::vector<std::string>>;

// Deletes any old file, defines the fields as character fields numbered from 1 in the order given,
// and creates the table with a record length equal to the sum of their widths (KST: 6 + 30 = 36).
// Each row is then appended with its texts converted from UTF-8 to ISO-8859-1. The result is false
// if the table cannot be opened or the engine reported any error on the way.
bool writeTable(const std::string& path, const Fields& fields, const Rows& rows)
{
    DeleteFile(path);
    TqzDBF dbf;
    bool ok = true;
    // An engine error does not stop the calls that follow. It only clears ok, so the rest of the
    // table is still written and the failure shows in the result.
    dbf.OnError = [&ok](TqzDBF*, const std::string& m) {
        std::fprintf(stderr, "dBase engine: %s\n", m.c_str());
        ok = false;
    };
    uint16_t length = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        dbf.MakeField(static_cast<uint8_t>(i + 1), fields[i].first, 'C', fields[i].second, 0, "", dbfUnique,
                      dbfAscending);
        length = static_cast<uint16_t>(length + fields[i].second);
    }
    dbf.CreateTable(path, length, static_cast<uint16_t>(fields.size()));
    dbf.SetFileName(path);
    if (!dbf.Open())
        return false;
    for (const auto& row : rows) {
        for (size_t i = 0; i < fields.size(); ++i)
            dbf.SetField(fields[i].first, Utf8ToLatin1(i < row.size() ? row[i] : std::string()));
        dbf.Append();
    }
    dbf.Close();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumtrek_make_sample <program folder>\n");
        return 2;
    }
    std::string folder = argv[1];
    // The trailing slash lets the folder be joined directly to the relative paths below.
    if (folder.back() != '/')
        folder += '/';
    const std::string keldo = folder + "Keldo/";
    for (const char* dir : {"FIBU", "ADRESSEN", "DATEN"})
        ForceDirectories(keldo + dir);

    bool ok = writeTable(keldo + "FIBU/KST.DBF", {{"NR", 6}, {"BEZ", 30}},
                         {{"1", "Verwaltung"}, {"10", "Werkstatt"}, {"20", "Montage"}, {"30", "Außendienst"}});
    // writeTable runs before `&& ok` is evaluated, so a failed table never keeps the later tables
    // from being written.
    ok = writeTable(keldo + "ADRESSEN/PERSONAL.DBF", {{"NR", 6}, {"NAME", 30}},
                    {{"17", "Müller, Hans"}, {"23", "Schröder, Anna"}, {"31", "Weiß, Jörg"}, {"42", ""}}) && ok;
    ok = writeTable(keldo + "DATEN/DOKUMENT.DBF", {{"NAME", 12}, {"POSTAUSDAT", 8}, {"KUNDESUCH", 30}, {"BETREFF", 40}},
                    {{"PY04711", "", "Bäckerei Korn", "Dachsanierung Lagerhalle"},
                     {"PY04712", "", "Stadtwerke", "Heizungstausch Rathaus"},
                     {"UY00815", "", "Gärtnerei Blum", "Wartung Gewächshaus"},
                     {"PX04600", "20231130", "Altkunde", "abgeschlossenes Projekt"}}) &&
         ok;

    // Binary mode writes the \r\n line ends exactly as given, and trunc replaces any old settings
    // file.
    std::ofstream ini(folder + "Lumtrek.ini", std::ios::binary | std::ios::trunc);
    ini << "[config]\r\n"
        // Relative to the current folder: the program runs in its folder, so a copy of the
        // folder works on its own package.
        << "KeldoDataPath=Keldo\\\r\n"
        << "ProjectNumberFormat=nnnn/jj\r\n"
        << "AutoReadManual=1\r\n"
        << "AutoReadInterval=10\r\n"
        << "OldItems=30\r\n";
    ok = ok && static_cast<bool>(ini.flush());
    if (!ok)
        std::fprintf(stderr, "lumtrek_make_sample: the sample folder %s is incomplete\n", folder.c_str());
    // The exit code is 0 when everything was written, 1 when the folder is incomplete, and 2 for
    // wrong usage.
    return ok ? 0 : 1;
}
