// Typed project codes checked, and package document names converted, by the
// project-number format of the settings.

#include "tests/app/AppTestSupport.h"

#include "app/KeldoData.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>

namespace {

// Each helper writes the format into the form's edit field and then calls the form, so every call
// is judged against the format just set.
class ProjectNumberTest : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        PrepareStandardFolder();
        CreateMainForm();
        WaitForDocuments();
        ASSERT_NE(Form->edPnrFormat, nullptr);
    }

    std::string Check(const std::string& format, const std::string& code)
    {
        Form->edPnrFormat->setText(QString::fromStdString(format));
        // The empty string means the code is accepted; otherwise it is the message the user sees.
        return Form->CheckProjectNumber(code);
    }

    // The converted name, or "-" when it does not convert.
    std::string Convert(const std::string& format, const std::string& name)
    {
        Form->edPnrFormat->setText(QString::fromStdString(format));
        std::string text = name;
        // ConvertDocumentName rewrites text in place and returns whether the name converted.
        return Form->ConvertDocumentName(text) ? text : "-";
    }
};

// The messages exactly as the form gives them, spelling included.
const std::string Empty = "Das Projekt darf nicht leer sein";
const std::string Letter = "Das Projekt muß mit \"A\" oder \"P\" beginnen";
const std::string NoRun = "ungültiges Projektnummernformat (weder nnn noch nnnn oder nnnnn enthalten)";
const std::string NoYear = "ungültigs Projektnummernformat (kein jj enthalten)";
const std::string BadYear = "ungültige Jahresangabe in der Projektnummer";

TEST_F(ProjectNumberTest, CheckProjectNumber)
{
    // From the cases: an empty code fails first, whatever the format. A code starting with E or e
    // passes at once. Otherwise the first character must be A or P in either case, so " P1234/13"
    // fails. Codes shorter than the format, like "P12", pass. A bad digit is reported before a
    // missing jj in the format, as with "P1234x" against nnnnn.
    const struct {
        const char* format;
        const char* code;
        std::string expected;
    } cases[] = {
        {"nnnn/jj", "", Empty},
        {"xyz", "", Empty},
        {"xyz", "E", ""},
        {"xyz", "e", ""},
        {"nnnn/jj", "Ende", ""},
        {"nnnn/jj", " P1234/13", Letter},
        {"nnnn/jj", "X1234/13", Letter},
        {"nnnn/jj", "P1234/13", ""},
        {"nnnn/jj", "a1234/13", ""},
        {"nnnn/jj", "p1234/13", ""},
        {"nnnn/jj", "A1234/13", ""},
        {"nnnn/jj", "P1234/13#2$101", ""},
        {"nnnn/jj", "P12a4/13", "Projektnummer darf nur aus 4 Ziffern bestehen!"},
        {"nnnn/jj", "P1234/1x", BadYear},
        {"nnnn/jj", "P", ""},
        {"nnnn/jj", "P12", ""},
        {"nnnn/jj", "P1234", ""},
        {"nnnn/jj", "P1234-13", ""},
        {"nnnn/jj", "P1ä34/13", "Projektnummer darf nur aus 4 Ziffern bestehen!"},
        {"nnnnn/jj", "P1234x/13", "Projektnummer darf nur aus 5 Ziffern bestehen!"},
        {"nnn/jj", "P1x3/13", "Projektnummer darf nur aus 3 Ziffern bestehen!"},
        {"nnnnn", "P12345/13", NoYear},
        {"nnnnn", "P1234x", "Projektnummer darf nur aus 5 Ziffern bestehen!"},
        {"jjnnn", "P13123", ""},
        {"jjnnn", "P1x123", BadYear},
        {"jj/nn", "P13/12", NoRun},
        {"", "P1234/13", NoRun},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Check(c.format, c.code), c.expected) << c.format << " " << c.code;
}

TEST_F(ProjectNumberTest, ConvertDocumentName)
{
    // Traced from the cases: P stays P and U becomes A. The second letter gives the year, A as 00
    // up to Z as 25, so N gives 13 and C gives 02. The number is the name from character 8 minus
    // the n count on (1-based), so PN01234 gives 01234 for nnnnn, 1234 for nnnn and 234 for nnn.
    // Spaces around the name are trimmed; a lower-case letter, a digit in second place, or a
    // format without both jj and a run of n gives no conversion.
    const struct {
        const char* format;
        const char* name;
        const char* expected;
    } cases[] = {
        {"nnnn/jj", "PN01234", "P1234/13"},
        {"nnnn/jj", "UN01234", "A1234/13"},
        {"nnnn/jj", "  PN01234 ", "P1234/13"},
        {"nnnn/jj", "pN01234", "-"},
        {"nnnn/jj", "XN01234", "-"},
        {"nnnn/jj", "P101234", "-"},
        {"nnnn/jj", "Pn01234", "-"},
        {"nnnn/jj", "", "-"},
        {"nnnn/jj", "   ", "-"},
        {"nnnn/jj", "P", "-"},
        {"nnnnn/jj", "PN01234", "P01234/13"},
        {"nnn/jj", "PN01234", "P234/13"},
        {"nnnnjj", "PN01234", "P123413"},
        {"jj-nnnn", "PC00042", "P02-0042"},
        {"nnnn/jj", "PN99999999999", "-"},
        {"nnnn/jj", "PN2147483647", "P147483647/13"},
        {"nnnnn/jj", "PN12-3", "P12-3/13"},
        {"nnnn/jj", "PA01234", "P1234/00"},
        {"nnnn/jj", "PJ01234", "P1234/09"},
        {"nnnn/jj", "PZ01234", "P1234/25"},
        {"nnnnn", "PN01234", "-"},
        {"jj/nn", "PN01234", "-"},
        {"jjnnnnn", "UB00007", "A0100007"},
        // Names with letters beyond ASCII are cut by characters, not bytes.
        {"nnnn/jj", "PN\xC3\x84" "1234", "P1234/13"},
        {"nnnnn/jj", "PN\xC3\x84" "1234", "P\xC3\x84" "1234/13"},
        {"nnnn/jj", "P\xC3\x84" "01234", "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Convert(c.format, c.name), c.expected) << c.format << " " << c.name;
}

// Only a non-empty string of ASCII digits passes; an empty string, a space, a sign or bytes
// outside ASCII each make it false.
TEST(IsAllDigits, DigitsOnlyAndNotEmpty)
{
    EXPECT_TRUE(IsAllDigits("0123456789"));
    EXPECT_FALSE(IsAllDigits(""));
    EXPECT_FALSE(IsAllDigits("12 3"));
    EXPECT_FALSE(IsAllDigits("-1"));
    EXPECT_FALSE(IsAllDigits("1\xD9\xA3"));
}

} // namespace
