/*
 * Checks three platform helpers. FailureReportText ends a message with a full stop unless its last
 * character rules that out. ApplicationTitleFor turns an executable path into a window title, and
 * ApplicationTitle gives the title of this running program. RunGuarded runs a callable, catches
 * what it throws and shows the report through whatever handler installMessageBoxHandler has set.
 * The guard test swaps in a recording handler and removes it again before checking what it
 * recorded.
 */
#include "platform/Application.h"

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

using platform::FailureReportText;

// One parameter row: the raw message and the text expected back.
struct ReportCase {
    const char* message;
    const char* shown;
};

// gtest prints a failing parameter through this overload; only the input message is shown, quoted.
void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << '"' << c.message << '"';
}

class FailureReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(FailureReport, AppendsAFullStopOnlyAfterCharactersBeyondIt)
{
    EXPECT_EQ(FailureReportText(QString::fromUtf8(GetParam().message)),
              QString::fromUtf8(GetParam().shown));
}

// Letters, digits, a slash and a non-ASCII letter take a full stop; a closing quote, comma,
// bracket or full stop does not, and an empty message stays empty.
INSTANTIATE_TEST_SUITE_P(Messages, FailureReport, ::testing::Values(
    ReportCase{"HTTP/1.1 500 Internal Server Error", "HTTP/1.1 500 Internal Server Error."},
    ReportCase{"Not enough timers available", "Not enough timers available."},
    ReportCase{"Error 404", "Error 404."},
    ReportCase{"Failed to set data for 'T'", "Failed to set data for 'T'"},
    ReportCase{"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
    ReportCase{"Already ends.", "Already ends."},
    ReportCase{"ends with a comma,", "ends with a comma,"},
    ReportCase{"ends with a slash/", "ends with a slash/."},
    ReportCase{"ends with a bracket)", "ends with a bracket)"},
    ReportCase{"caf\xc3\xa9", "caf\xc3\xa9."},
    ReportCase{"", ""}));

// Only the file name counts, so in "/dir.with.dots/PROG" the folder dots are ignored and "PROG"
// becomes "Prog". The first character keeps its case, so "bROVANTA" gives "brovanta", and
// "/home/u/.hidden" gives an empty title because its first dot is its first character.
TEST(Application, TitleIsTheExecutableNameUpToItsFirstDotWithTheRestInLowerCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:/Program Files/Brovanta/BROVANTA.EXE", "Brovanta"},
        {"/usr/bin/Brovanta", "Brovanta"},
        {"/usr/bin/bROVANTA", "brovanta"},
        {"/opt/Site.Monitor.exe", "Site"},
        {"/dir.with.dots/PROG", "Prog"},
        {"/home/u/.hidden", ""},
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ(platform::ApplicationTitleFor(QString::fromLatin1(path)), QString::fromLatin1(title)) << path;
    // This test program is "test_application".
    EXPECT_EQ(platform::ApplicationTitle(), QStringLiteral("test_application"));
}

TEST(Application, GuardShowsTheFailureReportAndSwallowsTheError)
{
    struct Shown { QString text, caption; unsigned flags; };
    std::vector<Shown> shown;
    // Returning IDOK answers each box as if OK were pressed.
    platform::installMessageBoxHandler([&](const QString& text, const QString& caption, unsigned flags) {
        shown.push_back({text, caption, flags});
        return platform::IDOK;
    });
    bool after = false;
    // The multi-line message gets its full stop after the last line; a non-standard exception such
    // as an int still produces a box, and a later guarded call still runs.
    platform::RunGuarded([] { throw std::runtime_error("Socket Error # 10061\nConnection refused"); });
    platform::RunGuarded([] { throw 42; });
    platform::RunGuarded([&] { after = true; });
    // The handler holds the local vector by reference, so it must not stay installed past this
    // test.
    platform::installMessageBoxHandler(nullptr);

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Socket Error # 10061\nConnection refused."));
    EXPECT_EQ(shown[0].caption, QStringLiteral("test_application"));
    EXPECT_EQ(shown[0].flags, platform::MB_ICONERROR);
    EXPECT_EQ(shown[1].caption, QStringLiteral("test_application"));
    EXPECT_TRUE(after);
}
