#include "shell/SettingsStore.h"

#include "platform/PasswordProtector.h"
#include "platform/RegistryFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/FileHelpers.h"

#include <climits>
#include <csignal>
#include <functional>
#include <stdexcept>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::PasswordProtector;
using platform::RegistryValue;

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

const std::string kHead = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brovanta\\1.0]\n";
const StoredSettings kDefaults{0, 0, 15, "", ""};
// What the fields hold before a load, so that every field a load sets shows.
const StoredSettings kBefore{7, 7, 7, "before", "before"};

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
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        config_ = home_.path() + "/config";
        data_ = home_.path() + "/data";
        qputenv("XDG_CONFIG_HOME", config_.toUtf8());
        qputenv("XDG_DATA_HOME", data_.toUtf8());
    }
    void TearDown() override { platform::files::setSaveHookForTesting(nullptr); }

    QString file() const { return config_ + "/Brovanta/1.0.reg"; }

    static std::string read(const QString& path) { return testing_support::readFile(path); }
    static void write(const QString& path, const std::string& text) { testing_support::writeFile(path, text); }

    static StoredSettings load()
    {
        StoredSettings s = kBefore;
        loadSettings(s);
        return s;
    }

    std::optional<RegistryValue> storedValue(const std::string& name) const
    {
        const auto doc = platform::parseRegistryText(read(file()));
        const auto* entry = doc.findValue("HKEY_CURRENT_USER\\Software\\Brovanta\\1.0", name);
        return entry ? std::optional<RegistryValue>(entry->value) : std::nullopt;
    }

    // Every file under the test's home, as bytes.
    std::vector<std::pair<QString, std::string>> everyFile() const
    {
        std::vector<std::pair<QString, std::string>> all;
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

const std::string kTLPoll = "\"T\"=dword:00000050\n\"L\"=dword:fffffb50\n\"poll\"=dword:0000001e\n";

TEST_P(LoadStoredState, GivesTheFields)
{
    const auto& c = GetParam();
    std::string text = c.values;
    const auto sealed = PasswordProtector().protect("s3cr\"et");
    for (std::size_t at; (at = text.find("<sealed>")) != std::string::npos;)
        text.replace(at, 8, hexList(sealed));
    for (std::size_t at; (at = text.find("<tail>")) != std::string::npos;)
        text.replace(at, 6, hexList({sealed.begin() + 1, sealed.end()}));
    write(file(), text);

    EXPECT_EQ(load(), c.expected);
    EXPECT_EQ(read(file()), text) << "a load never writes";
}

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

TEST_F(Store, APasswordCutShortIsAFailedLoad)
{
    const auto sealed = PasswordProtector().protect("s3cr\"et");
    auto cut = sealed;
    cut.pop_back();
    write(file(), kHead + kTLPoll + "\"password\"=hex:" + hexList(cut) + "\n");
    EXPECT_EQ(load(), kDefaults);
}

TEST_F(Store, FirstRunCreatesTheEmptyKeyAndGivesTheDefaults)
{
    EXPECT_EQ(load(), kDefaults);
    EXPECT_EQ(read(file()), kHead);
    EXPECT_FALSE(QFileInfo::exists(data_)) << "no key for the password is made by a load";
}

// --- Saving -----------------------------------------------------------------

TEST_F(Store, SavesTheValuesInOrderInTheRegistryFormat)
{
    saveSettings({80, -1200, 30, "a\"b\\c", "pw"});

    const std::string text = read(file());
    const std::string expectedStart = kHead
        + "\"T\"=dword:00000050\n\"L\"=dword:fffffb50\n\"poll\"=dword:0000001e\n\"login\"=\"a\\\"b\\\\c\"\n"
          "\"password\"=hex:01,";
    EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
    const auto password = storedValue("password");
    ASSERT_TRUE(password);
    EXPECT_EQ(password->type, platform::RegBinary);
    EXPECT_EQ(password->data.size(), 41u + 2u);
    EXPECT_FALSE(platform::parseRegistryText(text).damaged);
}

class SaveAndLoad : public Store, public ::testing::WithParamInterface<StoredSettings> {};

TEST_P(SaveAndLoad, GivesBackWhatWasSaved)
{
    saveSettings(GetParam());
    EXPECT_EQ(load(), GetParam());
}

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
    };
    for (const Case c : {Case{"read-only file", 0400, 0700}, Case{"read-only folder", 0600, 0500},
                         Case{"both read-only", 0400, 0500}}) {
        SCOPED_TRACE(c.label);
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
    QDir().mkpath(file());
    EXPECT_EQ(load(), kBefore);
    EXPECT_NO_THROW(saveSettings({1, 2, 3, "new", "new"}));
    EXPECT_TRUE(QFileInfo(file()).isDir());
}

// --- Damaged files ------------------------------------------------------------

class DamagedFile : public Store, public ::testing::WithParamInterface<std::string> {};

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

INSTANTIATE_TEST_SUITE_P(
    HandEdited, DamagedFile,
    ::testing::Values("just some text", std::string("\0\xff\xfe garbage", 11),
                      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brovanta\\1.0\n\"T\"=dword:1\n",
                      kHead + "\"T\"=dword:1\n\"L\"=dword:2\n\"poll\"=dword:fifteen\n",
                      kHead + kTLPoll + "\"password\"=hex:01,02,\\\n", kHead + kTLPoll.substr(0, 21)));

// --- Saves that fail or are cut short -----------------------------------------

const StoredSettings kOld{10, 20, 30, "old login", "old password"};
const StoredSettings kNew{-1, -2, 45, "new login", "new password"};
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
    EXPECT_EQ(QDir(config_ + "/Brovanta").entryList(QDir::Files | QDir::Hidden), QStringList{"1.0.reg"});
}

INSTANTIATE_TEST_SUITE_P(EachValue, FailedWrite, ::testing::Range(0, 5),
                         [](const auto& info) { return std::string(kOrder[info.param]); });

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

}  // namespace
