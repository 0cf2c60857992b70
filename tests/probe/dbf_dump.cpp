/*
 * Implements the dbf-dump subcommand, which opens one table and prints its contents line by line
 * on stdout. It reports whether the table opened, each field descriptor, the record count and
 * every record with its deleted flag and each field's raw bytes in hex. Errors and warnings that
 * the table reports through its callbacks are printed among these lines. An Exception ends the
 * dump with its message on stderr and status 1.
 */
#include "tests/probe/Probe.h"

#include "dbf/qzDbf.h"
#include "platform/Exceptions.h"

#include <cstdio>
#include <string>

namespace {

// Two upper-case hex digits per byte, so any field content prints on one line.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

} // namespace

int ProbeDbfDump(const ProbeArgs& args)
{
    // Exactly one argument, the table file, else usage status 2.
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: lumtrek-probe dbf-dump TABLE\n");
        return 2;
    }
    try {
        TqzDBF dbf;
        // Messages go to stdout so they appear in order with the dump lines.
        dbf.OnError = [](TqzDBF*, const std::string& msg) { std::printf("error %s\n", msg.c_str()); };
        dbf.OnWarn = [](TqzDBF*, const std::string& msg) { std::printf("warning %s\n", msg.c_str()); };
        dbf.SetFileName(args[0]);
        // A table that does not open is reported as "open false" with status 0, not as a failure.
        if (!dbf.Open()) {
            std::printf("open false\n");
            return 0;
        }
        std::printf("open true\n");
        dbf.First();
        std::vector<std::string> names;
        std::printf("fields %d\n", dbf.FieldCount);
        // Field numbers run from 1 to FieldCount.
        for (int i = 1; i <= dbf.FieldCount; ++i) {
            TDbfFieldDescriptor d;
            dbf.GetFieldDescriptor(i, d);
            names.push_back(d.TrimmedName());
            std::printf("field %s %c %u %u\n", names.back().c_str(), d.FieldType(), d.Length(), d.Decimals());
        }
        std::printf("records %d\n", dbf.RecordCount());
        // The loop runs while RecNo is below RecordCount; deleted records are printed too, marked
        // 1.
        while (dbf.RecordCount() > dbf.RecNo) {
            std::string line = "rec " + std::to_string(dbf.RecNo) + (dbf.CurrentRecDeleted() ? " 1" : " 0");
            for (const auto& name : names)
                line += " " + name + "=" + hex(dbf.GetField(name));
            std::printf("%s\n", line.c_str());
            dbf.Next();
        }
        dbf.Close();
    } catch (const Exception& e) {
        // Flushes stdout first so the lines printed before the error come ahead of its message.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
