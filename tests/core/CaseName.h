#pragma once
// Test names for table-driven cases: the case's description with every
// character that gtest does not allow in a name replaced by "_".

#include <cctype>
#include <string>

namespace coretest {

inline std::string CaseName(const char* description)
{
    std::string name;
    for (const char* p = description; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

} // namespace coretest
