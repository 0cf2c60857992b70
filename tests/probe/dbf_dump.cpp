#include "tests/probe/Probe.h"

#include <cstdio>

int ProbeDbfDump(const ProbeArgs&)
{
    std::fprintf(stderr, "dbf-dump: not built yet\n");
    return 2;
}
