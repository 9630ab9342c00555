// Private files written whole or not at all, and copies that never replace a file.
#include "settings/posix/PrivateFileWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/FaultyFileSystem.h"
#include "support/FileHelpers.h"

#include <stdexcept>

using settings::PrivateFileWriter;
using testing_support::FaultyFileSystem;
using testing_support::namesIn;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

class Writer : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return home_.path() + "/" + name; }

    testing_support::TemporaryFolder home_;
    settings::PosixFileSystem fileSystem_;
    PrivateFileWriter writer_{fileSystem_};
};

// keepDamagedCopy returns the name of the copy it made or reused. value_or("<failed>") turns a
// failure into text that can never equal an expected path, so the comparison fails readably.
TEST_F(Writer, KeepingADamagedCopyNeverOverwrites)
{
    writeFile(path("k"), "one");
    EXPECT_EQ(writer_.keepDamagedCopy(path("k")).value_or("<failed>"), path("k.damaged"));
    // The content now differs from k.damaged, so the copy must take the next free name instead of
    // overwriting the first one.
    writeFile(path("k"), "two");
    EXPECT_EQ(writer_.keepDamagedCopy(path("k")).value_or("<failed>"), path("k.damaged.1"));
    EXPECT_EQ(readFile(path("k.damaged")), "one");
    EXPECT_EQ(readFile(path("k.damaged.1")), "two");
    // A kept copy is private to the user, mode 0600, as the writer's other output is.
    EXPECT_EQ(testing_support::fileMode(path("k.damaged")), 0600u);
}

TEST_F(Writer, ContentAlreadyKeptIsNotKeptAgain)
{
    const std::string longer(10000, 'x');  // more than one read
    // Each step writes content into k and names the copy that keepDamagedCopy must return for it.
    struct Step {
        std::string content;
        std::string keptAs;
    };
    // Trace: "one" is kept as k.damaged, and again it reuses it. "two" gets .1, and "one" finds
    // k.damaged again, so earlier copies are searched, not only the last. "onf" differs only in
    // its last byte and "one and more" only by length, so both are new (.2, .3). The long pair
    // (.4, .5) has the same length and differs only at both ends, so the comparison must cover the
    // whole content.
    const std::vector<Step> steps = {
        {"one", "k.damaged"},    {"one", "k.damaged"},
        {"two", "k.damaged.1"},  {"one", "k.damaged"},  // kept before, though not last
        {"onf", "k.damaged.2"},  {"one and more", "k.damaged.3"},
        {longer, "k.damaged.4"}, {longer.substr(1) + "y", "k.damaged.5"},
        {longer, "k.damaged.4"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.content.substr(0, 12));
        writeFile(path("k"), step.content);
        EXPECT_EQ(writer_.keepDamagedCopy(path("k")).value_or("<failed>"), path(step.keptAs));
        EXPECT_EQ(readFile(path(step.keptAs)), step.content);
    }
    // Seven names in all: the original and six copies, so no step left a temporary file.
    EXPECT_EQ(namesIn(home_.path()),
              (std::vector<std::string>{"k", "k.damaged", "k.damaged.1", "k.damaged.2", "k.damaged.3", "k.damaged.4",
                                        "k.damaged.5"}));
}

TEST_F(Writer, AtomicWriteWithoutReplaceLeavesAnExistingFile)
{
    // The result is checked twice. As a bool it says the call did not fail; its value says whether
    // the file was written. With Keep, an existing file gives false, not an error.
    const auto first = writer_.writeAtomically(path("k"), "first", PrivateFileWriter::IfExists::Keep);
    const auto second = writer_.writeAtomically(path("k"), "second", PrivateFileWriter::IfExists::Keep);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(*first);
    EXPECT_FALSE(*second) << "the file was there";
    EXPECT_EQ(readFile(path("k")), "first");
    EXPECT_EQ(namesIn(home_.path()), std::vector<std::string>{"k"});
}

TEST_F(Writer, AWriteThatFailsMidwayLeavesTheOldFileOrNoneAndNoTemporaryFile)
{
    // All four pairs of mode and failing step are run. Each has its own trace, so a failure names
    // the pair.
    for (const auto ifExists : {PrivateFileWriter::IfExists::Replace, PrivateFileWriter::IfExists::Keep}) {
        for (const auto step : {FaultyFileSystem::Step::HalfWritten, FaultyFileSystem::Step::BeforeRename}) {
            const bool replace = ifExists == PrivateFileWriter::IfExists::Replace;
            SCOPED_TRACE(std::string(replace ? "replacing" : "new file")
                         + (step == FaultyFileSystem::Step::HalfWritten ? ", half written" : ", before rename"));
            // Each run starts with no k, and a replacing run then creates the old file, so runs do
            // not see one another's leftovers.
            testing_support::removeAll(path("k"));
            if (replace)
                writeFile(path("k"), "old");

            // The fault fails the chosen step. The error detail must carry the ENOSPC message, so
            // the failure reads as a full disk.
            FaultyFileSystem failing(step, 0, FaultyFileSystem::Fault::Fail);
            const auto written = PrivateFileWriter(failing).writeAtomically(path("k"), "new content", ifExists);
            ASSERT_FALSE(written);
            EXPECT_NE(written.error().detail.find(std::strerror(ENOSPC)), std::string::npos) << written.error().detail;

            EXPECT_EQ(readFile(path("k")), replace ? "old" : "<missing>");
            // An empty folder for a new file means neither a partial k nor a temporary file
            // survives the failure.
            EXPECT_EQ(namesIn(home_.path()), replace ? std::vector<std::string>{"k"} : std::vector<std::string>{});
        }
    }
}

}  // namespace
