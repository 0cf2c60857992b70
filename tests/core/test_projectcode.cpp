/*
 * Checks how a booking splits its project code under a format pattern, and how it derives a
 * running number text and a year index from the code. Each helper builds a throwaway booking
 * around a code and calls one method of it. messageOf turns a raised Exception into its message,
 * so failures can be compared as text.
 */
#include "tests/core/CoreTestSupport.h"

#include "platform/Exceptions.h"

#include <functional>

namespace {

// On failure ok is false and every part stays empty, as the last two split cases show.
struct Parts {
    bool ok = false;
    std::string project, order, extra1, extra2, extra3, wage, running;
};

Parts parse(const std::string& code, const std::string& format)
{
    // The booking gets number 1 and zero times, since only the code matters to the methods called.
    const TzeProjektBuchung b(1, "", code, 0, 0, 0, "", "");
    Parts p;
    p.ok = b.ParseProjectCode(format, p.project, p.order, p.extra1, p.extra2, p.extra3, p.wage, p.running);
    return p;
}

std::string show(const Parts& p)
{
    return std::string(p.ok ? "ok" : "no") + " project=" + p.project + " order=" + p.order + " x1=" + p.extra1 +
           " x2=" + p.extra2 + " x3=" + p.extra3 + " wage=" + p.wage + " run=" + p.running;
}

std::string runningText(const std::string& code, const std::string& format)
{
    return TzeProjektBuchung(1, "", code, 0, 0, 0, "", "").GetRunningNumberText(format);
}

int yearIndex(const std::string& code, const std::string& format)
{
    return TzeProjektBuchung(1, "", code, 0, 0, 0, "", "").GetProjectYearIndex(format);
}

std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    // This marker lets a test assert that a call raised nothing.
    return "(nothing raised)";
}

} // namespace

TEST(ProjectCode, Split)
{
    struct Case {
        std::string code, format, parts;
    };
    // A leading P or lowercase a fills project, a leading A fills order, and a leading X also
    // fills project. Each # starts an extra field, and the third extra takes the rest, # included.
    // $ starts the wage, padded to three digits ($7 gives 007), which is 001 without $ and 000 for
    // a bare $. The running number takes as many characters as the format's n run, so nnnnn on
    // 123/15 gives 123/1.
    const Case cases[] = {
        {"P1234/15", "nnnn/jj", "ok project=1234/15 order= x1= x2= x3= wage=001 run=1234"},
        {"A0815/14#x#y#z#w$7", "nnnn/jj", "ok project= order=0815/14 x1=x x2=y x3=z#w wage=007 run="},
        {"a0815/14", "nnnn/jj", "ok project=0815/14 order= x1= x2= x3= wage=001 run=0815"},
        {"P12$", "nnnn/jj", "ok project=12 order= x1= x2= x3= wage=000 run=12"},
        {"P1234/15$$005", "nnnn/jj", "ok project=1234/15 order= x1= x2= x3= wage=$005 run=1234"},
        {"P1234/15$1234", "nnnn/jj", "ok project=1234/15 order= x1= x2= x3= wage=1234 run=1234"},
        {"P123/15", "nnnnn/jj", "ok project=123/15 order= x1= x2= x3= wage=001 run=123/1"},
        {"P15/1234", "jj/nnnn", "ok project=15/1234 order= x1= x2= x3= wage=001 run=1234"},
        {"P1#a", "nnn", "ok project=1 order= x1=a x2= x3= wage=001 run=1"},
        {"P1#a#b$5", "nnn", "ok project=1 order= x1=a x2=b x3= wage=005 run=1"},
        {"X999", "nnnn/jj", "ok project=999 order= x1= x2= x3= wage=001 run=999"},
        {"\xC3\x9C" "12", "nnn", "ok project=12 order= x1= x2= x3= wage=001 run=12"},
        {" \t ", "kein Format", "no project= order= x1= x2= x3= wage= run="},
        {"", "nnnn/jj", "no project= order= x1= x2= x3= wage= run="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(parse(c.code, c.format)), c.parts) << c.code << " " << c.format;
}

TEST(ProjectCode, RunningNumberAndYear)
{
    struct Case {
        std::string code, format, running;
        int year;
    };
    // The year index is 65 plus the two-digit year, so /15 gives 80 and /5 gives 70. A year that
    // is not a number gives 32, as do X999 and the empty code. The running number is padded to
    // five digits, while 12$45 under nnnnn is taken as it stands.
    const Case cases[] = {
        {"P1234/15", "nnnn/jj", "01234", 80},
        {"A0815/14#x#y#z#w$7", "nnnn/jj", "00815", 79},
        {"a0815/00", "nnnn/jj", "00815", 65},
        {"p1234/25$7", "nnnn/jj", "01234", 90},
        {"P15/1234", "jj/nnnn", "01234", 80},
        {"P12$45", "nnnnn/jj", "12$45", 32},
        {"P1234/1x", "nnnn/jj", "01234", 32},
        {"P1234/ 5", "nnnn/jj", "01234", 32},
        {"P1234/5", "nnnn/jj", "01234", 70},
        {"P", "nnnn/jj", "", 32},
        {"X999", "nnnn/jj", "", 32},
        {"", "nnnn/jj", "", 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runningText(c.code, c.format), c.running) << c.code;
        EXPECT_EQ(yearIndex(c.code, c.format), c.year) << c.code;
    }
}

TEST(ProjectCode, FormatWithoutRunsRaises)
{
    // noRun is raised when a code that gets split meets a format with no nnn, nnnn or nnnnn.
    // noYear is raised when the year index is asked for and the format has no jj.
    const std::string noRun = "ungültiges Projektnummernformat (weder nnn, noch nnnn, noch nnnnn enthalten";
    const std::string noYear = "ungültigs Projektnummernformat (kein jj enthalten)";
    EXPECT_EQ(messageOf([] { parse("P1234/15", "nn/jj"); }), noRun);
    EXPECT_EQ(messageOf([] { parse("A0815/14", "jj"); }), noRun);
    EXPECT_EQ(messageOf([] { runningText("a1", "jj"); }), noRun);
    EXPECT_EQ(messageOf([] { yearIndex("P1234/15", "nnnn"); }), noYear);
    // Codes that are not split never look at the format.
    EXPECT_EQ(messageOf([] { yearIndex("X1", "nnnn"); }), "(nothing raised)");
    EXPECT_EQ(messageOf([] { yearIndex("", "nnnn"); }), "(nothing raised)");
    EXPECT_EQ(messageOf([] { runningText("K1", "jj"); }), "(nothing raised)");
    EXPECT_EQ(messageOf([] { parse("   ", "jj"); }), "(nothing raised)");
}
