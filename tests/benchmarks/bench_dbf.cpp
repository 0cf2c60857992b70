// The read loop of the document loader over a generated documents table of
// 1,000,000 records (about 140 bytes each), beside shapelib's dbfdump and a
// walk with Python's dbfread over the same file.
//
//   lumtrek_bench_dbf [--benchmark_filter=...]

#include "dbf/qzDbf.h"
#include "tests/benchmarks/BenchProcess.h"
#include "tests/common/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every benchmark reports this many items per iteration, and makeTable writes exactly this many
// records and puts the count in the header.
constexpr int kRecords = 1000000;

// One field descriptor; length is the width in bytes that each record gives the field, decimals
// the digits after the point.
struct FieldDef {
    const char* name;
    char type;
    uint8_t length;
    uint8_t decimals;
};

// The order and lengths must match the pieces makeTable appends to each record: one flag byte plus
// 20+8+30+60+8+1+12 gives 140 bytes.
const FieldDef kFields[] = {
    {"NAME", 'C', 20, 0},     {"POSTAUSDAT", 'D', 8, 0}, {"KUNDESUCH", 'C', 30, 0}, {"BETREFF", 'C', 60, 0},
    {"KUNDNR", 'N', 8, 0},    {"STATUS", 'C', 1, 0},     {"BETRAG", 'N', 12, 2},
};

// Cuts s to n bytes or pads it with spaces to exactly n, on the left when right is set, so
// padded("42", 8, true) gives six blanks then 42.
std::string padded(std::string s, size_t n, bool right = false)
{
    if (s.size() > n)
        s.resize(n);
    return right ? std::string(n - s.size(), ' ') + s : s + std::string(n - s.size(), ' ');
}

// Writes the table byte by byte, as the package keeps it.
std::string makeTable()
{
    const std::string path = testsupport::NewTempDir("bench") + "DOKUMENT.DBF";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    const size_t nFields = sizeof kFields / sizeof kFields[0];
    unsigned recLen = 1;
    for (const auto& d : kFields)
        recLen += d.length;
    // A 32-byte header, one 32-byte descriptor per field and one closing byte: 32 + 32*7 + 1 =
    // 257, stored little-endian as low byte 1 and high byte 1.
    const unsigned hdrLen = 32 + 32 * static_cast<unsigned>(nFields) + 1;
    uint8_t h[32] = {0x03, 124, 1, 2};
    const auto n = static_cast<uint32_t>(kRecords);
    h[4] = static_cast<uint8_t>(n);
    h[5] = static_cast<uint8_t>(n >> 8);
    h[6] = static_cast<uint8_t>(n >> 16);
    h[7] = static_cast<uint8_t>(n >> 24);
    h[8] = static_cast<uint8_t>(hdrLen);
    h[9] = static_cast<uint8_t>(hdrLen >> 8);
    h[10] = static_cast<uint8_t>(recLen);
    h[11] = static_cast<uint8_t>(recLen >> 8);
    std::fwrite(h, 1, 32, f);
    for (const auto& d : kFields) {
        uint8_t desc[32] = {};
        std::memcpy(desc, d.name, std::strlen(d.name));
        desc[11] = static_cast<uint8_t>(d.type);
        desc[16] = d.length;
        desc[17] = d.decimals;
        std::fwrite(desc, 1, 32, f);
    }
    std::fputc(0x0D, f);
    std::string rec;
    for (int i = 0; i < kRecords; ++i) {
        char date[16];
        // Eight digits: a year from 10 to 24 after the leading 20, a month from 1 to 12 and a day
        // from 1 to 28, so every value is a real calendar day.
        std::snprintf(date, sizeof date, "20%02d%02d%02d", 10 + i % 15, 1 + i % 12, 1 + i % 28);
        // Every 50th record, starting with record 0, gets '*' in the flag byte that the dBASE
        // format uses to mark deleted records; the rest get a blank.
        rec = (i % 50 == 0) ? "*" : " ";
        rec += padded("D" + std::to_string(1000000 + i), 20);
        rec += date;
        rec += padded("KUNDE " + std::to_string(i % 9973) + " M\xDCLLER", 30);
        // The literal is split because a hex escape runs on over hex digits: "\xFCber" would pull
        // b and e into the escape.
        rec += padded("Angebot Nr. " + std::to_string(i) + " \xFC" "ber Lieferung und Montage", 60);
        rec += padded(std::to_string(i % 100000), 8, true);
        rec += "A";
        // Always two decimals, 10 to 99, matching the field's decimals of 2; the widest value,
        // 99999.99, still fits in 12.
        rec += padded(std::to_string(i % 100000) + "." + std::to_string(10 + i % 90), 12, true);
        std::fwrite(rec.data(), 1, rec.size(), f);
    }
    std::fputc(0x1A, f);
    std::fclose(f);
    return path;
}

// Made on first use inside the process folder, which main removes at the end.
const std::string& table()
{
    // A function-local static: the file is written once per process, on the first call, and each
    // benchmark makes that call before its timed loop.
    static const std::string path = makeTable();
    return path;
}

void BM_EngineReadLoop(benchmark::State& state)
{
    const std::string& path = table();
    for (auto _ : state) {
        TqzDBF dbf;
        dbf.SetFileName(path);
        if (!dbf.Open()) {
            state.SkipWithError("cannot open the table");
            return;
        }
        size_t total = 0;
        dbf.First();
        // Every iteration reads all records from First until RecNo reaches RecordCount(); the
        // summed lengths go to DoNotOptimize so that the reads cannot be dropped.
        while (dbf.RecordCount() > dbf.RecNo) {
            total += dbf.GetFieldTrimmed("NAME").size();
            total += dbf.GetFieldTrimmed("POSTAUSDAT").size();
            total += dbf.GetFieldTrimmed("KUNDESUCH").size();
            total += dbf.GetFieldTrimmed("BETREFF").size();
            dbf.Next();
        }
        dbf.Close();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ShapelibDbfdump(benchmark::State& state)
{
    const std::string& path = table();
    for (auto _ : state)
        if (testsupport::RunProgramQuiet({"/usr/bin/dbfdump", path}) != 0) {
            state.SkipWithError("dbfdump failed or is not installed");
            return;
        }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_PythonDbfread(benchmark::State& state)
{
    const std::string& path = table();
    // With raw=True dbfread hands back the field bytes undecoded, so len counts bytes.
    const char* script = R"(
import sys, dbfread
n = 0
for r in dbfread.DBF(sys.argv[1], raw=True, encoding='latin-1'):
    n += len(r['NAME']) + len(r['POSTAUSDAT']) + len(r['KUNDESUCH']) + len(r['BETREFF'])
print(n)
)";
    for (auto _ : state)
        if (const std::string failure = testsupport::RunProgramQuietFailure({"/usr/bin/python3", "-c", script, path});
            !failure.empty()) {
            static std::string message; // outlives the report of this benchmark
            message = "python3 with dbfread failed: " + failure;
            state.SkipWithError(message.c_str());
            return;
        }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

} // namespace

BENCHMARK(BM_EngineReadLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
// Real time, because the work runs in a child process whose CPU time this process's clock does not
// see.
BENCHMARK(BM_ShapelibDbfdump)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PythonDbfread)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // An unknown option ends the run with exit code 1 before any benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The table (140 MB) and its folder go with the process folder.
    benchprocess::RemoveProcessFolder();
    return 0;
}
