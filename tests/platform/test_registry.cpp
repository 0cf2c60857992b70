/*
 * Tests the registry emulation, which answers TRegistry queries from an exported .reg file, either
 * in the program folder or named by an environment variable. The fixture gives each test a fresh
 * program folder and clears that variable, and TearDown restores both. ScannerListing walks one
 * key's subkeys and reads each FriendlyName the way the scanner commands do, and it is fed exports
 * in every encoding and header. Further tests cover code-page text, escapes, hex(2) values,
 * deleted keys, case-insensitive names and separate roots.
 */
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Spelled in a different case than the keys in kScanners, so the lookup must ignore case; the
// leading backslash makes the path start at the root key.
const char* const kScannerKey = "\\SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_065a&Pid_0009";

// An export as the registry editor writes it, lines joined with CRLF.
std::string Export(const std::string& header, const std::vector<std::string>& lines)
{
    // The header is followed by an empty line, and every line, the last included, ends with CRLF.
    std::string text = header + "\r\n\r\n";
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

const std::vector<std::string> kScanners = {
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_065A&PID_0009]",
    "",
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_065A&PID_0009\\6&2f3b1a&0&2]",
    "\"DeviceDesc\"=\"Opticon USB Code Reader\"",
    "\"Capabilities\"=dword:00000084",
    "\"FriendlyName\"=\"Opticon USB Code Reader (COM7)\"",
    "",
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_065A&PID_0009\\5&1a2b&0&1]",
    "\"FriendlyName\"=\"Barcode Scanner (COM12)\"",
    "",
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_065A&PID_0009\\5&1a2b&0&3]",
    "\"DeviceDesc\"=\"Opticon USB Code Reader\"",
};

// UTF-8 text as UTF-16 LE bytes with the byte-order mark (ASCII only here).
std::vector<uint8_t> Utf16Le(const std::string& ascii)
{
    std::vector<uint8_t> bytes{0xFF, 0xFE};
    for (char c : ascii) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

class RegistryTest : public ::testing::Test {
protected:
    // Points the search for registry.reg at this test's own temporary folder, and clears the
    // variable so a value left in the environment cannot take precedence.
    void SetUp() override
    {
        Folder = testsupport::NewTempDir("reg");
        SetProgramFolder(Folder);
        ::unsetenv("LUMTREK_REGISTRY_FILE");
    }
    void TearDown() override
    {
        ::unsetenv("LUMTREK_REGISTRY_FILE");
        // Restores the process folder so that later tests do not look for files in this temporary
        // one.
        SetProgramFolder(testsupport::ProcessFolder());
    }

    void WriteRegistry(const std::vector<uint8_t>& bytes, const std::string& name = "registry.reg")
    {
        testsupport::WriteFileBytes(Folder + name, bytes);
    }

    std::string Folder;
};

// What the scanner commands read: each subkey and its "FriendlyName".
std::string ScannerListing()
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // A missing key is returned as text, so each test can compare the whole result as one string.
    if (!reg.OpenKeyReadOnly(kScannerKey))
        return "no key";
    std::string out;
    for (const std::string& name : reg.GetKeyNames()) {
        TRegistry sub;
        sub.SetRootKey(HKEY_LOCAL_MACHINE);
        out += name + ": ";
        // Each subkey is opened through a separate TRegistry by its full path from the root, not
        // relative to reg.
        if (!sub.OpenKeyReadOnly(std::string(kScannerKey) + "\\" + name))
            out += "cannot open";
        else if (!sub.ValueExists("FriendlyName"))
            out += "no name";
        else
            out += sub.ReadString("FriendlyName");
        out += "\n";
    }
    return out;
}

// Subkeys are listed in file order, not sorted, and the subkey with only DeviceDesc shows as 'no
// name'.
const char* const kExpectedListing = "6&2f3b1a&0&2: Opticon USB Code Reader (COM7)\n"
                                     "5&1a2b&0&1: Barcode Scanner (COM12)\n"
                                     "5&1a2b&0&3: no name\n";

TEST_F(RegistryTest, ScannerKeyFromEveryFileFormat)
{
    const struct {
        const char* Format;
        std::vector<uint8_t> File;
    } cases[] = {
        {"version 5, UTF-16 LE", Utf16Le(Export("Windows Registry Editor Version 5.00", kScanners))},
        {"version 5, UTF-8", Bytes(Export("Windows Registry Editor Version 5.00", kScanners))},
        {"version 5, UTF-8 with BOM", Bytes("\xEF\xBB\xBF" + Export("Windows Registry Editor Version 5.00", kScanners))},
        {"REGEDIT4", Bytes(Export("REGEDIT4", kScanners))},
    };
    // The same file name is overwritten for each format, and the fresh TRegistry in ScannerListing
    // must see the new content.
    for (const auto& c : cases) {
        WriteRegistry(c.File);
        EXPECT_EQ(ScannerListing(), kExpectedListing) << c.Format;
    }
}

TEST_F(RegistryTest, MissingOrForeignFileHasNoKeys)
{
    // The new folder has no registry file yet, so the key is absent.
    EXPECT_EQ(ScannerListing(), "no key");
    WriteRegistry(Bytes("[HKEY_LOCAL_MACHINE\\SYSTEM]\r\n\"a\"=\"b\"\r\n")); // no header line
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Without a recognised header line the whole file is ignored, even though it names \SYSTEM.
    EXPECT_FALSE(reg.OpenKeyReadOnly("\\SYSTEM"));
}

TEST_F(RegistryTest, FileNamedByTheEnvironmentComesFirst)
{
    // The program folder holds a valid but empty export, and the scanners sit in a file elsewhere.
    // They are found only once the variable names that file, so the environment wins over the
    // folder.
    WriteRegistry(Bytes(Export("REGEDIT4", {})));
    const std::string other = testsupport::NewTempDir("elsewhere") + "scanners.reg";
    testsupport::WriteFileBytes(other, Bytes(Export("REGEDIT4", kScanners)));
    EXPECT_EQ(ScannerListing(), "no key");
    ::setenv("LUMTREK_REGISTRY_FILE", other.c_str(), 1);
    EXPECT_EQ(RegistryFileName(), other);
    EXPECT_EQ(ScannerListing(), kExpectedListing);
}

TEST_F(RegistryTest, FileNameInTheProgramFolderIgnoresCase)
{
    // Both the base name and the extension differ in case from registry.reg.
    WriteRegistry(Utf16Le(Export("Windows Registry Editor Version 5.00", kScanners)), "Registry.REG");
    EXPECT_EQ(ScannerListing(), kExpectedListing);
}

TEST_F(RegistryTest, WindowsCodePageOfRegedit4Files)
{
    // A REGEDIT4 file stores strings as single bytes in the Windows code page, and reading
    // converts them to the UTF-8 text that is expected below.
    WriteRegistry(Bytes(Export("REGEDIT4",
        {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumtrek]", "\"Text\"=\"Gr\xFC\xDF" "e \x80 \x84x\x93\""})));
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\Lumtrek"));
    EXPECT_EQ(reg.ReadString("Text"), "Grüße € „x“");
}

TEST_F(RegistryTest, ValuesAndKeysAsTheEditorWritesThem)
{
    // hex(2) in a version 5 file: "%TEMP%\x" in UTF-16 LE, spread over two lines.
    WriteRegistry(Bytes(Export("Windows Registry Editor Version 5.00",
        {"; a comment",
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Deep\\Below\\Key]",
            "\"Path\"=\"C:\\\\Programme\\\\\\\"Lumtrek\\\"\"",
            "@=\"default value\"",
            "\"Expand\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,\\",
            "  78,00,00,00",
            "\"Binary\"=hex:01,02",
            "\"Other\"=\"first\"",
            "\"OTHER\"=\"replaced\"",
            "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]",
            "\"Lost\"=\"x\"",
            "[HKEY_CURRENT_USER\\SOFTWARE\\User]"})));
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Parents that the file names only as part of a path exist as well.
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\software"));
    // Only Deep is listed, although the file never gives SOFTWARE\Deep a line of its own.
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Deep"});
    ASSERT_TRUE(reg.OpenKeyReadOnly("Deep\\BELOW")); // relative to the open key
    // CurrentPath keeps the spelling the caller used at each step and has no leading backslash.
    EXPECT_EQ(reg.CurrentPath(), "software\\Deep\\BELOW");
    // A trailing backslash is accepted, and a leading one starts again from the root rather than
    // from Deep\BELOW.
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\Deep\\Below\\Key\\"));
    EXPECT_FALSE(reg.HasSubKeys());
    EXPECT_EQ(reg.ReadString("PATH"), "C:\\Programme\\\"Lumtrek\"");
    // The later 'OTHER' line replaced the earlier 'Other' value, because names ignore case; in ini
    // files, by contrast, the first one wins.
    EXPECT_EQ(reg.ReadString("other"), "replaced");
    // An empty name reads the '@' default value.
    EXPECT_EQ(reg.ReadString(""), "default value");
    // The hex(2) bytes are decoded as UTF-16 LE up to the terminating zero, and %TEMP% is returned
    // unexpanded.
    EXPECT_EQ(reg.ReadString("Expand"), "%TEMP%\\x");
    // A missing value reads as an empty string without throwing.
    EXPECT_EQ(reg.ReadString("Missing"), "");
    EXPECT_TRUE(reg.ValueExists("binary"));
    // A value that exists but is binary throws instead, with a message that names the value.
    try {
        reg.ReadString("Binary");
        ADD_FAILURE() << "no exception";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Invalid data type for 'Binary'");
    }
    // A '[-...]' header deletes that key, and the value line after it attaches to no key.
    EXPECT_FALSE(reg.OpenKeyReadOnly("\\SOFTWARE\\Gone"));
    // Another root sees only its own keys.
    EXPECT_FALSE(reg.OpenKeyReadOnly("\\SOFTWARE\\User"));
    reg.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\User"));
    // Under HKEY_CURRENT_USER, the keys read for HKEY_LOCAL_MACHINE cannot be seen.
    EXPECT_FALSE(reg.OpenKeyReadOnly("\\SOFTWARE\\Deep"));
}

} // namespace
