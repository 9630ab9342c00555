// The settings key kept as a REGEDIT4 file: where the file is, what opening
// makes, writes on disk at once and private, links, damaged files, failures.
#include "settings/posix/RegistryFileKey.h"

#include "settings/SaveFailed.h"

#include <gtest/gtest.h>

#include "support/FaultyFileSystem.h"
#include "support/FileHelpers.h"
#include "support/SettingsPrinters.h"

#include <functional>
#include <optional>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

using namespace settings;
using namespace testing_support;

namespace {

const std::string kKeyName = "HKEY_CURRENT_USER\\Software\\Brovanta\\1.0";
const std::string kKeyPath = "\\Software\\Brovanta\\1.0";
const std::string kHead = "REGEDIT4\n\n[" + kKeyName + "]\n";
using Names = std::vector<std::string>;

// Fixture: config_ is a folder that does not yet exist inside a fresh temporary home. file() is
// where the key path kKeyPath is kept, and filesBesideTheKey() lists its folder to catch stray
// copies or temporary files.
class KeyFile : public ::testing::Test {
protected:
    std::string file() const { return config_ + "/Brovanta/1.0.reg"; }
    Names filesBesideTheKey() const { return namesIn(config_ + "/Brovanta"); }

    TemporaryFolder home_;
    // config_ is built from home_, so it must stay declared after home_.
    const std::string config_ = home_.path() + "/config";
    PosixFileSystem fileSystem_;
    PrivateFileWriter writer_{fileSystem_};
};

TEST_F(KeyFile, MapsKeyPathsToFilesInTheConfigFolder)
{
    // The Software part names no folder: the rest of the key path becomes folders under config_,
    // and its last part becomes the file name plus ".reg". The leading backslash is optional and
    // the Software part matches in any case.
    EXPECT_EQ(registryFileFor(config_, kKeyPath), config_ + "/Brovanta/1.0.reg");
    EXPECT_EQ(registryFileFor(config_, "Software\\A\\b c"), config_ + "/A/b c.reg");
    EXPECT_EQ(registryFileFor(config_, "\\SOFTWARE\\A"), config_ + "/A.reg");
    // An empty string means refused: any root but Software, nothing after it, an empty, "." or
    // ".." part, or a part holding a slash. Each of these could name a file outside config_ or no
    // file at all.
    for (const char* refused : {"\\Hardware\\A", "\\Software", "\\Software\\", "\\Software\\..\\x", "\\Software\\.",
                                "\\Software\\a/b", "\\Software\\\\x", ""})
        EXPECT_EQ(registryFileFor(config_, refused), "") << refused;
    // The string is built with an explicit length of 13, since a C string would end at the
    // embedded zero and never reach the "b".
    EXPECT_EQ(registryFileFor(config_, std::string("\\Software\\a\0b", 13)), "");
    EXPECT_EQ(registryFileFor("", kKeyPath), "") << "no configuration folder";
}

TEST_F(KeyFile, OpeningCreatesAnEmptyPrivateKeyWithItsFolders)
{
    RegistryFileKey key(config_, kKeyPath, writer_);
    // Opening a missing key creates its folders and a file holding only the header, so a new key
    // reads no values.
    ASSERT_TRUE(key.open());
    EXPECT_FALSE(key.read("T"));
    key.close();

    EXPECT_EQ(readFile(file()), kHead);
    EXPECT_EQ(fileMode(file()), 0600u);
    // Both folders made on the way are private, 0700, like the file itself.
    EXPECT_EQ(fileMode(config_ + "/Brovanta"), 0700u);
    EXPECT_EQ(fileMode(config_), 0700u);
    EXPECT_EQ(filesBesideTheKey(), Names{"1.0.reg"});
}

TEST_F(KeyFile, WrittenValuesAreOnDiskAtOnceWithMode0600)
{
    // The existing file starts with T and mode 0644, so the test can check that a write rewrites
    // the data and also tightens the mode.
    writeFile(file(), kHead + "\"T\"=dword:00000001\n");
    ::chmod(file().c_str(), 0644);

    RegistryFileKey writer(config_, kKeyPath, writer_);
    ASSERT_TRUE(writer.open());
    writer.write("L", RegistryValue::dword(-1200));
    writer.write("T", RegistryValue::dword(80));

    // A second key object opens the same file, which shows each write reached the disk before any
    // close.
    RegistryFileKey reader(config_, kKeyPath, writer_);
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader.read("T"), RegistryValue::dword(80));
    EXPECT_EQ(reader.read("L"), RegistryValue::dword(-1200));
    EXPECT_TRUE(reader.holds("l")) << "names in either case";
    // T keeps its place and L is added after it. -1200 is written as its 32-bit two's complement:
    // 2^32 - 1200 = 0xfffffb50.
    EXPECT_EQ(readFile(file()), kHead + "\"T\"=dword:00000050\n\"L\"=dword:fffffb50\n");
    EXPECT_EQ(fileMode(file()), 0600u);
    EXPECT_EQ(filesBesideTheKey(), Names{"1.0.reg"});
}

TEST_F(KeyFile, AClosedKeyHoldsNothing)
{
    writeFile(file(), kHead + "\"T\"=dword:00000001\n");
    RegistryFileKey key(config_, kKeyPath, writer_);
    ASSERT_TRUE(key.open());
    ASSERT_TRUE(key.holds("T"));
    key.close();

    // After close() reads and lookups find nothing, and a write throws without touching the file,
    // though the key was open before.
    EXPECT_FALSE(key.read("T"));
    EXPECT_FALSE(key.holds("T"));
    EXPECT_THROW(key.write("T", RegistryValue::dword(2)), std::runtime_error);
    EXPECT_EQ(readFile(file()), kHead + "\"T\"=dword:00000001\n");
}

// The link in the config folder must stay a link, and the file it points to is rewritten in place,
// keeping mode 0600. No temporary file is left in the target's folder.
TEST_F(KeyFile, ASymbolicLinkStaysAndItsTargetIsWritten)
{
    // A private file of the user's own: the only kind a link is followed to.
    const std::string target = home_.path() + "/dotfiles/brovanta.reg";
    writeFile(target, kHead);
    ::chmod(target.c_str(), 0600);
    std::filesystem::create_directories(config_ + "/Brovanta");
    ASSERT_EQ(::symlink(target.c_str(), file().c_str()), 0);

    RegistryFileKey key(config_, kKeyPath, writer_);
    ASSERT_TRUE(key.open());
    key.write("T", RegistryValue::dword(3));

    EXPECT_TRUE(isSymbolicLink(file()));
    EXPECT_EQ(readFile(target), kHead + "\"T\"=dword:00000003\n");
    EXPECT_EQ(fileMode(target), 0600u);
    EXPECT_EQ(namesIn(home_.path() + "/dotfiles"), Names{"brovanta.reg"});
}

TEST_F(KeyFile, AKeyThatCannotBeOpenedOrCreatedIsNotOpened)
{
    // Each holds also for root, who may write files whatever their mode.
    using Cause = settings::KeyOpenError::Cause;
    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::string configFolder;
        Cause cause;
    };
    // Each case sets up one obstacle and the folder to open under, and gives the cause open() must
    // report. A plain file where a folder is needed, or a folder where the file is needed, gives
    // Unavailable. A link that leads to no file gives RefusedLink.
    const std::vector<Case> cases = {
        {"config folder beneath a plain file", [&] { writeFile(home_.path() + "/plain", "x"); },
         home_.path() + "/plain/config", Cause::Unavailable},
        {"key file is a folder", [&] { std::filesystem::create_directories(file()); }, config_, Cause::Unavailable},
        {"program folder is a plain file", [&] { writeFile(config_ + "/Brovanta", "x"); }, config_, Cause::Unavailable},
        {"dangling symbolic link",
         [&] {
             std::filesystem::create_directories(config_ + "/Brovanta");
             ::symlink((home_.path() + "/nowhere/x.reg").c_str(), file().c_str());
         },
         config_, Cause::RefusedLink},
        {"symbolic link to itself",
         [&] {
             std::filesystem::create_directories(config_ + "/Brovanta");
             ::symlink("1.0.reg", file().c_str());
         },
         config_, Cause::RefusedLink},
        {"no configuration folder", [] {}, "", Cause::Unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both places are cleared before each case, so one arrangement never carries into the
        // next.
        removeAll(config_);
        removeAll(home_.path() + "/plain");
        c.arrange();

        RegistryFileKey key(c.configFolder, kKeyPath, writer_);
        const auto opened = key.open();
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().cause, c.cause);
        EXPECT_FALSE(key.holds("T"));
        // A key that failed to open refuses writes with SaveFailed, so nothing is written in its
        // place.
        EXPECT_THROW(key.write("T", RegistryValue::dword(1)), settings::SaveFailed);
    }
    // The dangling link pointed into "nowhere". Opening must not create that folder or a file
    // there.
    EXPECT_FALSE(exists(home_.path() + "/nowhere")) << "nothing is made where a link points";
}

TEST_F(KeyFile, TheFirstWriteToADamagedFileKeepsItBeside)
{
    // The data of T cannot be read and the last line is not a registry line, so the file counts as
    // damaged.
    const std::string damaged = "REGEDIT4\n\n[" + kKeyName + "]\n\"T\"=dword:zz\nwhat I wrote\n";
    writeFile(file(), damaged);

    RegistryFileKey key(config_, kKeyPath, writer_);
    ASSERT_TRUE(key.open());
    EXPECT_EQ(readFile(file()), damaged) << "opening changes nothing";
    // The first write saves the damaged text beside the key as ".damaged". It then writes a sound
    // file holding only what could be read or set; the unreadable T and the stray line are gone.
    // The second write makes no further copy.
    key.write("T", RegistryValue::dword(1));
    key.write("L", RegistryValue::dword(2));

    EXPECT_EQ(readFile(file() + ".damaged"), damaged);
    EXPECT_EQ(readFile(file()), kHead + "\"T\"=dword:00000001\n\"L\"=dword:00000002\n");
    EXPECT_EQ(filesBesideTheKey(), (Names{"1.0.reg", "1.0.reg.damaged"}));

    // A later damage never replaces the copy already kept.
    const std::string damagedAgain = "not a registry file";
    writeFile(file(), damagedAgain);
    // The same key object is opened again and must read the new damage. Its first write then keeps
    // it as ".damaged.1" and leaves the older copy as it was.
    ASSERT_TRUE(key.open());
    key.write("T", RegistryValue::dword(1));
    EXPECT_EQ(readFile(file() + ".damaged"), damaged);
    EXPECT_EQ(readFile(file() + ".damaged.1"), damagedAgain);
    EXPECT_FALSE(parseRegistryText(readFile(file())).damaged);
}

TEST_F(KeyFile, ADamagedFileThatCannotBeReplacedIsKeptOnce)
{
    const std::string damaged = kHead + "\"T\"=dword:zz\n";
    writeFile(file(), damaged);
    // Every attempt fails before the rename, so the file stays damaged. Each new key sees the same
    // damaged content and finds it already kept, so one copy serves all three attempts.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        // A full disk at each save: the copy is kept, the new file never lands.
        FaultyFileSystem fullDisk(FaultyFileSystem::Step::BeforeRename, 0, FaultyFileSystem::Fault::Fail);
        const PrivateFileWriter failingWriter(fullDisk);
        RegistryFileKey key(config_, kKeyPath, failingWriter);
        ASSERT_TRUE(key.open());
        // A save that cannot land is reported as an exception from write(), not passed over
        // silently.
        EXPECT_THROW(key.write("T", RegistryValue::dword(1)), std::runtime_error);
    }
    EXPECT_EQ(readFile(file()), damaged);
    EXPECT_EQ(readFile(file() + ".damaged"), damaged);
    EXPECT_EQ(filesBesideTheKey(), (Names{"1.0.reg", "1.0.reg.damaged"}));
}

TEST_F(KeyFile, ACopyAskedForIsKeptOnceBeforeTheNextWrite)
{
    const std::string sound = kHead + "\"login\"=dword:00000001\n";
    writeFile(file(), sound);

    RegistryFileKey key(config_, kKeyPath, writer_);
    ASSERT_TRUE(key.open());
    // A sound file can be kept on request too. The copy holds the content from before the first
    // write, and the second write adds no copy.
    key.keepCopyBeforeNextWrite();
    EXPECT_EQ(filesBesideTheKey(), Names{"1.0.reg"}) << "asking writes nothing";
    key.write("login", RegistryValue::string("me"));
    key.write("T", RegistryValue::dword(1));
    key.close();

    EXPECT_EQ(readFile(file() + ".damaged"), sound);
    EXPECT_EQ(filesBesideTheKey(), (Names{"1.0.reg", "1.0.reg.damaged"}));
}

TEST_F(KeyFile, AFailedWriteLeavesTheFileAsItWasAndNoTemporaryFile)
{
    writeFile(file(), kHead + "\"T\"=dword:00000001\n");
    // Each pass uses a writer that fails at a different step: halfway through writing, or just
    // before the rename.
    for (const auto step : {FaultyFileSystem::Step::HalfWritten, FaultyFileSystem::Step::BeforeRename}) {
        FaultyFileSystem failing(step, 0, FaultyFileSystem::Fault::Fail);
        const PrivateFileWriter failingWriter(failing);
        RegistryFileKey key(config_, kKeyPath, failingWriter);
        ASSERT_TRUE(key.open());
        try {
            key.write("T", RegistryValue::dword(2));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // The message names only the value that failed. Callers may see this text, so it must
            // match exactly.
            EXPECT_STREQ(e.what(), "Failed to set data for 'T'");
        }

        EXPECT_EQ(readFile(file()), kHead + "\"T\"=dword:00000001\n");
        EXPECT_EQ(filesBesideTheKey(), Names{"1.0.reg"});
        // After the failure the key shows 1, what is on disk, not the 2 that failed to save.
        EXPECT_EQ(key.read("T"), RegistryValue::dword(1)) << "the key shows what is on disk";
    }
}

TEST_F(KeyFile, AFolderGoneAfterOpeningFailsTheWrite)
{
    writeFile(file(), kHead);
    RegistryFileKey key(config_, kKeyPath, writer_);
    ASSERT_TRUE(key.open());
    // The program folder is replaced by a plain file after open(). The write must fail rather than
    // remove or write through that file.
    removeAll(config_ + "/Brovanta");
    writeFile(config_ + "/Brovanta", "a plain file now");

    EXPECT_THROW(key.write("poll", RegistryValue::dword(15)), std::runtime_error);
    EXPECT_EQ(readFile(config_ + "/Brovanta"), "a plain file now");
}

}  // namespace
