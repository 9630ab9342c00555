// The settings store on this platform's backends: the REGEDIT4 file and the
// password sealed under a key file. What only the file has: hand-edited and
// damaged text, file modes and links, saves that fail or are killed midway,
// the leftovers of killed saves, the protection key, the user's folders.
#include "settings/PlatformSettings.h"
#include "settings/RegistryText.h"
#include "settings/SaveFailed.h"
#include "settings/Secret.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "support/FaultyFileSystem.h"
#include "support/FileHelpers.h"
#include "support/FileSettingsBackend.h"
#include "support/SettingsSamples.h"
#include "support/TestKeyring.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <regex>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using settings::RegistryValue;
using settings::StoredSettings;
using testing_support::FaultyFileSystem;
using testing_support::FileSettingsBackend;
using testing_support::namesIn;
using testing_support::readFile;
using testing_support::writeFile;
using Names = std::vector<std::string>;

// While set, every block freed through operator delete is searched for it
// first: a copy of the password freed unwiped stays in the heap, where a core
// dump shows it, until the block happens to be reused.
static std::string_view freedSecret;
// Counts freed blocks that still held freedSecret; the memory test's child exits with 1 when it is
// above zero.
static int unwipedFrees = 0;

// Searches the block's whole usable size, which can exceed what was asked for, since stale bytes
// past a string's length leave with the block too. Null blocks and an empty needle are skipped. It
// only builds string_views, so it allocates nothing while running inside operator delete.
static void searchFreedBlock(void* block) noexcept
{
    if (block && !freedSecret.empty()
        && std::string_view(static_cast<const char*>(block), ::malloc_usable_size(block)).find(freedSecret)
            != std::string_view::npos)
        ++unwipedFrees;
}

// Paired with the deletes below, which free what it allocates. GCC cannot see
// the pairing and warns at every inlined delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    // malloc(0) may return null, so a zero-size request asks for one byte and never throws. Every
    // block comes from malloc, so the deletes below can free it and malloc_usable_size can measure
    // it.
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

// Searched before free, while the bytes are still as the caller left them.
void operator delete(void* block) noexcept
{
    searchFreedBlock(block);
    std::free(block);
}

// The sized form is replaced as well, so frees that pass a size are searched too.
void operator delete(void* block, std::size_t) noexcept
{
    searchFreedBlock(block);
    std::free(block);
}

using testing_support::kBefore;
using testing_support::kDefaults;
using testing_support::kNew;
using testing_support::kOld;
namespace {

// The text a first load writes to a settings file that did not exist.
const std::string& kHead = testing_support::kKeyFileHead;
// T, L and poll as the store writes them: 0x50 is 80, 0xfffffb50 is -1200 as a 32-bit two's
// complement, 0x1e is 30, the fields {80, -1200, 30} expected below.
const std::string kTLPoll = "\"T\"=dword:00000050\n\"L\"=dword:fffffb50\n\"poll\"=dword:0000001e\n";

// Bytes as a registry hex list, lower case and comma-separated: {0x01, 0xab} gives "01,ab". The
// four-byte buffer holds a comma, two digits and the terminating zero.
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

// Each test gets its own temporary home and a file backend whose settings file, protection key and
// folders all lie under it.
class Store : public ::testing::Test {
protected:
    std::string file() const { return backend_.file(); }
    std::string keyFile() const { return backend_.protectionKeyFile(); }
    const std::string& config() const { return backend_.configFolder(); }
    const std::string& data() const { return backend_.dataFolder(); }
    const std::string& home() const { return home_.path(); }

    // Loads over kBefore, so fields the store gives nothing for, or a load it refuses, read as
    // kBefore.
    StoredSettings load() { return testing_support::loadedOver(kBefore, backend_.store()); }
    void save(const StoredSettings& s) { backend_.store().save(s); }

    // Every file under the test's home, as bytes.
    std::vector<std::pair<std::string, std::string>> everyFile() const
    {
        std::vector<std::pair<std::string, std::string>> all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home()))
            if (entry.is_regular_file())
                all.emplace_back(entry.path().string(), readFile(entry.path().string()));
        return all;
    }

    testing_support::TemporaryFolder home_;
    FileSettingsBackend backend_{home_.path()};
};

// --- Loading what only the file may hold --------------------------------------

struct TextCase {
    const char* label;
    std::string text;
    StoredSettings expected;
};

// gtest prints a case by its label instead of its text.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

class LoadFileText : public Store, public ::testing::WithParamInterface<TextCase> {};

// A load gives the expected fields and leaves the file's bytes as they were.
TEST_P(LoadFileText, GivesTheFields)
{
    writeFile(file(), GetParam().text);

    EXPECT_EQ(load(), GetParam().expected);
    EXPECT_EQ(readFile(file()), GetParam().text) << "a load never writes";
}

// An empty file, a value continued past the last line, an unreadable T or login, a version-5
// header or only another key all give the defaults. An unreadable "note" or a stray line is passed
// over. A byte-order mark, other letter case, CRLF line ends, spaces around "=" and short or
// upper-case hex digits are all read.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, LoadFileText,
    ::testing::Values(TextCase{"EmptyFile", "", kDefaults},
                      TextCase{"PasswordUnreadable", kHead + kTLPoll + "\"password\"=hex:01,02,\\\n", kDefaults},
                      TextCase{"UnreadableT", kHead + "\"T\"=dword:zz\n\"L\"=dword:1\n\"poll\"=dword:1\n", kDefaults},
                      TextCase{"UnreadableLogin", kHead + kTLPoll + "\"login\"=\"abc\n", kDefaults},
                      TextCase{"UnreadableOtherValue", kHead + kTLPoll + "\"note\"=what?\n", {80, -1200, 30, "", ""}},
                      TextCase{"StrayLine",
                               kHead + "\"T\"=dword:00000050\nmy notes\n\"L\"=dword:fffffb50\n\"poll\"=dword:1e\n",
                               {80, -1200, 30, "", ""}},
                      TextCase{"NotARegistryFile",
                               "Windows Registry Editor Version 5.00\n\n" + kHead.substr(10) + kTLPoll, kDefaults},
                      TextCase{"OtherKeyOnly", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brovanta\\2.0]\n" + kTLPoll,
                               kDefaults},
                      TextCase{"HandWrittenCase",
                               "\xEF\xBB\xBFregedit4\r\n\r\n[hkey_current_user\\software\\BROVANTA\\1.0]\r\n"
                               "\"t\"=DWORD:50\r\n\"l\" = dword:FFFFFB50\r\n\"POLL\"=dword:1e\r\n",
                               {80, -1200, 30, "", ""}}),
    [](const auto& info) { return std::string(info.param.label); });

// A first load writes kHead as the settings file and makes no data folder.
TEST_F(Store, FirstRunCreatesTheEmptyKeyFileAndNoProtectionKey)
{
    EXPECT_EQ(load(), kDefaults);
    EXPECT_EQ(readFile(file()), kHead);
    EXPECT_FALSE(testing_support::exists(data())) << "no key for the password is made by a load";
}

// --- Saving -----------------------------------------------------------------

TEST_F(Store, SavesTheValuesInOrderInTheRegistryFormat)
{
    // A login with a quote and a backslash is written escaped: a"b\c becomes "a\"b\\c".
    save({80, -1200, 30, "a\"b\\c", "pw"});

    const std::string text = readFile(file());
    const std::string expectedStart = kHead
        + "\"T\"=dword:00000050\n\"L\"=dword:fffffb50\n\"poll\"=dword:0000001e\n\"login\"=\"a\\\"b\\\\c\"\n"
          "\"password\"=hex:01,";
    EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
    const auto password = backend_.storedValue("password");
    ASSERT_TRUE(password);
    EXPECT_EQ(password->type, settings::RegBinary);
    // The sealed "pw" is 41 overhead bytes plus its 2 bytes, kept as a binary value.
    EXPECT_EQ(password->data.size(), 41u + 2u);
    EXPECT_FALSE(settings::parseRegistryText(text).damaged);
}

TEST_F(Store, ThePasswordIsInNoFileInClear)
{
    const std::string password = "Zq9-hunter-Secret";
    writeFile(file(), kHead + kTLPoll + "\"password\"=\"" + password + "\"\n");  // an earlier install's clear password
    StoredSettings s = load();
    ASSERT_EQ(s.password, password);
    // Saved twice, so a save over an already sealed password is covered too.
    save(s);
    save(s);

    // The password is looked for both as text and as the hex list a binary value of it would show.
    const std::string asHex = hexList(std::vector<std::uint8_t>(password.begin(), password.end()));
    const auto all = everyFile();
    // At least the settings file and the protection key exist.
    EXPECT_GE(all.size(), 2u);
    for (const auto& [path, bytes] : all) {
        EXPECT_EQ(bytes.find(password), std::string::npos) << path;
        EXPECT_EQ(bytes.find(asHex), std::string::npos) << path;
    }
    EXPECT_EQ(backend_.storedValue("password")->type, settings::RegBinary);
    EXPECT_EQ(load().password, password);
}

// --- Keys that cannot be opened with all access rights ----------------------

// Runs `body` in a child process that root's power to ignore file modes does
// not reach: as root it drops to the unprivileged user "nobody" first.
int runUnprivileged(const std::string& tree, const std::function<int()>& body)
{
    if (::geteuid() == 0) {
        const uid_t nobody = 65534;
        ::chown(tree.c_str(), nobody, nobody);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree))
            ::lchown(entry.path().c_str(), nobody, nobody);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(Store, AKeyTheUserMayReadButNotChangeIsNeitherLoadedNorSaved)
{
    const std::string stored = kHead + kTLPoll + "\"login\"=\"a\"\n";
    struct Case {
        const char* label;
        unsigned fileMode;
        unsigned folderMode;
        bool linked;  // the key file is a link to the file (a person's dotfiles)
    };
    // The unprivileged child must get no values from the load and no error from the save;
    // afterwards the file is unchanged and its folder holds nothing else.
    for (const Case c :
         {Case{"read-only file", 0400, 0700, false}, Case{"read-only folder", 0600, 0500, false},
          Case{"both read-only", 0400, 0500, false}, Case{"read-only file behind a link", 0400, 0700, true}}) {
        // Each case starts without the file; the folder is given 0700 again after its checks so
        // the next case can remove the file.
        SCOPED_TRACE(c.label);
        testing_support::removeAll(file());
        if (c.linked) {
            const std::string target = home() + "/dotfiles/brovanta.reg";
            writeFile(target, stored);
            ASSERT_EQ(::symlink(target.c_str(), file().c_str()), 0);
        }
        // In the linked case this writes through the link, so the target holds the settings and
        // the chmod below reaches the target.
        writeFile(file(), stored);
        ::chmod(file().c_str(), c.fileMode);
        ::chmod(backend_.fileFolder().c_str(), c.folderMode);

        const int result = runUnprivileged(home(), [&] {
            if (backend_.store().load().values)
                return 1;
            try {
                backend_.store().save({1, 2, 3, "new", "new"});
            } catch (...) {
                return 2;
            }
            return 0;
        });
        EXPECT_EQ(result, 0) << "1: fields changed by the load, 2: the save reported an error";
        EXPECT_EQ(readFile(file()), stored);
        EXPECT_EQ(namesIn(backend_.fileFolder()), Names{"1.0.reg"});
        ::chmod(backend_.fileFolder().c_str(), 0700);
    }
}

TEST_F(Store, AKeyThatCannotBeCreatedIsNeitherLoadedNorSaved)
{
    // Holds also for root: nothing can be created beneath a plain file.
    writeFile(home() + "/plain", "x");
    // The settings folder lies beneath a plain file, so nothing can be created there; the data
    // folder is the usual one.
    FileSettingsBackend beneathAFile(FileSettingsBackend::Folders{home() + "/plain/config", data()});

    EXPECT_FALSE(beneathAFile.store().load().values);
    EXPECT_NO_THROW(beneathAFile.store().save({1, 2, 3, "new", "new"}));
    EXPECT_EQ(readFile(home() + "/plain"), "x");
    EXPECT_FALSE(testing_support::exists(data())) << "nothing saved, so no key for the password either";
}

TEST_F(Store, AKeyFileThatIsAFolderIsNeitherLoadedNorSaved)
{
    // The settings file's path is made a folder.
    std::filesystem::create_directories(file());
    EXPECT_EQ(load(), kBefore);
    EXPECT_NO_THROW(save({1, 2, 3, "new", "new"}));
    EXPECT_TRUE(testing_support::isFolder(file()));
}

// --- Damaged files ------------------------------------------------------------

class DamagedFile : public Store, public ::testing::WithParamInterface<std::string> {};

TEST_P(DamagedFile, LoadsDefaultsAndTheNextSaveKeepsItBeside)
{
    const std::string& damaged = GetParam();
    writeFile(file(), damaged);

    EXPECT_EQ(load(), kDefaults);
    const StoredSettings saved{5, -6, 20, "me", "pw"};
    save(saved);

    EXPECT_EQ(readFile(file() + ".damaged"), damaged);
    EXPECT_FALSE(settings::parseRegistryText(readFile(file())).damaged);
    EXPECT_EQ(load(), saved);

    save(saved);
    EXPECT_EQ(namesIn(backend_.fileFolder()), (Names{"1.0.reg", "1.0.reg.damaged"}))
        << "a sound file is not kept again";
}

// Plain text; binary bytes with a zero (the length 11 keeps them all); a key line missing its
// closing bracket; a dword that is not hex; a value continued past the end; and kTLPoll cut after
// 21 characters, which ends inside the name "L.
INSTANTIATE_TEST_SUITE_P(HandEdited, DamagedFile,
                         ::testing::Values("just some text", std::string("\0\xff\xfe garbage", 11),
                                           "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brovanta\\1.0\n\"T\"=dword:1\n",
                                           kHead + "\"T\"=dword:1\n\"L\"=dword:2\n\"poll\"=dword:fifteen\n",
                                           kHead + kTLPoll + "\"password\"=hex:01,02,\\\n",
                                           kHead + kTLPoll.substr(0, 21)));

// An empty settings file holds nothing to lose, so the save replaces it without a .damaged copy.
TEST_F(Store, AnEmptyFileGetsNoCopy)
{
    writeFile(file(), "");
    load();
    save(kNew);

    EXPECT_EQ(namesIn(backend_.fileFolder()), Names{"1.0.reg"});
    EXPECT_EQ(load(), kNew);
}

// --- A protection key that cannot open the stored password ---------------------

enum class KeyLoss { Lost, OfAnotherInstallation, Damaged };
// Test names indexed by KeyLoss's value, so their order must follow the enum's.
const char* const kKeyLossNames[] = {"KeyFileLost", "KeyFileOfAnotherInstallation", "KeyFileDamaged"};

class LostProtectionKey : public Store, public ::testing::WithParamInterface<KeyLoss> {};

TEST_P(LostProtectionKey, LoadGivesTheDefaultsAndTheFirstSaveKeepsTheFileBeside)
{
    // kOld seals a password under the key; each loss then leaves no key, a key flipped in one bit,
    // or 31 bytes, one short of a key.
    save(kOld);
    switch (GetParam()) {
    case KeyLoss::Lost:
        testing_support::removeAll(keyFile());
        break;
    case KeyLoss::OfAnotherInstallation: {
        std::string other = readFile(keyFile());
        other[0] = char(other[0] ^ 1);
        writeFile(keyFile(), other);
        break;
    }
    case KeyLoss::Damaged:
        writeFile(keyFile(), std::string(31, 'k'));
        break;
    }
    // The file's bytes before any save, which the first save must keep.
    const std::string stored = readFile(file());

    EXPECT_EQ(load(), kDefaults);
    EXPECT_EQ(namesIn(backend_.fileFolder()), Names{"1.0.reg"}) << "a load writes nothing";

    save(kNew);
    EXPECT_EQ(readFile(file() + ".damaged"), stored);
    EXPECT_EQ(load(), kNew);

    save(kNew);
    EXPECT_EQ(namesIn(backend_.fileFolder()), (Names{"1.0.reg", "1.0.reg.damaged"}))
        << "only the first save after the failed load keeps a copy";
}

INSTANTIATE_TEST_SUITE_P(ProtectionKeys, LostProtectionKey,
                         ::testing::Values(KeyLoss::Lost, KeyLoss::OfAnotherInstallation, KeyLoss::Damaged),
                         [](const auto& info) { return std::string(kKeyLossNames[int(info.param)]); });

TEST_F(Store, TheKeptCopyGivesBackTheValuesWithTheKeyTheyWereSealedWith)
{
    // Settings copied to a new machine without the data folder, then the key brought over later.
    save(kOld);
    const std::string oldKey = readFile(keyFile());
    testing_support::removeAll(keyFile());
    // With the key gone the load gives the defaults; the save then keeps the kOld file aside and
    // seals kNew under a key made anew.
    EXPECT_EQ(load(), kDefaults);
    save(kNew);

    // Bringing back the old key and the kept file gives kOld again, so the copy kept its bytes
    // intact.
    writeFile(keyFile(), oldKey);
    writeFile(file(), readFile(file() + ".damaged"));
    EXPECT_EQ(load(), kOld);
}

// --- Symbolic links -------------------------------------------------------------

TEST_F(Store, AKeyFileLinkedToAnotherFileIsLoadedAndSavedThroughTheLink)
{
    // The settings file is moved elsewhere and linked back by an absolute path; saves replace the
    // file the link names, so the link stays and no temporary file is left in either folder.
    save(kOld);
    const std::string target = home() + "/dotfiles/brovanta.reg";
    std::filesystem::create_directories(home() + "/dotfiles");
    std::filesystem::rename(file(), target);
    ASSERT_EQ(::symlink(target.c_str(), file().c_str()), 0);

    EXPECT_EQ(load(), kOld);
    save(kNew);
    EXPECT_EQ(load(), kNew);

    EXPECT_EQ(std::filesystem::read_symlink(file()).string(), target)
        << "the link stays; the file it names is replaced";
    EXPECT_EQ(namesIn(backend_.fileFolder()), Names{"1.0.reg"});
    EXPECT_EQ(namesIn(home() + "/dotfiles"), Names{"brovanta.reg"});
}

TEST_F(Store, AKeyFileLinkedToNothingFailsTheSaveAtItsFirstValue)
{
    // One absolute target that does not exist, and "1.0.reg", which resolves beside the link to
    // the link itself. The save fails at T, its first write, naming the link; nothing is made
    // where it points, and no protection key is made, since the save stops before the password.
    for (const std::string& linkTarget : {home() + "/dotfiles/brovanta.reg", std::string("1.0.reg")}) {
        SCOPED_TRACE(linkTarget);
        testing_support::removeAll(config());
        std::filesystem::create_directories(backend_.fileFolder());
        ASSERT_EQ(::symlink(linkTarget.c_str(), file().c_str()), 0);

        EXPECT_EQ(load(), kBefore) << "nothing to read";
        try {
            save(kNew);
            ADD_FAILURE() << "the save ends without an error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Failed to set data for 'T': \"" + file() + "\" is a symbolic link that leads to no file");
        }

        EXPECT_EQ(std::filesystem::read_symlink(file()).string(), linkTarget);
        EXPECT_EQ(namesIn(backend_.fileFolder()), Names{"1.0.reg"});
        EXPECT_FALSE(testing_support::exists(home() + "/dotfiles")) << "nothing is made where the link points";
        EXPECT_FALSE(testing_support::exists(data())) << "nothing saved, not even a protection key";
    }
}

// Links made by dotfile tools (GNU Stow, chezmoi, home-manager): the file is
// moved into a folder of the user's and a link left in its place. Returns
// where the file went.
std::string moveIntoDotfiles(const std::string& file, const std::string& dotfiles)
{
    // The file keeps its name in the new folder and is linked back by that absolute path.
    const std::string target = dotfiles + "/" + std::filesystem::path(file).filename().string();
    std::filesystem::create_directories(dotfiles);
    std::filesystem::rename(file, target);
    std::filesystem::create_symlink(target, file);
    return target;
}

TEST_F(Store, ALinkedKeyFileAndProtectionKeyOfTheUsersOwnAreReadAndReplacedWhereTheyLead)
{
    save(kOld);
    const std::string dotfiles = home() + "/dotfiles";
    const std::string settingsTarget = moveIntoDotfiles(file(), dotfiles);
    const std::string keyTarget = moveIntoDotfiles(keyFile(), dotfiles);
    const std::string key = readFile(keyTarget);

    // Both links are followed: the settings file and the key are read where they lead.
    EXPECT_EQ(load(), kOld) << "the password opens with the key the link leads to";
    save(kNew);
    EXPECT_EQ(load(), kNew);

    // Both links stay, and both targets end up readable by their owner only.
    for (const auto& [link, target] : {std::pair{file(), settingsTarget}, std::pair{keyFile(), keyTarget}}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), target) << "the link stays";
        EXPECT_EQ(testing_support::fileMode(target), 0600u);
    }
    const auto saved = settings::parseRegistryText(readFile(settingsTarget));
    const settings::RegistryEntry* login = saved.findValue(testing_support::kSettingsKeyName, "login");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->value, RegistryValue::string(kNew.login)) << "the file the link leads to holds the save";
    EXPECT_EQ(readFile(keyTarget), key) << "the key is used, not made anew";
    EXPECT_EQ(namesIn(dotfiles), (Names{"1.0.reg", "protect.key"})) << "no copy, no temporary file";
    EXPECT_EQ(namesIn(backend_.fileFolder()), Names{"1.0.reg"});
    EXPECT_EQ(namesIn(backend_.protectionKeyFolder()), Names{"protect.key"});
}

TEST_F(Store, AClearPasswordIsSealedWithALinkedProtectionKey)
{
    // A clear password from an earlier install is sealed with the key reached through the link,
    // and the link stays.
    save(kOld);
    const std::string keyTarget = moveIntoDotfiles(keyFile(), home() + "/dotfiles");
    const std::string password = "Zq9-hunter-Secret";
    writeFile(file(), kHead + kTLPoll + "\"password\"=\"" + password + "\"\n");  // an earlier install's

    StoredSettings s = load();
    ASSERT_EQ(s.password, password);
    save(s);

    EXPECT_EQ(backend_.storedValue("password")->type, settings::RegBinary);
    EXPECT_EQ(readFile(file()).find(password), std::string::npos);
    EXPECT_EQ(load(), s);
    EXPECT_EQ(std::filesystem::read_symlink(keyFile()).string(), keyTarget);
}

// Everything under `folder`, in name order: kinds, modes, owners and file contents.
Names treeState(const std::string& folder)
{
    Names state;
    // lstat describes a link itself, not what it leads to, and the mode includes the file-type
    // bits, so a file turned into a link or folder shows as a change. Sorted so the listing does
    // not rest on iteration order.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        state.push_back(entry.path().string() + " mode " + std::to_string(info.st_mode) + " owner "
                        + std::to_string(info.st_uid));
        if (S_ISREG(info.st_mode))
            state.back() += ": " + readFile(entry.path().string());
    }
    std::sort(state.begin(), state.end());
    return state;
}

struct UnfollowedCase {
    const char* label;
    bool protectionKey;  // the link is the protection key, else the settings file
    // Makes what the link points to in the folder given; returns the link's text.
    std::function<std::string(const std::string& elsewhere)> makeTarget;
    const char* why;  // "which ..."; null: the link leads to no file
    // The case needs root to give the target to another user.
    bool asRoot = false;
};

void PrintTo(const UnfollowedCase& c, std::ostream* os) { *os << c.label; }

class UnfollowedLink : public Store, public ::testing::WithParamInterface<UnfollowedCase> {};

TEST_P(UnfollowedLink, IsReadNeverAndNamedWhenTheSaveFails)
{
    const UnfollowedCase& c = GetParam();
    if (c.asRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    // kOld is saved first, so the settings file and the protection key both exist before one of
    // them is replaced by the link.
    save(kOld);
    const std::string link = c.protectionKey ? keyFile() : file();
    const std::string elsewhere = home() + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::string pointsTo = c.makeTarget(elsewhere);
    testing_support::removeAll(link);
    ASSERT_EQ(::symlink(pointsTo.c_str(), link.c_str()), 0);
    // Recorded to show that nothing at the link's target changes.
    const Names elsewhereBefore = treeState(elsewhere);
    // Only with a linked key is the settings file kept aside, so only then are its bytes recorded.
    const std::string settingsBefore = c.protectionKey ? readFile(file()) : "";

    // A linked settings file is never read: the load refuses with RefusedLink. A linked key still
    // lets the file load, but the sealed password cannot open, so the fields are the defaults.
    // Either way the load gives no notice; the failing save does the telling.
    const settings::LoadOutcome loaded = backend_.store().load();
    EXPECT_EQ(loaded.notice, settings::PasswordNotice::None) << "the save tells, once";
    if (c.protectionKey) {
        ASSERT_TRUE(loaded.values);
        EXPECT_EQ(*loaded.values, kDefaults) << "the sealed password cannot be opened";
    } else {
        ASSERT_FALSE(loaded.values) << "nothing is read from it";
        EXPECT_EQ(loaded.values.error().cause, settings::KeyOpenError::Cause::RefusedLink);
    }

    // With no reason, the link leads to no file. With one, the message names the resolved target:
    // canonical joins a relative link text to the link's folder, while an absolute one such as
    // /dev/null stays as written.
    std::string refusal = "\"" + link + "\" is a symbolic link that leads to no file";
    if (c.why) {
        const auto target = std::filesystem::canonical(std::filesystem::path(link).parent_path() / pointsTo);
        refusal = "\"" + link + "\" is a symbolic link to \"" + target.string() + "\", which " + c.why;
    }
    // The save fails at the first write that needs the link: T for the settings file, password for
    // the protection key.
    try {
        save(kNew);
        ADD_FAILURE() << "the save ends without an error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("Failed to set data for '") + (c.protectionKey ? "password" : "T") + "': " + refusal);
    }

    EXPECT_EQ(std::filesystem::read_symlink(link).string(), pointsTo) << "the link stays";
    EXPECT_EQ(treeState(elsewhere), elsewhereBefore) << "nothing is changed or made where the link points";
    // With a linked key the settings file whose password cannot be opened is kept once, with its
    // bytes from before the save.
    if (c.protectionKey) {
        EXPECT_EQ(backend_.keptCopies(), std::vector<std::string>{settingsBefore})
            << "the settings whose password it cannot open are kept";
        EXPECT_EQ(namesIn(backend_.protectionKeyFolder()), Names{"protect.key"});
    } else {
        EXPECT_EQ(namesIn(backend_.fileFolder()), Names{"1.0.reg"});
    }
}

// Writes fixed bytes and sets `mode`, returning the path so a case can use it as the link text.
std::string fileWithMode(const std::string& path, unsigned mode)
{
    writeFile(path, "bytes of the user's own");
    ::chmod(path.c_str(), mode);
    return path;
}

// A private file that belongs to "nobody" (the test runs as root where it can give it away).
std::string fileOfAnotherUser(const std::string& path)
{
    // Giving the file away with lchown needs root, so the cases that use this are asRoot.
    fileWithMode(path, 0600);
    ::lchown(path.c_str(), 65534, 65534);
    return path;
}

// 0644 lets others read and 0620 lets the group write, both refused as access by other users; a
// folder and /dev/null are not plain files; a file owned by uid 65534 belongs to another user; a
// key linked to a missing path, or to "protect.key" (itself), leads to no file.
INSTANTIATE_TEST_SUITE_P(
    Targets, UnfollowedLink,
    ::testing::Values(
        UnfollowedCase{"KeyFileToAFileOthersMayRead", false,
                       [](const std::string& e) { return fileWithMode(e + "/brovanta.reg", 0644); },
                       "other users may access"},
        UnfollowedCase{"KeyFileToAFileItsGroupMayChange", false,
                       [](const std::string& e) { return fileWithMode(e + "/brovanta.reg", 0620); },
                       "other users may access"},
        UnfollowedCase{"KeyFileToAFolder", false, [](const std::string& e) { return e; }, "is not a plain file"},
        UnfollowedCase{"KeyFileToADevice", false, [](const std::string&) { return std::string("/dev/null"); },
                       "is not a plain file"},
        UnfollowedCase{"KeyFileToAnotherUsersFile", false,
                       [](const std::string& e) { return fileOfAnotherUser(e + "/brovanta.reg"); },
                       "belongs to another user", true},
        UnfollowedCase{"ProtectionKeyToAFileOthersMayRead", true,
                       [](const std::string& e) { return fileWithMode(e + "/protect.key", 0644); },
                       "other users may access"},
        UnfollowedCase{"ProtectionKeyToAFolder", true, [](const std::string& e) { return e; }, "is not a plain file"},
        UnfollowedCase{"ProtectionKeyToADevice", true, [](const std::string&) { return std::string("/dev/null"); },
                       "is not a plain file"},
        UnfollowedCase{"ProtectionKeyToAnotherUsersFile", true,
                       [](const std::string& e) { return fileOfAnotherUser(e + "/protect.key"); },
                       "belongs to another user", true},
        UnfollowedCase{"ProtectionKeyToNothing", true, [](const std::string& e) { return e + "/missing/protect.key"; },
                       nullptr},
        UnfollowedCase{"ProtectionKeyToItself", true, [](const std::string&) { return std::string("protect.key"); },
                       nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// With the key behind a refused link, each of four starts loads the defaults and the exit's save
// throws. The first start keeps the kOld file and the second the file the first exit left; later
// starts find that same file again and keep nothing more, so two copies in all.
TEST_F(Store, StartsWithAProtectionKeyItDoesNotFollowKeepOneCopyOfEachFileTheyCannotRead)
{
    save(kOld);
    const std::string stored = readFile(file());
    const std::string shared = home() + "/elsewhere/protect.key";
    writeFile(shared, readFile(keyFile()));
    ::chmod(shared.c_str(), 0644);
    testing_support::removeAll(keyFile());
    ASSERT_EQ(::symlink(shared.c_str(), keyFile().c_str()), 0);

    // Each start: the defaults, the user signs in anew, Exit cannot seal the password.
    std::vector<std::string> atEachExit;
    for (int start = 0; start < 4; ++start) {
        SCOPED_TRACE(start);
        EXPECT_EQ(load(), kDefaults);
        atEachExit.push_back(readFile(file()));
        EXPECT_THROW(save(kNew), std::runtime_error);
    }

    EXPECT_EQ(atEachExit[3], atEachExit[1]) << "from the second start on, the same file";
    EXPECT_EQ(backend_.keptCopies(), (std::vector<std::string>{stored, atEachExit[1]}));
}

// --- Saves that fail or are cut short -----------------------------------------

const char* const kOrder[] = {"T", "L", "poll", "login", "password"};

// The stored state when the values before `failedAt` were written and the others not.
StoredSettings partlySaved(int failedAt)
{
    StoredSettings s = kOld;
    if (failedAt > 0)
        s.windowTop = kNew.windowTop;
    if (failedAt > 1)
        s.windowLeft = kNew.windowLeft;
    if (failedAt > 2)
        s.pollMinutes = kNew.pollMinutes;
    if (failedAt > 3)
        s.login = kNew.login;
    return s;
}

// The parameter is the index in kOrder of the write that fails.
class FailedWrite : public Store, public ::testing::WithParamInterface<int> {};

TEST_P(FailedWrite, EndsTheSaveNamingTheValueAndKeepsTheRestOld)
{
    const int failing = GetParam();
    save(kOld);
    // The write numbered `failing` fails just before its rename.
    FaultyFileSystem fullDisk(FaultyFileSystem::Step::BeforeRename, failing, FaultyFileSystem::Fault::Fail);
    FileSettingsBackend failingBackend(home(), &fullDisk);
    try {
        failingBackend.store().save(kNew);
        ADD_FAILURE() << "no error";
    } catch (const settings::SaveFailed& e) {
        // The message names the value; the detail carries the system's text for ENOSPC, so the log
        // learns the reason.
        EXPECT_EQ(std::string(e.what()), std::string("Failed to set data for '") + kOrder[failing] + "'");
        EXPECT_NE(e.detail().find(std::strerror(ENOSPC)), std::string::npos) << e.detail() << ": the log learns why";
    }

    // Writes started equal failing + 1, so the store stops at the first failed value.
    EXPECT_EQ(fullDisk.writesStarted(), failing + 1) << "no value is written after the failing one";
    EXPECT_EQ(load(), partlySaved(failing));
    // The failed write leaves no temporary file beside the settings.
    EXPECT_EQ(namesIn(backend_.fileFolder()), Names{"1.0.reg"});

    failingBackend.store().save(kNew);
    EXPECT_EQ(load(), kNew) << "the same store saves again once the disk takes it";
}

INSTANTIATE_TEST_SUITE_P(EachValue, FailedWrite, ::testing::Range(0, 5),
                         [](const auto& info) { return std::string(kOrder[info.param]); });

// The data folder lies beneath a plain file, so no protection key can be made and only the
// password's write fails: the four values before it are saved, the stored password keeps its old
// sealed bytes, and the detail names the folder.
TEST_F(Store, APasswordThatCannotBeProtectedFailsItsWriteOnly)
{
    save(kOld);
    const auto oldPassword = backend_.storedValue("password");

    writeFile(home() + "/plain", "x");
    FileSettingsBackend noProtectionKey(FileSettingsBackend::Folders{config(), home() + "/plain/data"});
    try {
        noProtectionKey.store().save(kNew);
        ADD_FAILURE() << "no error";
    } catch (const settings::SaveFailed& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'password'");
        EXPECT_NE(e.detail().find(home() + "/plain/data"), std::string::npos) << e.detail() << ": the log learns where";
    }

    EXPECT_EQ(backend_.storedValue("password"), oldPassword);
    EXPECT_EQ(load(), partlySaved(4));
}

struct KillCase {
    FaultyFileSystem::Step step;
    // The index in kOrder of the write at which the save is killed.
    int atWrite;  // 0: "T" ... 4: "password"
};

// Saves in a child process that `fault` kills at `kill`; true when it was killed.
::testing::AssertionResult killedDuringSave(const std::string& home, KillCase kill, const StoredSettings& settings)
{
    const pid_t child = ::fork();
    if (child == 0) {
        FaultyFileSystem killing(kill.step, kill.atWrite, FaultyFileSystem::Fault::Kill);
        FileSettingsBackend(home, &killing).store().save(settings);
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return ::testing::AssertionFailure() << "no child";
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return ::testing::AssertionFailure() << "the save ran to its end";
    return ::testing::AssertionSuccess();
}

// Names a case by its stage and write in gtest's output.
void PrintTo(const KillCase& c, std::ostream* os)
{
    *os << (c.step == FaultyFileSystem::Step::HalfWritten ? "half written, " : "before rename, ") << "write "
        << c.atWrite;
}

class KilledDuringSave : public Store, public ::testing::WithParamInterface<KillCase> {};

// Killed halfway through a write or just before its rename, the settings file must still parse as
// sound, hold the values written before the killed one, and take the next save.
TEST_P(KilledDuringSave, LeavesNoTornFile)
{
    save(kOld);
    ASSERT_TRUE(killedDuringSave(home(), GetParam(), kNew));

    const auto doc = settings::parseRegistryText(readFile(file()));
    EXPECT_FALSE(doc.damaged) << doc.damage;
    EXPECT_EQ(load(), partlySaved(GetParam().atWrite));

    // The next save goes through beside whatever the killed one left.
    save(kNew);
    EXPECT_EQ(load(), kNew);
}

std::string stepName(FaultyFileSystem::Step step)
{
    return step == FaultyFileSystem::Step::HalfWritten ? "HalfWritten_" : "BeforeRename_";
}

INSTANTIATE_TEST_SUITE_P(Stages, KilledDuringSave,
                         ::testing::Values(KillCase{FaultyFileSystem::Step::HalfWritten, 0},
                                           KillCase{FaultyFileSystem::Step::BeforeRename, 2},
                                           KillCase{FaultyFileSystem::Step::HalfWritten, 4},
                                           KillCase{FaultyFileSystem::Step::BeforeRename, 4}),
                         [](const auto& info) { return stepName(info.param.step) + kOrder[info.param.atWrite]; });

// --- What a killed save leaves behind ----------------------------------------

// The environment variables a test changes, put back as they were when it ends.
class ScopedEnvironment {
public:
    ScopedEnvironment()
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~ScopedEnvironment()
    {
        for (std::size_t i = 0; i < std::size(kNames); ++i)
            set(kNames[i], saved_[i]);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    static void set(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            testing_support::setEnvironment(name, *value);
        else
            testing_support::unsetEnvironment(name);
    }

private:
    // The variables recorded and restored, in the same order as saved_.
    static constexpr const char* kNames[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    std::vector<std::optional<std::string>> saved_;
};

// By the write killed: 0 "T", 4 the protection key, 5 "password".
const char* const kLeftoverNames[] = {
    "KeyFileHoldingTheClearPassword", "", "", "", "ProtectionKey", "KeyFileAtThePassword"};

// The parameter names the write the save is killed at.
class KilledSaveLeftovers : public Store, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledSaveLeftovers, AreRemovedAtTheNextStartAndNothingElseIs)
{
    // The first save after an earlier install, which kept the password in
    // clear: the key file's temporary holds it until it is renamed. There is
    // no protection key yet, so write 4 makes it and write 5 is "password".
    writeFile(file(), kHead + kTLPoll + "\"password\"=\"Zq9-hunter-Secret\"\n");
    const std::string keyFolder = backend_.fileFolder();
    const std::string dataFolder = backend_.protectionKeyFolder();
    // Names like ours that are not ours; each must survive.
    const Names keyLookAlikes = {".1.0.reg.ABC",        ".1.0.reg.ABCDEFG", "x.1.0.reg.ABCDEF",
                                 ".other.reg.ABCDEF",   ".1.0.reg.AB-DEF",  ".1.0.REG.ABCDEF",
                                 "1.0.reg.ABCDEF",      "..1.0.reg.ABCDEF", ".1.0.reg.ABCDEF.1",
                                 ".protect.key.ABCDEF", ".1.0.reg.damaged", ".1.0.reg.ABCDE\xC3\xA9"};
    const Names dataLookAlikes = {".protect.key.ABC", ".protect.key.ABCDEFG", ".protect.keyABCDEF", ".1.0.reg.ABCDEF"};
    for (const std::string& name : keyLookAlikes)
        writeFile(keyFolder + "/" + name, "mine");
    for (const std::string& name : dataLookAlikes)
        writeFile(dataFolder + "/" + name, "mine");
    // A folder and a link with names of our own pattern are not files a save made.
    writeFile(keyFolder + "/.1.0.reg.FOLDER/inside", "mine");
    writeFile(home() + "/elsewhere", "mine");
    ASSERT_EQ(::symlink((home() + "/elsewhere").c_str(), (keyFolder + "/.1.0.reg.LINKED").c_str()), 0);

    ASSERT_TRUE(killedDuringSave(home(), GetParam(), kNew));

    Names stale;
    // A save's temporary file is a dot, the file's name, a dot and exactly six letters or digits;
    // only regular files count, judged by symlink_status so the link is not followed. Each
    // look-alike breaks the pattern one way: too short or long, a prefix or suffix, another name,
    // upper case, a hyphen, or a two-byte letter.
    for (const auto& [folder, pattern] : {std::pair{keyFolder, R"(^\.1\.0\.reg\.[A-Za-z0-9]{6}$)"},
                                          std::pair{dataFolder, R"(^\.protect\.key\.[A-Za-z0-9]{6}$)"}})
        for (const std::string& name : namesIn(folder))
            if (std::regex_search(name, std::regex(pattern))
                && std::filesystem::is_regular_file(std::filesystem::symlink_status(folder + "/" + name)))
                stale.push_back(name);
    ASSERT_EQ(stale.size(), 1u) << "the killed save left its temporary file";
    // The names expected after the next start: everything but the killed save's file. It lies in
    // only one folder, so removing it from both lists changes just one.
    Names keyFolderAfter = namesIn(keyFolder);
    keyFolderAfter.erase(std::remove(keyFolderAfter.begin(), keyFolderAfter.end(), stale.front()),
                         keyFolderAfter.end());
    Names dataFolderAfter = namesIn(dataFolder);
    dataFolderAfter.erase(std::remove(dataFolderAfter.begin(), dataFolderAfter.end(), stale.front()),
                          dataFolderAfter.end());

    // The next start of the program.
    const ScopedEnvironment environment;
    testing_support::setEnvironment("XDG_CONFIG_HOME", config());
    testing_support::setEnvironment("XDG_DATA_HOME", data());
    settings::openPlatformSettings()->load();

    // Only the killed save's file is gone; every look-alike, the folder named like the pattern
    // with its contents, and the link's target remain.
    EXPECT_EQ(namesIn(keyFolder), keyFolderAfter);
    EXPECT_EQ(namesIn(dataFolder), dataFolderAfter);
    for (const std::string& name : keyLookAlikes)
        EXPECT_EQ(readFile(keyFolder + "/" + name), "mine") << name;
    for (const std::string& name : dataLookAlikes)
        EXPECT_EQ(readFile(dataFolder + "/" + name), "mine") << name;
    EXPECT_EQ(readFile(keyFolder + "/.1.0.reg.FOLDER/inside"), "mine");
    EXPECT_EQ(readFile(home() + "/elsewhere"), "mine");
}

// Killed before the rename of write 0 (T), halfway through write 4 (the new protection key), and
// before the rename of write 5 (the password).
INSTANTIATE_TEST_SUITE_P(Stages, KilledSaveLeftovers,
                         ::testing::Values(KillCase{FaultyFileSystem::Step::BeforeRename, 0},
                                           KillCase{FaultyFileSystem::Step::HalfWritten, 4},
                                           KillCase{FaultyFileSystem::Step::BeforeRename, 5}),
                         [](const auto& info) { return std::string(kLeftoverNames[info.param.atWrite]); });

TEST_F(Store, TheLeftoversBesideALinkedKeyFileAreRemovedBesideTheFileItNames)
{
    save(kOld);
    const std::string target = home() + "/dotfiles/brovanta.reg";
    std::filesystem::create_directories(home() + "/dotfiles");
    std::filesystem::rename(file(), target);
    ASSERT_EQ(::symlink(target.c_str(), file().c_str()), 0);
    // Killed before the rename of L, so the temporary file is left in the dotfiles folder beside
    // the file the link names.
    ASSERT_TRUE(killedDuringSave(home(), {FaultyFileSystem::Step::BeforeRename, 1}, kNew));
    ASSERT_EQ(namesIn(home() + "/dotfiles").size(), 2u) << "the killed save left its temporary file there";

    const ScopedEnvironment environment;
    testing_support::setEnvironment("XDG_CONFIG_HOME", config());
    testing_support::setEnvironment("XDG_DATA_HOME", data());
    // Opening the settings, with no load, already removes the leftover where the link leads.
    settings::openPlatformSettings();

    EXPECT_EQ(namesIn(home() + "/dotfiles"), Names{"brovanta.reg"});
}

// --- The user's folders -----------------------------------------------------------

struct FolderCase {
    const char* label;
    std::optional<std::string> home, configHome, dataHome;   // relative to the test's home; nullopt: unset
    std::optional<std::string> settingsFile, protectionKey;  // where they end up; nullopt: nothing saved
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.label; }

class UserFolders : public Store, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(UserFolders, HoldTheSettingsFileAndTheProtectionKey)
{
    const auto& c = GetParam();
    // Paths starting with "/" are placed under the test's home.
    const auto underHome = [&](const std::optional<std::string>& path) -> std::optional<std::string> {
        if (!path)
            return std::nullopt;
        return !path->empty() && path->front() == '/' ? home() + *path : *path;  // others as they are
    };
    const ScopedEnvironment environment;
    ScopedEnvironment::set("HOME", underHome(c.home));
    ScopedEnvironment::set("XDG_CONFIG_HOME", underHome(c.configHome));
    ScopedEnvironment::set("XDG_DATA_HOME", underHome(c.dataHome));
    // Relative folders would be taken from here.
    const std::filesystem::path workingFolder = std::filesystem::current_path();
    std::filesystem::create_directories(home() + "/work");
    // Working from an empty folder shows whether relative settings paths would be used.
    std::filesystem::current_path(home() + "/work");

    EXPECT_NO_THROW(settings::openPlatformSettings()->save(kNew));
    const StoredSettings loaded = testing_support::loadedOver(kBefore, *settings::openPlatformSettings());
    // The working folder is put back before the checks, so a failed check does not leave it
    // changed.
    std::filesystem::current_path(workingFolder);

    if (c.settingsFile) {
        EXPECT_EQ(loaded, kNew);
        EXPECT_EQ(readFile(home() + *c.settingsFile).substr(0, kHead.size()), kHead);
        EXPECT_EQ(readFile(home() + *c.protectionKey).size(), 32u);
    } else {
        EXPECT_EQ(loaded, kBefore);
    }
    EXPECT_EQ(namesIn(home() + "/work"), Names{}) << "nothing is made in the working folder";
}

// XDG folders are used as given, trailing slashes dropped; unset, empty or relative XDG folders
// fall back to .config and .local/share under HOME; with no HOME or a relative one nothing is
// saved and the load gives kBefore.
INSTANTIATE_TEST_SUITE_P(
    Environment, UserFolders,
    ::testing::Values(FolderCase{"XdgFolders", "/h", "/xc", "/xd", "/xc/Brovanta/1.0.reg", "/xd/Brovanta/protect.key"},
                      FolderCase{"XdgFoldersWithTrailingSlashes", "/h", "/xc/", "/xd//", "/xc/Brovanta/1.0.reg",
                                 "/xd/Brovanta/protect.key"},
                      FolderCase{"HomeWhenUnset", "/h", std::nullopt, std::nullopt, "/h/.config/Brovanta/1.0.reg",
                                 "/h/.local/share/Brovanta/protect.key"},
                      FolderCase{"HomeWhenEmpty", "/h", "", "", "/h/.config/Brovanta/1.0.reg",
                                 "/h/.local/share/Brovanta/protect.key"},
                      FolderCase{"HomeWhenRelative", "/h", "rel-config", "rel-data", "/h/.config/Brovanta/1.0.reg",
                                 "/h/.local/share/Brovanta/protect.key"},
                      FolderCase{"NoHome", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                      FolderCase{"RelativeHome", "rel-home", std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Copies of the password in memory ------------------------------------------

// Whether `needle` is in the process's private writable memory other than its
// stack: the heap, anonymous mappings and data segments, where a core dump
// would show it.
bool inWritableMemory(std::string_view needle)
{
    FILE* maps = std::fopen("/proc/self/maps", "r");
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    // A check that cannot read the process's memory must not pass, so it aborts instead.
    if (!maps || memory < 0)
        std::abort();
    bool found = false;
    char line[1024];
    char chunk[1 << 16];
    while (!found && std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0;
        unsigned long end = 0;
        char perms[5] = {};
        // Only mappings that are readable, writable and private ("p" fourth) are read; the execute
        // flag is not looked at.
        if (std::sscanf(line, "%lx-%lx %4s", &start, &end, perms) != 3 || perms[0] != 'r' || perms[1] != 'w'
            || perms[3] != 'p' || std::strstr(line, "[stack]"))
            continue;
        // Chunks overlap by the needle's length, so none is missed at a seam.
        for (unsigned long at = start; !found && at < end; at += sizeof chunk - needle.size()) {
            const ssize_t n = ::pread(memory, chunk, std::min<unsigned long>(sizeof chunk, end - at), off_t(at));
            // A read error or an empty read ends the search of that mapping.
            if (n <= 0)
                break;
            found = std::string_view(chunk, std::size_t(n)).find(needle) != std::string_view::npos;
            // A short read means the mapping's end was reached.
            if (std::size_t(n) < sizeof chunk)
                break;
        }
    }
    // The buffer may hold a copy of the needle read from memory, so it is wiped before returning.
    sodium_memzero(chunk, sizeof chunk);
    ::close(memory);
    std::fclose(maps);
    return found;
}

// With the password sealed in the file, and kept in the keyring (where the
// throw-away one of scripts/with-test-keyring runs).
class PasswordInMemory : public Store, public ::testing::WithParamInterface<bool> {
protected:
    // With the keyring as the parameter, the test is skipped when no test keyring's bus is
    // available.
    void SetUp() override
    {
        if (GetParam() && testing_support::testKeyringBus().empty())
            GTEST_SKIP() << testing_support::kNeedsTestKeyring;
    }
};

TEST_P(PasswordInMemory, LoadAndSaveLeaveNoCopyOfTheClearPasswordInMemory)
{
    std::filesystem::create_directories(backend_.fileFolder());
    // Everything runs in a child, so the counter and the memory scan see only this load and save,
    // and its exit code carries the result.
    const pid_t child = ::fork();
    if (child == 0) {
        FileSettingsBackend inKeyring(home(),
                                      std::make_unique<settings::SecretServiceKeyring>(
                                          testing_support::uniqueSchema(), testing_support::testKeyringBus()));
        settings::SettingsStore& store = GetParam() ? inKeyring.store() : backend_.store();
        // The password is made here, on the stack, and never passes through
        // the test's own heap.
        const std::string_view shifted = "[r:.ivoufs.Tfdsfu.xfou.ipnf.tbgf.boe.tpvoe";
        char password[64];
        // Each character is one below the one in `shifted`, so the password is built on the stack
        // and appears in no literal.
        for (std::size_t i = 0; i < shifted.size(); ++i)
            password[i] = char(shifted[i] - 1);
        const std::string_view clear(password, shifted.size());

        // An earlier install's clear password, written without a stray copy.
        std::string text;
        // Reserving first means the appends never move the buffer; a move would free a block with
        // part of the password before wipe clears the one left.
        text.reserve(512);
        text.append(kHead).append(kTLPoll).append("\"password\"=\"").append(clear).append("\"\n");
        // Written with open and write, so no helper makes a copy of the text.
        const int fd = ::open(file().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
        settings::wipe(text);
        if (!written)
            ::_exit(3);

        // Watching starts only now, so frees made while the file was written are not counted.
        freedSecret = clear;
        {
            const settings::LoadOutcome first = store.load();
            if (!first.values || first.values->password != clear)
                ::_exit(4);
            store.save(*first.values);
            const settings::LoadOutcome second = store.load();
            // In keyring mode the settings file's password value must be 8 bytes, not a seal of 41
            // bytes or more.
            if (!second.values || second.values->password != clear
                || (GetParam() && inKeyring.storedValue("password")->data.size() != 8))
                ::_exit(5);
        }  // each outcome wipes its password as it goes
        // Cleared once the outcomes are destroyed, before the memory scan.
        freedSecret = {};
        // A block freed by the allocator has its first bytes overwritten with
        // the allocator's own pointers; the rest of the password shows.
        const bool left = inWritableMemory(clear.substr(16));
        ::_exit(unwipedFrees > 0 ? 1 : left ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A signal gives 100 plus its number, so it never reads as one of the child's codes.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status), 0)
        << "1: a block holding it was freed unwiped; 2: a copy is still held; 3: no settings file; 4: not loaded; "
           "5: not kept where it belongs";
}

// Cases are named after where the password is kept.
INSTANTIATE_TEST_SUITE_P(Protections, PasswordInMemory, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Keyring" : "SealedFile"); });

}  // namespace
