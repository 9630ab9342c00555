/*
 * Checks the text shown for a failure and the title taken from the executable path. Each case
 * gives an input and the exact output expected for it.
 */
#include "desktop/FailureReport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using desktop::failureReportText;

struct ReportCase {
    const char* message;
    const char* shown;
};

// Names each parameterized case by its message in the test output.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << '"' << c.message << '"'; }

class FailureReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(FailureReport, AppendsAFullStopOnlyAfterCharactersBeyondIt)
{
    EXPECT_EQ(failureReportText(QString::fromUtf8(GetParam().message)), QString::fromUtf8(GetParam().shown));
}

// A full stop follows a final letter, digit or slash, even in "café", but not a final quote,
// comma, bracket or full stop. An empty message stays empty.
INSTANTIATE_TEST_SUITE_P(
    Messages, FailureReport,
    ::testing::Values(ReportCase{"HTTP/1.1 500 Internal Server Error", "HTTP/1.1 500 Internal Server Error."},
                      ReportCase{"Not enough timers available", "Not enough timers available."},
                      ReportCase{"Error 404", "Error 404."},
                      ReportCase{"Failed to set data for 'T'", "Failed to set data for 'T'"},
                      ReportCase{"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
                      ReportCase{"Already ends.", "Already ends."},
                      ReportCase{"ends with a comma,", "ends with a comma,"},
                      ReportCase{"ends with a slash/", "ends with a slash/."},
                      ReportCase{"ends with a bracket)", "ends with a bracket)"},
                      ReportCase{"caf\xc3\xa9", "caf\xc3\xa9."}, ReportCase{"", ""}));

TEST(FailureReport, TitleIsTheExecutableNameUpToItsFirstDotWithTheRestInLowerCase)
{
    // The title is the base name up to its first dot, with the first character as given and the
    // rest in lower case. Dots in a directory are ignored, and ".hidden" gives an empty title.
    const std::pair<const char*, const char*> cases[] = {
        {"C:/Program Files/Brovanta/BROVANTA.EXE", "Brovanta"},
        {"/usr/bin/Brovanta", "Brovanta"},
        {"/usr/bin/bROVANTA", "brovanta"},
        {"/opt/Site.Monitor.exe", "Site"},
        {"/dir.with.dots/PROG", "Prog"},
        {"/home/u/.hidden", ""},
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ(desktop::applicationTitleFor(QString::fromLatin1(path)), QString::fromLatin1(title)) << path;
}
