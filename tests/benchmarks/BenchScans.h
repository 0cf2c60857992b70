#pragma once
// The benchmarks' scan list: about a million scans of 300 employees on 24
// shared scanners, the same every run.

#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace benchscans {

// Heap bytes in use (with the allocator's own overhead per block); unlike the
// resident size it does not depend on what earlier benchmarks left free. The
// object pool's chunks count by the blocks handed out of them.
inline double HeapBytes()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) - static_cast<double>(QelPoolBytesReserved()) +
           static_cast<double>(QelPoolBytesInUse());
}

inline constexpr int Employees = 300;
inline constexpr int Scanners = 24;
inline constexpr size_t WantedScans = 1000000;

struct GeneratedScan {
    TDateTime Time;
    std::string Scanner;
    std::string Data;
};

// Working days from 5 January 2015 on; each employee uses the scanner of the
// day, scans one to three projects and ends, each scan after a badge scan:
// four to eight scans a day. An employee forgets the end scan on
// missingEnd percent of the days, which leaves the day's last project open.
// wanted: how many scans, about.
inline void GenerateScans(TzeScanList& list, int missingEnd = 0, size_t wanted = WantedScans)
{
    std::mt19937 rng(4711);
    auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const TDateTime first = EncodeDate(2015, 1, 5);
    size_t total = 0;
    std::vector<GeneratedScan> day;
    for (int d = 0; total < wanted; ++d) {
        const TDateTime date = first + d;
        if (DayOfTheWeek(date) > 5)
            continue;
        day.clear();
        for (int e = 0; e < Employees && total + day.size() < wanted; ++e) {
            const std::string scanner = "S" + std::to_string(1000 + (e + d) % Scanners);
            const std::string badge = "M" + std::to_string(1000 + e);
            int minute = uniform(6 * 60 + 30, 8 * 60 + 30);
            // Employees share scanners, so each scan follows a badge scan.
            auto scan = [&](const std::string& data) {
                const TDateTime t = date + (minute * 60 + uniform(0, 58)) / 86400.0;
                day.push_back({t, scanner, badge});
                day.push_back({t + 1 / 86400.0, scanner, data});
            };
            const int projects = uniform(1, 3);
            for (int p = 0; p < projects; ++p) {
                scan("P" + std::to_string(uniform(1, 9999)) + "/" + std::to_string(15 + d / 260));
                minute += uniform(30, 150);
            }
            if (uniform(0, 99) >= missingEnd)
                scan("E");
        }
        std::sort(day.begin(), day.end(),
                  [](const GeneratedScan& a, const GeneratedScan& b) { return a.Time < b.Time; });
        for (const auto& s : day)
            AddScan(&list, s.Scanner, s.Data, "Code 128", s.Time, "", TScanSource::Import);
        total += day.size();
    }
}

} // namespace benchscans
