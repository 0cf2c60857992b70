#pragma once
// Each test gets a program folder of its own holding the scanner library it
// asks for, and a folder of simulated scanners named by LUMTREK_CSP2SIM_DIR.

#include "core/Csp2Api.h"
#include "platform/Paths.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class ScannerLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Folder = testsupport::NewTempDir("prog");
        SetProgramFolder(Folder);
        SimDir = testsupport::NewTempDir("sim");
        ::setenv("LUMTREK_CSP2SIM_DIR", SimDir.c_str(), 1);
    }

    void TearDown() override
    {
        UnloadCsp2Library();
        ::unsetenv("LUMTREK_CSP2SIM_DIR");
        SetProgramFolder(testsupport::ProcessFolder());
    }

    // Puts a built library into the program folder under the given name; returns its path.
    std::string Install(const char* built, const std::string& name = "libcsp2ex.so")
    {
        const std::string target = Folder + name;
        std::filesystem::copy_file(built, target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }

    void WriteScanner(int port, const std::string& text)
    {
        testsupport::WriteFileText(ScannerFile(port), text);
    }

    std::string ScannerFile(int port) const { return SimDir + "COM" + std::to_string(port) + ".txt"; }

    std::string Folder;
    std::string SimDir;
};
