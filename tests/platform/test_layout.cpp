// The operating system is known to platform/ alone: the other folders of the
// program reach files, locks and libraries through it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

// Walks every .cpp and .h file under the listed folders and collects each line that includes
// unistd.h, fcntl.h, dlfcn.h or any sys/ header. Comparing against an empty list makes a failure
// print each offending file and line.
TEST(Layout, OnlyThePlatformIncludesSystemHeaders)
{
    namespace fs = std::filesystem;
    // Anchored at the line start and allowing spaces around '#' and before '<', so indented or '#
    // include' forms are caught too; quoted includes are not matched.
    const std::regex systemHeader(R"(^\s*#\s*include\s*<(unistd\.h|fcntl\.h|dlfcn\.h|sys/[^>]*)>)");
    std::vector<std::string> found;
    for (const char* folder : {"app", "core", "dbf", "persistence", "controls"}) {
        const fs::path root = fs::path(LUMTREK_SOURCE_DIR) / folder;
        ASSERT_TRUE(fs::is_directory(root)) << root;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line))
                if (std::regex_search(line, systemHeader))
                    found.push_back(fs::relative(entry.path(), LUMTREK_SOURCE_DIR).string() + ": " + line);
        }
    }
    EXPECT_EQ(found, std::vector<std::string>{});
}
