/*
 * Tests loadSettings and saveSettings, which keep five values (T, L, poll, login, password) in a
 * REGEDIT4-format file under XDG_CONFIG_HOME. The password is sealed by PasswordProtector with a
 * key file under XDG_DATA_HOME. Each test gets its own temporary home, so files made by one test
 * never reach another. The tests cover a parameter table of file contents, round trips, folders
 * and files that cannot be changed, damaged and unreadable files kept beside as ".damaged", and
 * saves failed through the save hook or killed in forked children. They also check that leftovers
 * are cleaned at the next load and that no clear copy of the password stays in files or memory.
 */
#include "shell/SettingsStore.h"

#include "platform/PasswordProtector.h"
#include "platform/RegistryFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/FileHelpers.h"

#include <sodium.h>

#include <climits>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::PasswordProtector;
using platform::RegistryValue;

// While set, every block freed through operator delete is searched for it
// first: a copy of the password freed unwiped stays in the heap, where a core
// dump shows it, until the block happens to be reused.
static std::string_view freedSecret;
// Number of freed blocks found holding `freedSecret`; the memory test's child turns it into its
// exit code.
static int unwipedFrees = 0;

// Searches the block's whole usable size, which can exceed what was asked for, so bytes past the
// requested end are checked too.
static void searchFreedBlock(void* block) noexcept
{
    if (block && !freedSecret.empty()
        && std::string_view(static_cast<const char*>(block), ::malloc_usable_size(block)).find(freedSecret)
            != std::string_view::npos)
        ++unwipedFrees;
}

// Both the unsized and the sized global delete are replaced, so every delete expression in the
// process passes through the search.
void operator delete(void* block) noexcept
{
    searchFreedBlock(block);
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    searchFreedBlock(block);
    std::free(block);
}

// Lets EXPECT_EQ compare whole settings; PrintTo makes a failure print all five fields.
bool operator==(const StoredSettings& a, const StoredSettings& b)
{
    return a.WinTop == b.WinTop && a.WinLeft == b.WinLeft && a.PollMinutes == b.PollMinutes && a.Login == b.Login
        && a.Password == b.Password;
}

void PrintTo(const StoredSettings& s, std::ostream* os)
{
    *os << "{T " << s.WinTop << ", L " << s.WinLeft << ", poll " << s.PollMinutes << ", login \"" << s.Login
        << "\", password \"" << s.Password << "\"}";
}

namespace {

// The header and key section a saved file starts with; a file holding just this is what a first
// run leaves.
const std::string kHead = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brovanta\\1.0]\n";
// What a failed or empty load gives: a 15-minute poll and no credentials.
const StoredSettings kDefaults{0, 0, 15, "", ""};
// What the fields hold before a load, so that every field a load sets shows.
const StoredSettings kBefore{7, 7, 7, "before", "before"};

// Formats bytes the way a hex: value lists them, for example {0x01, 0xab} → "01,ab". The 4-byte
// buffer holds ",xx" and its terminating zero.
std::string hexList(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    char buffer[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", unsigned(bytes[i]));
        out += buffer;
    }
    return out;
}

class Store : public ::testing::Test {
protected:
    // Both XDG variables point into the temporary home, so neither the settings file nor the
    // protection key lands anywhere else.
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        config_ = home_.path() + "/config";
        data_ = home_.path() + "/data";
        qputenv("XDG_CONFIG_HOME", config_.toUtf8());
        qputenv("XDG_DATA_HOME", data_.toUtf8());
    }
    // Clears any save hook so a test that ended early cannot leave one for the next test.
    void TearDown() override { platform::files::setSaveHookForTesting(nullptr); }

    QString file() const { return config_ + "/Brovanta/1.0.reg"; }

    static std::string read(const QString& path) { return testing_support::readFile(path); }
    static void write(const QString& path, const std::string& text) { testing_support::writeFile(path, text); }

    // Starting from kBefore shows which fields a load set: any field still at 7 or "before" was
    // left untouched.
    static StoredSettings load()
    {
        StoredSettings s = kBefore;
        loadSettings(s);
        return s;
    }

    // Parses the current file and returns the typed value stored under `name` in the key, or
    // nullopt if the value is not there.
    std::optional<RegistryValue> storedValue(const std::string& name) const
    {
        const auto doc = platform::parseRegistryText(read(file()));
        const auto* entry = doc.findValue("HKEY_CURRENT_USER\\Software\\Brovanta\\1.0", name);
        return entry ? std::optional<RegistryValue>(entry->value) : std::nullopt;
    }

    QString keyFile() const { return data_ + "/Brovanta/protect.key"; }

    // Every name in the folder, hidden ones, folders and links included.
    static QStringList namesIn(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

    // Every file under the test's home, as bytes.
    std::vector<std::pair<QString, std::string>> everyFile() const
    {
        std::vector<std::pair<QString, std::string>> all;
        // Walks subfolders and includes hidden files, so the key file and any temporary files are
        // read too.
        QDirIterator it(home_.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            all.emplace_back(path, read(path));
        }
        return all;
    }

    QTemporaryDir home_;
    QString config_;
    QString data_;
};

// --- Loading ----------------------------------------------------------------

struct LoadCase {
    const char* label;
    std::string values;  // the file; "<sealed>" stands for the protected "s3cr\"et", "<tail>" for all of it but its format byte
    StoredSettings expected;
};

class LoadStoredState : public Store, public ::testing::WithParamInterface<LoadCase> {};

// T = 0x50 = 80; L = 0xfffffb50, read as a signed 32-bit value, is -1200; poll = 0x1e = 30.
const std::string kTLPoll = "\"T\"=dword:00000050\n\"L\"=dword:fffffb50\n\"poll\"=dword:0000001e\n";

TEST_P(LoadStoredState, GivesTheFields)
{
    const auto& c = GetParam();
    std::string text = c.values;
    // The value is sealed during the test, with the same key the load will use from this test's
    // data folder.
    const auto sealed = PasswordProtector().protect("s3cr\"et");
    for (std::size_t at; (at = text.find("<sealed>")) != std::string::npos;)
        text.replace(at, 8, hexList(sealed));
    // "<tail>" is the sealed bytes without the first one, the format byte.
    for (std::size_t at; (at = text.find("<tail>")) != std::string::npos;)
        text.replace(at, 6, hexList({sealed.begin() + 1, sealed.end()}));
    write(file(), text);

    EXPECT_EQ(load(), c.expected);
    // Even a failed load must leave the file byte for byte as written.
    EXPECT_EQ(read(file()), text) << "a load never writes";
}

// A missing T, L or poll, or any known value of the wrong type, size or encoding, makes the whole
// load give kDefaults. Missing credentials only leave them empty. A two-byte dword is read
// little-endian: 50,01 gives 0x150 = 336. Strings stop at their first zero, and %…% is not
// expanded. Unknown values, stray lines, a byte-order mark, CRLF, spaces around '=' and other
// letter cases in names do not stop a load. A clear password from an earlier install is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadStoredState,
    ::testing::Values(
        LoadCase{"AllFive", kHead + kTLPoll + "\"login\"=\"site\\\"owner\"\n\"password\"=hex:<sealed>\n",
                 {80, -1200, 30, "site\"owner", "s3cr\"et"}},
        LoadCase{"CredentialsMissing", kHead + kTLPoll, {80, -1200, 30, "", ""}},
        LoadCase{"PollMissing", kHead + "\"T\"=dword:00000050\n\"L\"=dword:fffffb50\n", kDefaults},
        LoadCase{"TMissing", kHead + "\"L\"=dword:1\n\"poll\"=dword:1\n\"login\"=\"a\"\n", kDefaults},
        LoadCase{"NoValues", kHead, kDefaults},
        LoadCase{"EmptyFile", "", kDefaults},
        LoadCase{"PollZero", kHead + "\"T\"=dword:0\n\"L\"=dword:0\n\"poll\"=dword:0\n", {0, 0, 0, "", ""}},
        LoadCase{"Extremes", kHead + "\"T\"=dword:80000000\n\"L\"=dword:7fffffff\n\"poll\"=dword:ffffffff\n",
                 {INT_MIN, INT_MAX, -1, "", ""}},
        LoadCase{"LoginAsDword", kHead + kTLPoll + "\"login\"=dword:00000001\n", kDefaults},
        LoadCase{"LoginAsBinary", kHead + kTLPoll + "\"login\"=hex:61,00\n", kDefaults},
        LoadCase{"TAsBinary", kHead + "\"T\"=hex:50,00,00,00\n\"L\"=dword:1\n\"poll\"=dword:1\n", kDefaults},
        LoadCase{"TAsQword", kHead + "\"T\"=hex(b):50,00,00,00,00,00,00,00\n\"L\"=dword:1\n\"poll\"=dword:1\n",
                 kDefaults},
        LoadCase{"TAsString", kHead + "\"T\"=\"80\"\n\"L\"=dword:1\n\"poll\"=dword:1\n", kDefaults},
        LoadCase{"TDwordOfFiveBytes", kHead + "\"T\"=hex(4):50,00,00,00,00\n\"L\"=dword:1\n\"poll\"=dword:1\n",
                 kDefaults},
        LoadCase{"TDwordOfTwoBytes", kHead + "\"T\"=hex(4):50,01\n\"L\"=dword:1\n\"poll\"=dword:1\n",
                 {0x150, 1, 1, "", ""}},
        LoadCase{"LoginCutAtFirstZero", kHead + kTLPoll + "\"login\"=hex(1):61,62,00,63,00\n",
                 {80, -1200, 30, "ab", ""}},
        LoadCase{"LoginWithoutFinalZero", kHead + kTLPoll + "\"login\"=hex(1):61,62\n", {80, -1200, 30, "ab", ""}},
        LoadCase{"LoginExpandStringNotExpanded", kHead + kTLPoll + "\"login\"=hex(2):25,48,4f,4d,45,25,00\n",
                 {80, -1200, 30, "%HOME%", ""}},
        LoadCase{"LoginOfNoBytes", kHead + kTLPoll + "\"login\"=hex(1):\n", {80, -1200, 30, "", ""}},
        LoadCase{"Utf8Login", kHead + kTLPoll + "\"login\"=\"J\xC3\xBCrgen\"\n",
                 {80, -1200, 30, "J\xC3\xBCrgen", ""}},
        LoadCase{"ClearPasswordOfAnEarlierInstall", kHead + kTLPoll + "\"password\"=\"old\\\\pw\"\n",
                 {80, -1200, 30, "", "old\\pw"}},
        LoadCase{"ClearExpandPasswordCutNotExpanded", kHead + kTLPoll + "\"password\"=hex(2):25,50,25,00,78,00\n",
                 {80, -1200, 30, "", "%P%"}},
        LoadCase{"PasswordOfNoBytes", kHead + kTLPoll + "\"password\"=hex:\n", {80, -1200, 30, "", ""}},
        LoadCase{"PasswordOfNoBytesOtherType", kHead + kTLPoll + "\"password\"=hex(4):\n", kDefaults},
        LoadCase{"PasswordUnreadable", kHead + kTLPoll + "\"password\"=hex:01,02,\\\n", kDefaults},
        LoadCase{"PasswordAsDword", kHead + kTLPoll + "\"password\"=dword:00000001\n", kDefaults},
        LoadCase{"PasswordNotSealedHere", kHead + kTLPoll + "\"password\"=hex:01,02,03\n", kDefaults},
        LoadCase{"PasswordSealedWithOtherFormat", kHead + kTLPoll + "\"password\"=hex:02,<tail>\n", kDefaults},
        LoadCase{"PasswordWithoutFormatByte", kHead + kTLPoll + "\"password\"=hex:<tail>\n", kDefaults},
        LoadCase{"UnreadableT", kHead + "\"T\"=dword:zz\n\"L\"=dword:1\n\"poll\"=dword:1\n", kDefaults},
        LoadCase{"UnreadableLogin", kHead + kTLPoll + "\"login\"=\"abc\n", kDefaults},
        LoadCase{"UnreadableOtherValue", kHead + kTLPoll + "\"note\"=what?\n", {80, -1200, 30, "", ""}},
        LoadCase{"StrayLine", kHead + "\"T\"=dword:00000050\nmy notes\n\"L\"=dword:fffffb50\n\"poll\"=dword:1e\n",
                 {80, -1200, 30, "", ""}},
        LoadCase{"NotARegistryFile", "Windows Registry Editor Version 5.00\n\n" + kHead.substr(10) + kTLPoll,
                 kDefaults},
        LoadCase{"OtherKeyOnly", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brovanta\\2.0]\n" + kTLPoll, kDefaults},
        LoadCase{"HandWrittenCase",
                 "\xEF\xBB\xBFregedit4\r\n\r\n[hkey_current_user\\software\\BROVANTA\\1.0]\r\n"
                 "\"t\"=DWORD:50\r\n\"l\" = dword:FFFFFB50\r\n\"POLL\"=dword:1e\r\n",
                 {80, -1200, 30, "", ""}}),
    [](const auto& info) { return std::string(info.param.label); });

// Dropping the last sealed byte makes the unsealing fail, and with it the whole load.
TEST_F(Store, APasswordCutShortIsAFailedLoad)
{
    const auto sealed = PasswordProtector().protect("s3cr\"et");
    auto cut = sealed;
    cut.pop_back();
    write(file(), kHead + kTLPoll + "\"password\"=hex:" + hexList(cut) + "\n");
    EXPECT_EQ(load(), kDefaults);
}

// A first run writes the header-only file but makes no protection key, since there is nothing to
// seal yet.
TEST_F(Store, FirstRunCreatesTheEmptyKeyAndGivesTheDefaults)
{
    EXPECT_EQ(load(), kDefaults);
    EXPECT_EQ(read(file()), kHead);
    EXPECT_FALSE(QFileInfo::exists(data_)) << "no key for the password is made by a load";
}

// --- Saving -----------------------------------------------------------------

TEST_F(Store, SavesTheValuesInOrderInTheRegistryFormat)
{
    // The quote and backslash in the login are escaped. The sealed password starts with the format
    // byte 01.
    saveSettings({80, -1200, 30, "a\"b\\c", "pw"});

    const std::string text = read(file());
    const std::string expectedStart = kHead
        + "\"T\"=dword:00000050\n\"L\"=dword:fffffb50\n\"poll\"=dword:0000001e\n\"login\"=\"a\\\"b\\\\c\"\n"
          "\"password\"=hex:01,";
    EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
    const auto password = storedValue("password");
    ASSERT_TRUE(password);
    EXPECT_EQ(password->type, platform::RegBinary);
    // Sealing adds 41 bytes to the password's length, so "pw" gives 43.
    EXPECT_EQ(password->data.size(), 41u + 2u);
    EXPECT_FALSE(platform::parseRegistryText(text).damaged);
}

class SaveAndLoad : public Store, public ::testing::WithParamInterface<StoredSettings> {};

TEST_P(SaveAndLoad, GivesBackWhatWasSaved)
{
    saveSettings(GetParam());
    EXPECT_EQ(load(), GetParam());
}

// The round trips cover negative and extreme positions, empty credentials, non-ASCII text, quotes,
// backslashes and line breaks.
INSTANTIATE_TEST_SUITE_P(
    RoundTrip, SaveAndLoad,
    ::testing::Values(StoredSettings{80, -1200, 15, "owner", "pw"},  // a monitor left of the primary one
                      StoredSettings{-1080, -1920, 1, "", ""},       // empty credentials
                      StoredSettings{INT_MIN, INT_MAX, 1440, "J\xC3\xBCrgen \"x\" \\y", "p\xC3\xA4ss \"w\" \\"},
                      StoredSettings{0, 0, 0, "line\nbreak", "line\nbreak"}));

TEST_F(Store, EmptyCredentialsAreSavedAsEmptyStringAndSealedEmptyPassword)
{
    saveSettings({1, 2, 3, "", ""});
    EXPECT_EQ(storedValue("login"), RegistryValue::string(""));
    const auto password = storedValue("password");
    ASSERT_TRUE(password);
    EXPECT_EQ(password->type, platform::RegBinary);
    EXPECT_EQ(PasswordProtector().unprotect(password->data), "");
}

// A clear password from an earlier install is loaded and saved twice. Afterwards no file under the
// home holds it, raw or as a hex list, and it can still be loaded. The settings file and the key
// file give the two or more files.
TEST_F(Store, ThePasswordIsInNoFileInClear)
{
    const std::string password = "Zq9-hunter-Secret";
    write(file(), kHead + kTLPoll + "\"password\"=\"" + password + "\"\n");  // an earlier install's clear password
    StoredSettings s = load();
    ASSERT_EQ(s.Password, password);
    saveSettings(s);
    saveSettings(s);

    const std::string asHex = hexList(std::vector<std::uint8_t>(password.begin(), password.end()));
    const auto all = everyFile();
    EXPECT_GE(all.size(), 2u);
    for (const auto& [path, bytes] : all) {
        EXPECT_EQ(bytes.find(password), std::string::npos) << path.toStdString();
        EXPECT_EQ(bytes.find(asHex), std::string::npos) << path.toStdString();
    }
    EXPECT_EQ(storedValue("password")->type, platform::RegBinary);
    EXPECT_EQ(load().Password, password);
}

// --- Keys that cannot be opened with all access rights ----------------------

// Runs `body` in a child process that root's power to ignore file modes does
// not reach: as root it drops to the unprivileged user "nobody" first.
int runUnprivileged(const QString& tree, const std::function<int()>& body)
{
    // As root, the tree is handed to the unprivileged user first, so the child can still reach its
    // own home after dropping to it.
    if (::geteuid() == 0) {
        const uid_t nobody = 65534;
        ::chown(QFile::encodeName(tree).constData(), nobody, nobody);
        QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ::lchown(QFile::encodeName(it.next()).constData(), nobody, nobody);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // The supplementary groups and the group are dropped before the user, because after setuid
        // the process could no longer change them. Exit code 90 marks a failed drop.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A normal exit gives its code, and death by a signal gives 100 plus the signal number, so the
    // two cannot be confused.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// In each case the file or its folder, or both, is readable but not writable, and in one case the
// file is behind a link. The child's load must change no field and its save must not throw. The
// file must stay as stored, and no other file may appear beside it.
TEST_F(Store, AKeyTheUserMayReadButNotChangeIsNeitherLoadedNorSaved)
{
    const std::string stored = kHead + kTLPoll + "\"login\"=\"a\"\n";
    struct Case {
        const char* label;
        unsigned fileMode;
        unsigned folderMode;
        bool linked;  // the key file is a link to the file (a person's dotfiles)
    };
    for (const Case c : {Case{"read-only file", 0400, 0700, false}, Case{"read-only folder", 0600, 0500, false},
                         Case{"both read-only", 0400, 0500, false},
                         Case{"read-only file behind a link", 0400, 0700, true}}) {
        SCOPED_TRACE(c.label);
        QFile::remove(file());
        if (c.linked) {
            const QString target = home_.path() + "/dotfiles/brovanta.reg";
            write(target, stored);
            ASSERT_TRUE(QFile::link(target, file()));
        }
        write(file(), stored);
        ::chmod(QFile::encodeName(file()).constData(), c.fileMode);
        ::chmod(QFile::encodeName(config_ + "/Brovanta").constData(), c.folderMode);

        const int result = runUnprivileged(home_.path(), [&] {
            StoredSettings s = kBefore;
            loadSettings(s);
            if (!(s == kBefore))
                return 1;
            try {
                saveSettings({1, 2, 3, "new", "new"});
            } catch (...) {
                return 2;
            }
            return 0;
        });
        EXPECT_EQ(result, 0) << "1: fields changed by the load, 2: the save reported an error";
        EXPECT_EQ(read(file()), stored);
        EXPECT_EQ(QDir(config_ + "/Brovanta").entryList(QDir::Files | QDir::Hidden), QStringList{"1.0.reg"});
        ::chmod(QFile::encodeName(config_ + "/Brovanta").constData(), 0700);
    }
}

// Unlike a first run, a key that cannot be created leaves the fields at kBefore rather than giving
// the defaults.
TEST_F(Store, AKeyThatCannotBeCreatedIsNeitherLoadedNorSaved)
{
    // Holds also for root: nothing can be created beneath a plain file.
    write(home_.path() + "/plain", "x");
    qputenv("XDG_CONFIG_HOME", (home_.path() + "/plain/config").toUtf8());

    EXPECT_EQ(load(), kBefore);
    EXPECT_NO_THROW(saveSettings({1, 2, 3, "new", "new"}));
    EXPECT_EQ(read(home_.path() + "/plain"), "x");
    EXPECT_FALSE(QFileInfo::exists(data_)) << "nothing saved, so no key for the password either";
}

TEST_F(Store, AKeyFileThatIsAFolderIsNeitherLoadedNorSaved)
{
    // A folder stands where the settings file should be.
    QDir().mkpath(file());
    EXPECT_EQ(load(), kBefore);
    EXPECT_NO_THROW(saveSettings({1, 2, 3, "new", "new"}));
    EXPECT_TRUE(QFileInfo(file()).isDir());
}

// --- Damaged files ------------------------------------------------------------

class DamagedFile : public Store, public ::testing::WithParamInterface<std::string> {};

// Damaged text gives the defaults. The next save moves it to "1.0.reg.damaged" and writes a
// well-formed file, and a later save makes no second copy.
TEST_P(DamagedFile, LoadsDefaultsAndTheNextSaveKeepsItBeside)
{
    const std::string& damaged = GetParam();
    write(file(), damaged);

    EXPECT_EQ(load(), kDefaults);
    const StoredSettings saved{5, -6, 20, "me", "pw"};
    saveSettings(saved);

    EXPECT_EQ(read(file() + ".damaged"), damaged);
    EXPECT_FALSE(platform::parseRegistryText(read(file())).damaged);
    EXPECT_EQ(load(), saved);

    saveSettings(saved);
    EXPECT_EQ(QDir(config_ + "/Brovanta").entryList(QDir::Files | QDir::Hidden),
              (QStringList{"1.0.reg", "1.0.reg.damaged"}))
        << "a sound file is not kept again";
}

// The cases are plain text, binary bytes with a NUL (its length 11 is given so the NUL is kept),
// an unclosed key bracket, an unreadable dword and a line continuation at the end. The last,
// kTLPoll.substr(0, 21), keeps the 19 characters of the T line plus `"L`, so the file ends inside
// a value name.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, DamagedFile,
    ::testing::Values("just some text", std::string("\0\xff\xfe garbage", 11),
                      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brovanta\\1.0\n\"T\"=dword:1\n",
                      kHead + "\"T\"=dword:1\n\"L\"=dword:2\n\"poll\"=dword:fifteen\n",
                      kHead + kTLPoll + "\"password\"=hex:01,02,\\\n", kHead + kTLPoll.substr(0, 21)));

// --- Values a load cannot read ------------------------------------------------

const StoredSettings kOld{10, 20, 30, "old login", "old password"};
const StoredSettings kNew{-1, -2, 45, "new login", "new password"};

// How the stored values became unreadable.
enum class Loss {
    // Each loss leaves a well-formed file whose stored values a load still cannot use.
    KeyFileLost,
    KeyFileOfAnotherInstallation,
    KeyFileDamaged,
    SealedByteChanged,
    LoginAsDword,
    PollMissing,
};

// Names in the enum's order, indexed by its value to name each instance.
const char* const kLossNames[] = {"KeyFileLost",       "KeyFileOfAnotherInstallation", "KeyFileDamaged",
                                  "SealedByteChanged", "LoginAsDword",                 "PollMissing"};

class UnreadableValues : public Store, public ::testing::WithParamInterface<Loss> {
protected:
    void arrange(Loss loss)
    {
        switch (loss) {
        case Loss::KeyFileLost:
            saveSettings(kOld);
            ASSERT_TRUE(QFile::remove(keyFile()));
            break;
        case Loss::KeyFileOfAnotherInstallation: {
            saveSettings(kOld);
            std::string other = read(keyFile());
            // Flipping the lowest bit of the key's first byte gives a key of the same form that
            // does not match.
            other[0] = char(other[0] ^ 1);
            write(keyFile(), other);
            break;
        }
        case Loss::KeyFileDamaged:
            saveSettings(kOld);
            write(keyFile(), std::string(31, 'k'));
            break;
        case Loss::SealedByteChanged: {
            saveSettings(kOld);
            // The file is reformatted after the sealed password's last byte is flipped, so it
            // stays well-formed and only the unsealing fails.
            auto doc = platform::parseRegistryText(read(file()));
            auto sealed = storedValue("password")->data;
            sealed.back() ^= 1;
            doc.setValue("HKEY_CURRENT_USER\\Software\\Brovanta\\1.0", "password", RegistryValue::binary(sealed));
            write(file(), platform::formatRegistryText(doc));
            break;
        }
        case Loss::LoginAsDword:
            write(file(), kHead + kTLPoll + "\"login\"=dword:00000001\n");
            break;
        case Loss::PollMissing:
            write(file(), kHead + "\"T\"=dword:00000050\n\"L\"=dword:fffffb50\n\"login\"=\"me\"\n");
            break;
        }
    }
};

// The load gives the defaults and writes nothing. The first save keeps the unreadable file beside
// it, the stored values come back, and only that first save makes a copy.
TEST_P(UnreadableValues, LoadGivesTheDefaultsAndTheFirstSaveKeepsTheFileBeside)
{
    arrange(GetParam());
    const std::string stored = read(file());

    EXPECT_EQ(load(), kDefaults);
    EXPECT_EQ(namesIn(config_ + "/Brovanta"), QStringList{"1.0.reg"}) << "a load writes nothing";

    saveSettings(kNew);
    EXPECT_EQ(read(file() + ".damaged"), stored);
    EXPECT_EQ(load(), kNew);

    saveSettings(kNew);
    EXPECT_EQ(namesIn(config_ + "/Brovanta"), (QStringList{"1.0.reg", "1.0.reg.damaged"}))
        << "only the first save after the failed load keeps a copy";
}

INSTANTIATE_TEST_SUITE_P(StoredStates, UnreadableValues,
                         ::testing::Values(Loss::KeyFileLost, Loss::KeyFileOfAnotherInstallation,
                                           Loss::KeyFileDamaged, Loss::SealedByteChanged, Loss::LoginAsDword,
                                           Loss::PollMissing),
                         [](const auto& info) { return std::string(kLossNames[int(info.param)]); });

// The copy kept beside holds the values sealed with the old key, so bringing that key back with
// the copy restores kOld.
TEST_F(Store, TheKeptCopyGivesBackTheValuesWithTheKeyTheyWereSealedWith)
{
    // Settings copied to a new machine without the data folder, then the key brought over later.
    saveSettings(kOld);
    const std::string oldKey = read(keyFile());
    ASSERT_TRUE(QFile::remove(keyFile()));
    EXPECT_EQ(load(), kDefaults);
    saveSettings(kNew);

    write(keyFile(), oldKey);
    write(file(), read(file() + ".damaged"));
    EXPECT_EQ(load(), kOld);
}

// "<first run>": no file yet; "<saved>": the five values saved by the program.
class ReadableKey : public Store, public ::testing::WithParamInterface<std::string> {};

// Every readable state, from no file to an empty file to one holding only unknown values, gets no
// ".damaged" copy when saved over.
TEST_P(ReadableKey, GetsNoCopy)
{
    if (GetParam() == "<saved>")
        saveSettings(kOld);
    else if (GetParam() != "<first run>")
        write(file(), GetParam());
    load();
    saveSettings(kNew);

    EXPECT_EQ(namesIn(config_ + "/Brovanta"), QStringList{"1.0.reg"});
    EXPECT_EQ(load(), kNew);
}

INSTANTIATE_TEST_SUITE_P(StoredStates, ReadableKey,
                         ::testing::Values("<first run>", "", kHead, "<saved>", kHead + kTLPoll,
                                           kHead + kTLPoll + "\"password\"=\"old pw\"\n",
                                           // Nothing the program reads: a load drops nothing, a save keeps it.
                                           kHead + "\"note\"=\"mine\"\n"));

// --- Symbolic links -------------------------------------------------------------

TEST_F(Store, AKeyFileLinkedToAnotherFileIsLoadedAndSavedThroughTheLink)
{
    saveSettings(kOld);
    const QString target = home_.path() + "/dotfiles/brovanta.reg";
    ASSERT_TRUE(QDir().mkpath(home_.path() + "/dotfiles"));
    ASSERT_TRUE(QFile::rename(file(), target));
    ASSERT_TRUE(QFile::link(target, file()));

    EXPECT_EQ(load(), kOld);
    saveSettings(kNew);
    EXPECT_EQ(load(), kNew);

    EXPECT_EQ(QFileInfo(file()).symLinkTarget(), target) << "the link stays; the file it names is replaced";
    EXPECT_EQ(namesIn(config_ + "/Brovanta"), QStringList{"1.0.reg"});
    EXPECT_EQ(namesIn(home_.path() + "/dotfiles"), QStringList{"brovanta.reg"});
}

// In both cases the link leads to no file. The load leaves kBefore, and the save throws naming
// "T", the first value. The link stays, nothing is made where it points, and no protection key is
// made.
TEST_F(Store, AKeyFileLinkedToNothingFailsTheSaveAtItsFirstValue)
{
    struct Case {
        const char* label;
        QString linkTarget;
    };
    for (const Case& c : {Case{"dangling link", home_.path() + "/dotfiles/brovanta.reg"},
                          Case{"link to itself", "1.0.reg"}}) {
        SCOPED_TRACE(c.label);
        QDir(config_).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(config_ + "/Brovanta"));
        ASSERT_EQ(::symlink(QFile::encodeName(c.linkTarget).constData(), QFile::encodeName(file()).constData()), 0);

        EXPECT_EQ(load(), kBefore) << "nothing to read";
        try {
            saveSettings(kNew);
            ADD_FAILURE() << "the save ends without an error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Failed to set data for 'T'");
        }

        // A relative target is read from the link's own folder.
        EXPECT_EQ(QFileInfo(file()).symLinkTarget(), QFileInfo(c.linkTarget).isAbsolute()
                                                          ? c.linkTarget
                                                          : config_ + "/Brovanta/" + c.linkTarget);
        EXPECT_EQ(namesIn(config_ + "/Brovanta"), QStringList{"1.0.reg"});
        EXPECT_FALSE(QFileInfo::exists(home_.path() + "/dotfiles")) << "nothing is made where the link points";
        EXPECT_FALSE(QFileInfo::exists(data_)) << "nothing saved, not even a protection key";
    }
}

// --- Saves that fail or are cut short -----------------------------------------

const char* const kOrder[] = {"T", "L", "poll", "login", "password"};

// The stored state when the values before `failedAt` were written and the others not.
StoredSettings partlySaved(int failedAt)
{
    StoredSettings s = kOld;
    if (failedAt > 0)
        s.WinTop = kNew.WinTop;
    if (failedAt > 1)
        s.WinLeft = kNew.WinLeft;
    if (failedAt > 2)
        s.PollMinutes = kNew.PollMinutes;
    if (failedAt > 3)
        s.Login = kNew.Login;
    return s;
}

class FailedWrite : public Store, public ::testing::WithParamInterface<int> {};

TEST_P(FailedWrite, EndsTheSaveNamingTheValueAndKeepsTheRestOld)
{
    const int failing = GetParam();
    saveSettings(kOld);
    int writes = 0;
    // Each value is written and renamed into place on its own. The hook counts the renames and
    // throws at the `failing`-th one, which the save reports under that value's name.
    platform::files::setSaveHookForTesting([&](platform::files::SaveStage stage) {
        if (stage == platform::files::SaveStage::BeforeRename && writes++ == failing)
            throw std::runtime_error("disk full");
    });
    try {
        saveSettings(kNew);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), std::string("Failed to set data for '") + kOrder[failing] + "'");
    }
    platform::files::setSaveHookForTesting(nullptr);

    EXPECT_EQ(writes, failing + 1) << "no value is written after the failing one";
    EXPECT_EQ(load(), partlySaved(failing));
    // A failed write leaves no temporary file beside the settings file.
    EXPECT_EQ(QDir(config_ + "/Brovanta").entryList(QDir::Files | QDir::Hidden), QStringList{"1.0.reg"});
}

INSTANTIATE_TEST_SUITE_P(EachValue, FailedWrite, ::testing::Range(0, 5),
                         [](const auto& info) { return std::string(kOrder[info.param]); });

// XDG_DATA_HOME under a plain file makes the protection key impossible to create. T, L, poll and
// login are still written, the password keeps its old sealed bytes, and loading with the real data
// folder gives partlySaved(4).
TEST_F(Store, APasswordThatCannotBeProtectedFailsItsWriteOnly)
{
    saveSettings(kOld);
    const auto oldPassword = storedValue("password");

    write(home_.path() + "/plain", "x");
    qputenv("XDG_DATA_HOME", (home_.path() + "/plain/data").toUtf8());
    try {
        saveSettings(kNew);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'password'");
    }

    EXPECT_EQ(storedValue("password"), oldPassword);
    qputenv("XDG_DATA_HOME", data_.toUtf8());
    EXPECT_EQ(load(), partlySaved(4));
}

struct KillCase {
    platform::files::SaveStage stage;
    int atWrite;  // 0: "T" ... 4: "password"
};

class KilledDuringSave : public Store, public ::testing::WithParamInterface<KillCase> {};

// The child kills itself at the chosen stage of the chosen value's write. The file left behind
// must parse undamaged and hold exactly the values written before that write, and the next save
// must still succeed.
TEST_P(KilledDuringSave, LeavesNoTornFile)
{
    const auto [stage, atWrite] = GetParam();
    saveSettings(kOld);

    const pid_t child = ::fork();
    if (child == 0) {
        int writes = 0;
        platform::files::setSaveHookForTesting([&, stage = stage, atWrite = atWrite](platform::files::SaveStage now) {
            if (now == stage && writes++ == atWrite)
                ::raise(SIGKILL);
        });
        saveSettings(kNew);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save ran to its end";

    const auto doc = platform::parseRegistryText(read(file()));
    EXPECT_FALSE(doc.damaged) << doc.damage;
    EXPECT_EQ(load(), partlySaved(atWrite));

    // The next save goes through beside whatever the killed one left.
    saveSettings(kNew);
    EXPECT_EQ(load(), kNew);
}

INSTANTIATE_TEST_SUITE_P(Stages, KilledDuringSave,
                         ::testing::Values(KillCase{platform::files::SaveStage::HalfWritten, 0},
                                           KillCase{platform::files::SaveStage::BeforeRename, 2},
                                           KillCase{platform::files::SaveStage::HalfWritten, 4},
                                           KillCase{platform::files::SaveStage::BeforeRename, 4}),
                         [](const auto& info) {
                             const bool half = info.param.stage == platform::files::SaveStage::HalfWritten;
                             return std::string(half ? "HalfWritten_" : "BeforeRename_") + kOrder[info.param.atWrite];
                         });

// --- What a killed save leaves behind ----------------------------------------

// By the write killed: 0 "T", 4 the protection key, 5 "password".
const char* const kLeftoverNames[] = {"KeyFileHoldingTheClearPassword", "", "", "", "ProtectionKey",
                                      "KeyFileAtThePassword"};

class KilledSaveLeftovers : public Store, public ::testing::WithParamInterface<KillCase> {};

// After a save killed at each chosen write, exactly one temporary file matches the save's naming
// pattern. The next load removes it and leaves every look-alike name, the folder, the link and the
// link's target.
TEST_P(KilledSaveLeftovers, AreRemovedAtTheNextStartAndNothingElseIs)
{
    // The first save after an earlier install, which kept the password in
    // clear: the key file's temporary holds it until it is renamed. There is
    // no protection key yet, so write 4 makes it and write 5 is "password".
    write(file(), kHead + kTLPoll + "\"password\"=\"Zq9-hunter-Secret\"\n");
    const QString keyFolder = config_ + "/Brovanta";
    const QString dataFolder = data_ + "/Brovanta";
    // Names like ours that are not ours; each must survive.
    const QStringList keyLookAlikes = {".1.0.reg.ABC",      ".1.0.reg.ABCDEFG",   "x.1.0.reg.ABCDEF",
                                       ".other.reg.ABCDEF", ".1.0.reg.AB-DEF",    ".1.0.REG.ABCDEF",
                                       "1.0.reg.ABCDEF",    "..1.0.reg.ABCDEF",   ".1.0.reg.ABCDEF.1",
                                       ".protect.key.ABCDEF", ".1.0.reg.damaged", ".1.0.reg.ABCDE\xC3\xA9"};
    const QStringList dataLookAlikes = {".protect.key.ABC", ".protect.key.ABCDEFG", ".protect.keyABCDEF",
                                        ".1.0.reg.ABCDEF"};
    for (const QString& name : keyLookAlikes)
        write(keyFolder + "/" + name, "mine");
    for (const QString& name : dataLookAlikes)
        write(dataFolder + "/" + name, "mine");
    // A folder and a link with names of our own pattern are not files a save made.
    ASSERT_TRUE(QDir().mkpath(keyFolder + "/.1.0.reg.QWERTY"));
    write(keyFolder + "/.1.0.reg.QWERTY/inside", "mine");
    write(home_.path() + "/elsewhere", "mine");
    ASSERT_TRUE(QFile::link(home_.path() + "/elsewhere", keyFolder + "/.1.0.reg.LINKED"));

    const auto [stage, atWrite] = GetParam();
    const pid_t child = ::fork();
    if (child == 0) {
        int writes = 0;
        platform::files::setSaveHookForTesting([&, stage = stage, atWrite = atWrite](platform::files::SaveStage now) {
            if (now == stage && writes++ == atWrite)
                ::raise(SIGKILL);
        });
        saveSettings(kNew);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save ran to its end";

    QStringList stale;
    // A save's temporary is a dot, the base name, a dot and six letters or digits, and it is a
    // regular file, not a link.
    for (const auto& [folder, pattern] : {std::pair{keyFolder, "^\\.1\\.0\\.reg\\.[A-Za-z0-9]{6}$"},
                                          std::pair{dataFolder, "^\\.protect\\.key\\.[A-Za-z0-9]{6}$"}})
        for (const QString& name : namesIn(folder))
            if (QRegularExpression(pattern).match(name).hasMatch() && QFileInfo(folder + "/" + name).isFile()
                && !QFileInfo(folder + "/" + name).isSymLink())
                stale << name;
    ASSERT_EQ(stale.size(), 1) << "the killed save left its temporary file: " << stale.join(' ').toStdString();
    const QStringList keyFolderBefore = namesIn(keyFolder);
    const QStringList dataFolderBefore = namesIn(dataFolder);

    load();

    QStringList keyFolderAfter = keyFolderBefore;
    // The stale name is removed from both expected lists; it exists in only one folder, so the
    // other list is unchanged.
    keyFolderAfter.removeAll(stale.front());
    QStringList dataFolderAfter = dataFolderBefore;
    dataFolderAfter.removeAll(stale.front());
    EXPECT_EQ(namesIn(keyFolder), keyFolderAfter);
    EXPECT_EQ(namesIn(dataFolder), dataFolderAfter);
    for (const QString& name : keyLookAlikes)
        EXPECT_EQ(read(keyFolder + "/" + name), "mine") << name.toStdString();
    for (const QString& name : dataLookAlikes)
        EXPECT_EQ(read(dataFolder + "/" + name), "mine") << name.toStdString();
    EXPECT_EQ(read(keyFolder + "/.1.0.reg.QWERTY/inside"), "mine");
    EXPECT_EQ(read(home_.path() + "/elsewhere"), "mine");
}

INSTANTIATE_TEST_SUITE_P(Stages, KilledSaveLeftovers,
                         ::testing::Values(KillCase{platform::files::SaveStage::BeforeRename, 0},
                                           KillCase{platform::files::SaveStage::HalfWritten, 4},
                                           KillCase{platform::files::SaveStage::BeforeRename, 5}),
                         [](const auto& info) { return std::string(kLeftoverNames[info.param.atWrite]); });

// --- Copies of the password in memory ------------------------------------------

// Whether `needle` is in the process's private writable memory other than its
// stack: the heap, anonymous mappings and data segments, where a core dump
// would show it.
bool inWritableMemory(std::string_view needle)
{
    FILE* maps = std::fopen("/proc/self/maps", "r");
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    // Without the two /proc files the search could not run at all, so the process aborts.
    if (!maps || memory < 0)
        std::abort();
    bool found = false;
    char line[1024];
    char chunk[1 << 16];
    while (!found && std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0;
        unsigned long end = 0;
        // Room for the four permission letters, such as "rw-p", and a terminator.
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &start, &end, perms) != 3 || perms[0] != 'r' || perms[1] != 'w'
            || perms[3] != 'p' || std::strstr(line, "[stack]"))
            continue;
        // Chunks overlap by the needle's length, so none is missed at a seam.
        for (unsigned long at = start; !found && at < end; at += sizeof chunk - needle.size()) {
            // A short or failed read ends the region; the region may be partly unreadable.
            const ssize_t n = ::pread(memory, chunk, std::min<unsigned long>(sizeof chunk, end - at), off_t(at));
            if (n <= 0)
                break;
            found = std::string_view(chunk, std::size_t(n)).find(needle) != std::string_view::npos;
            if (std::size_t(n) < sizeof chunk)
                break;
        }
    }
    // The chunk buffer may hold the needle itself, so it is wiped before returning.
    sodium_memzero(chunk, sizeof chunk);
    ::close(memory);
    std::fclose(maps);
    return found;
}

// Runs in a child, so the replaced deletes and the memory scan see only the load and save, and an
// exit code reports the result.
TEST_F(Store, LoadAndSaveLeaveNoCopyOfTheClearPasswordInMemory)
{
    ASSERT_TRUE(QDir().mkpath(config_ + "/Brovanta"));
    const pid_t child = ::fork();
    if (child == 0) {
        // The password is made here, on the stack, and never passes through
        // the test's own heap.
        const std::string_view shifted = "[r:.ivoufs.Tfdsfu.xfou.ipnf.tbgf.boe.tpvoe";
        char password[64];
        // The password is derived byte by byte from `shifted`, subtracting one from each, into a
        // stack buffer.
        for (std::size_t i = 0; i < shifted.size(); ++i)
            password[i] = char(shifted[i] - 1);
        const std::string_view clear(password, shifted.size());

        // An earlier install's clear password, written without a stray copy.
        std::string text;
        // Reserving 512 bytes up front means no append reallocates, so no freed block keeps part
        // of the text.
        text.reserve(512);
        text.append(kHead).append(kTLPoll).append("\"password\"=\"").append(clear).append("\"\n");
        const int fd = ::open(QFile::encodeName(file()).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
        // The text held the clear password, so it is wiped once written.
        sodium_memzero(text.data(), text.size());
        if (!written)
            ::_exit(3);

        // From here on every freed block is searched until the password in `s` is wiped.
        freedSecret = clear;
        StoredSettings s;
        loadSettings(s);
        if (s.Password != clear)
            ::_exit(4);
        saveSettings(s);
        loadSettings(s);
        sodium_memzero(s.Password.data(), s.Password.size());
        freedSecret = {};
        // A block freed by the allocator has its first bytes overwritten with
        // the allocator's own pointers; the rest of the password shows.
        const bool left = inWritableMemory(clear.substr(16));
        ::_exit(unwipedFrees > 0 ? 1 : left ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status), 0)
        << "1: a block holding it was freed unwiped; 2: a copy is still held; 3: no settings file; 4: not loaded";
}

}  // namespace
