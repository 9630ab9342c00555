// The password in the user's keyring, against a real one: the throw-away GNOME
// keyrings of scripts/with-test-keyring (these tests skip outside it), their
// entries read back with secret-tool. The moves between the keyring and the
// sealed form, a keyring that is locked, and one that never answers (which
// needs no keyring at all).
#include "settings/PlatformSettings.h"
#include "settings/SettingsStore.h"
#include "settings/posix/SecretServiceKeyring.h"

#include <gtest/gtest.h>

#include "support/FileHelpers.h"
#include "support/FileSettingsBackend.h"
#include "support/SecretServiceMonitor.h"
#include "support/SettingsSamples.h"
#include "support/TestKeyring.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using settings::RegistryValue;
using Notice = settings::PasswordNotice;
using settings::SecretServiceKeyring;
using settings::StoredSettings;
using testing_support::FileSettingsBackend;
using testing_support::KeyringEntry;
using testing_support::readFile;
using Entries = std::vector<KeyringEntry>;
using Bytes = std::vector<std::uint8_t>;

using testing_support::kBefore;
using testing_support::kDefaults;
using testing_support::kNew;
using testing_support::kOld;
namespace {

const Bytes kMarker = {2, 'k', 'e', 'y', 'r', 'i', 'n', 'g'};
const std::string& kHead = testing_support::kKeyFileHead;
const std::string kTLPoll = "\"T\"=dword:00000050\n\"L\"=dword:fffffb50\n\"poll\"=dword:0000001e\n";

KeyringEntry entry(const std::string& login, const std::string& secret)
{
    return {login, secret, "Brovanta Site Monitor: " + login};
}

// What a load gives: the fields (kBefore when it read nothing) and what it
// tells the user.
struct Loaded {
    StoredSettings values;
    Notice notice;
};

bool operator==(const Loaded& a, const Loaded& b) { return a.values == b.values && a.notice == b.notice; }

void PrintTo(const Loaded& loaded, std::ostream* os)
{
    settings::PrintTo(loaded.values, os);
    *os << " with the notice " << settings::nameOf(loaded.notice);
}

Loaded load(FileSettingsBackend& backend)
{
    const settings::LoadOutcome outcome = backend.store().load();
    return {outcome.values ? *outcome.values : kBefore, outcome.notice};
}

// The first byte of the stored "password": 1 sealed, 2 the keyring's marker.
int passwordForm(FileSettingsBackend& backend)
{
    const auto password = backend.storedValue("password");
    return password && !password->data.empty() ? password->data[0] : -1;
}

// The key as a save into the keyring leaves it, for `login`.
void putMarkerFor(FileSettingsBackend& backend, const std::string& login)
{
    backend.putValues({{"T", RegistryValue::dword(1)},
                       {"L", RegistryValue::dword(2)},
                       {"poll", RegistryValue::dword(3)},
                       {"login", RegistryValue::string(login)},
                       {"password", RegistryValue::binary(kMarker)}});
}

std::string hexList(const std::string& bytes)
{
    std::string out;
    char buffer[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", unsigned(std::uint8_t(bytes[i])));
        out += buffer;
    }
    return out;
}

// A store on the keyring of with-test-keyring, and one on the same folders
// that finds no keyring at all, as on a server.
class Keyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (bus_.empty())
            GTEST_SKIP() << testing_support::kNeedsTestKeyring;
    }
    void TearDown() override
    {
        if (!bus_.empty()) {
            EXPECT_EQ(testing_support::promptsTried(), "") << "a keyring tried to prompt";
        }
    }

    std::unique_ptr<SecretServiceKeyring> keyringOn(const std::string& bus)
    {
        return std::make_unique<SecretServiceKeyring>(schema_, bus.empty() ? testing_support::kNoBus : bus);
    }
    Entries entries() const { return testing_support::keyringEntries(bus_, schema_); }
    std::string file() const { return withKeyring_.file(); }

    const std::string bus_ = testing_support::testKeyringBus();
    const std::string schema_ = testing_support::uniqueSchema();
    testing_support::TemporaryFolder home_;
    FileSettingsBackend withKeyring_{home_.path(), keyringOn(bus_)};
    FileSettingsBackend withoutKeyring_{home_.path(), keyringOn(testing_support::kNoBus)};
};

TEST_F(Keyring, NoFileUnderTheHomeHoldsThePasswordOnlyTheMarker)
{
    const std::string password = "Zq9-hunter-Secret";
    // An earlier install's clear password.
    testing_support::writeFile(file(), kHead + kTLPoll + "\"login\"=\"me\"\n\"password\"=\"" + password + "\"\n");
    StoredSettings s = load(withKeyring_).values;
    ASSERT_EQ(s.password, password);
    withKeyring_.store().save(s);
    EXPECT_EQ(withKeyring_.store().save(s), Notice::None);
    EXPECT_EQ(withKeyring_.storedValue("password"), RegistryValue::binary(kMarker));
    EXPECT_EQ(entries(), Entries{entry("me", password)});
    EXPECT_FALSE(testing_support::exists(withKeyring_.dataFolder())) << "no key file is made for it";
    int files = 0;
    for (const auto& found : std::filesystem::recursive_directory_iterator(home_.path())) {
        if (!found.is_regular_file())
            continue;
        ++files;
        const std::string bytes = readFile(found.path().string());
        EXPECT_EQ(bytes.find(password), std::string::npos) << found.path();
        EXPECT_EQ(bytes.find(hexList(password)), std::string::npos) << found.path();
    }
    EXPECT_EQ(files, 1) << "the settings file only";
    EXPECT_EQ(load(withKeyring_), (Loaded{s, Notice::None}));
}

TEST_F(Keyring, ASealedPasswordMovesIntoTheKeyringAtTheNextSave)
{
    EXPECT_EQ(withoutKeyring_.store().save(kOld), Notice::None) << "no keyring at all is how the program always worked";
    ASSERT_EQ(passwordForm(withoutKeyring_), 1);

    const Loaded loaded = load(withKeyring_);
    EXPECT_EQ(loaded, (Loaded{kOld, Notice::None}));
    withKeyring_.store().save(loaded.values);

    EXPECT_EQ(withKeyring_.storedValue("password"), RegistryValue::binary(kMarker)) << "no longer sealed";
    EXPECT_EQ(entries(), Entries{entry("old login", "old password")});
    EXPECT_EQ(load(withKeyring_).values, kOld);
    EXPECT_EQ(withKeyring_.keptCopies(), std::vector<std::string>{}) << "nothing was lost, so nothing is kept";
}

TEST_F(Keyring, AMarkerWhoseEntryIsGoneFailsTheLoadAndTheNextSaveKeepsTheValues)
{
    withKeyring_.store().save(kOld);
    testing_support::removeKeyringEntry(bus_, schema_, "old login");
    ASSERT_EQ(entries(), Entries{});
    const std::string stored = readFile(file());

    EXPECT_EQ(load(withKeyring_), (Loaded{kDefaults, Notice::SettingsNotUsedNotInKeyring}));
    EXPECT_EQ(readFile(file()), stored) << "a load never writes";

    withKeyring_.store().save(kNew);
    EXPECT_EQ(withKeyring_.keptCopies(), std::vector<std::string>{stored});
    EXPECT_EQ(load(withKeyring_).values, kNew);
    EXPECT_EQ(entries(), Entries{entry("new login", "new password")});
}

TEST_F(Keyring, AKeyringThatNoLongerAnswersFailsTheLoadAndTheSealedFormTakesOverUntilItIsBack)
{
    withKeyring_.store().save(kOld);
    const std::string stored = readFile(file());

    EXPECT_EQ(load(withoutKeyring_), (Loaded{kDefaults, Notice::SettingsNotUsedNoKeyring}));
    EXPECT_EQ(withoutKeyring_.store().save(kNew), Notice::None);
    EXPECT_EQ(passwordForm(withoutKeyring_), 1);
    EXPECT_EQ(withoutKeyring_.keptCopies(), std::vector<std::string>{stored});
    EXPECT_EQ(load(withoutKeyring_).values, kNew);

    // The keyring is back: the sealed password moves in, and the entry of the
    // login saved before goes.
    EXPECT_EQ(load(withKeyring_).values, kNew);
    withKeyring_.store().save(kNew);
    EXPECT_EQ(withKeyring_.storedValue("password"), RegistryValue::binary(kMarker));
    EXPECT_EQ(entries(), Entries{entry("new login", "new password")});
    EXPECT_EQ(load(withKeyring_).values, kNew);
}

TEST_F(Keyring, ASavedLoginHasOneEntryAndANewLoginReplacesItsEntry)
{
    const std::string otherSchema = testing_support::uniqueSchema();
    testing_support::runOnBus(bus_,
                              "printf mine | secret-tool store --label=other xdg:schema "
                                  + testing_support::shellQuoted(otherSchema) + " login first 2>&1");

    withKeyring_.store().save({1, 2, 3, "first", "pw 1"});
    withKeyring_.store().save({1, 2, 3, "first", "pw 2"});
    EXPECT_EQ(entries(), Entries{entry("first", "pw 2")});

    withKeyring_.store().save({1, 2, 3, "second", "pw 3"});
    EXPECT_EQ(entries(), Entries{entry("second", "pw 3")});
    EXPECT_EQ(load(withKeyring_).values, (StoredSettings{1, 2, 3, "second", "pw 3"}));
    EXPECT_EQ(testing_support::keyringEntries(bus_, otherSchema), Entries{(KeyringEntry{"first", "mine", "other"})})
        << "what is not the program's is never touched";
}

// What a start and an Exit cost the keyring, counted on the bus: a load
// fetches the password (one encrypted session, whose key exchange is most of
// the cost); an Exit that changed nothing sends it nowhere; a changed one is
// stored; each over one connection. (secret-tool, which shows the entries,
// is asked only once all is counted: it would count as a connection.)
TEST_F(Keyring, AnUnchangedPasswordIsNotStoredAgainAndAChangedOneIs)
{
    using Calls = testing_support::SecretServiceMonitor::Calls;
    withKeyring_.store().save(kOld);
    testing_support::SecretServiceMonitor monitor(bus_);

    const Loaded started = load(withKeyring_);
    ASSERT_EQ(started, (Loaded{kOld, Notice::None}));
    EXPECT_EQ(monitor.takeCalls(schema_), (Calls{1, 1, 0})) << "the start";

    EXPECT_EQ(withKeyring_.store().save(started.values), Notice::None);
    EXPECT_EQ(monitor.takeCalls(schema_), (Calls{1, 0, 0})) << "Exit, nothing changed";

    StoredSettings changed = kOld;
    changed.password = "changed password";
    withKeyring_.store().save(changed);
    EXPECT_EQ(monitor.takeCalls(schema_), (Calls{1, 1, 1})) << "Exit, the password changed";

    withKeyring_.store().save(changed);
    EXPECT_EQ(monitor.takeCalls(schema_), (Calls{1, 0, 0})) << "Exit again: what it stored is known too";

    EXPECT_EQ(entries(), Entries{entry("old login", "changed password")});
    EXPECT_EQ(load(withKeyring_), (Loaded{changed, Notice::None}));
}

// A save that read nothing this run (a new login, or a store of its own)
// asks whether the stored password can be read, then stores the new one:
// over one connection and one encrypted session.
TEST_F(Keyring, ASaveThatMustCheckAndStoreUsesOneConnection)
{
    using Calls = testing_support::SecretServiceMonitor::Calls;
    withKeyring_.store().save(kOld);
    FileSettingsBackend afresh{home_.path(), keyringOn(bus_)};
    testing_support::SecretServiceMonitor monitor(bus_);

    afresh.store().save(kNew);
    EXPECT_EQ(monitor.takeCalls(schema_), (Calls{1, 1, 1}));

    EXPECT_EQ(entries(), Entries{entry("new login", "new password")});
    EXPECT_EQ(afresh.keptCopies(), std::vector<std::string>{}) << "nothing was lost, so nothing is kept";
}

// An entry gone or locked since the load is made again, however unchanged
// the password.
TEST_F(Keyring, AnUnchangedPasswordWhoseEntryIsGoneIsStoredAgain)
{
    withKeyring_.store().save(kOld);
    const Loaded started = load(withKeyring_);
    ASSERT_EQ(started, (Loaded{kOld, Notice::None}));
    testing_support::removeKeyringEntry(bus_, schema_, "old login");

    EXPECT_EQ(withKeyring_.store().save(started.values), Notice::None);
    EXPECT_EQ(entries(), Entries{entry("old login", "old password")});
    EXPECT_EQ(load(withKeyring_), (Loaded{kOld, Notice::None}));
}

// A login of bytes that are no UTF-8 text (a settings file edited by hand
// in Latin-1): the keyring holds only text, so the password is sealed with
// the settings, and nothing malformed reaches the bus.
TEST_F(Keyring, ALoginThatIsNoTextHasItsPasswordSealedWithTheSettings)
{
    const StoredSettings latin1{1, 2, 3, "caf\xE9", "pw"};
    EXPECT_EQ(withKeyring_.store().save(latin1), Notice::SealedKeyringRefused);
    EXPECT_EQ(passwordForm(withKeyring_), 1);
    EXPECT_EQ(load(withKeyring_), (Loaded{latin1, Notice::None}));
    EXPECT_EQ(entries(), Entries{});

    putMarkerFor(withKeyring_, latin1.login);
    EXPECT_EQ(load(withKeyring_), (Loaded{kDefaults, Notice::SettingsNotUsedNotInKeyring}));
}

TEST_F(Keyring, EmptyCredentialsAreKeptInTheKeyringToo)
{
    withKeyring_.store().save({1, 2, 3, "", ""});
    EXPECT_EQ(withKeyring_.storedValue("password"), RegistryValue::binary(kMarker));
    EXPECT_EQ(entries(), Entries{entry("", "")});
    EXPECT_EQ(load(withKeyring_).values, (StoredSettings{1, 2, 3, "", ""}));
}

// The environment variables a test changes, put back as they were.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::vector<std::pair<const char*, std::optional<std::string>>> values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            set(name, value);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved_)
            set(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void set(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            testing_support::setEnvironment(name, *value);
        else
            testing_support::unsetEnvironment(name);
    }

    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The program's own store, on the keyring of the session bus. One test for
// both ways of finding the bus: the entries of the program's schema are
// shared by every test process.
TEST_F(Keyring, TheProgramsStoreKeepsThePasswordInTheKeyringOfTheSessionBus)
{
    const std::string schema = SecretServiceKeyring::kSchema;
    const std::string socket = bus_.substr(bus_.find("path=") + 5, bus_.find(',') - bus_.find("path=") - 5);
    for (const bool namedByVariable : {true, false}) {
        SCOPED_TRACE(namedByVariable ? "named by DBUS_SESSION_BUS_ADDRESS" : "in $XDG_RUNTIME_DIR/bus");
        const std::string runtime = home_.path() + (namedByVariable ? "/runtime1" : "/runtime2");
        std::filesystem::create_directories(runtime);
        if (!namedByVariable)
            std::filesystem::create_symlink(socket, runtime + "/bus");
        const ScopedEnvironment environment(
            {{"XDG_CONFIG_HOME", withKeyring_.configFolder()},
             {"XDG_DATA_HOME", withKeyring_.dataFolder()},
             {"XDG_RUNTIME_DIR", runtime},
             {"DBUS_SESSION_BUS_ADDRESS", namedByVariable ? std::optional<std::string>(bus_) : std::nullopt}});

        settings::openPlatformSettings()->save(kOld);
        const StoredSettings loaded = testing_support::loadedOver(kBefore, *settings::openPlatformSettings());
        const Entries kept = testing_support::keyringEntries(bus_, schema);
        testing_support::removeKeyringEntry(bus_, schema, "old login");

        EXPECT_EQ(loaded, kOld);
        EXPECT_EQ(withKeyring_.storedValue("password"), RegistryValue::binary(kMarker));
        EXPECT_EQ(kept, Entries{entry("old login", "old password")});
    }
}

// --- A locked keyring ------------------------------------------------------------

class LockedKeyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (bus_.empty())
            GTEST_SKIP() << testing_support::kNeedsTestKeyring;
    }
    void TearDown() override
    {
        if (bus_.empty())
            return;
        EXPECT_EQ(testing_support::promptsTried(), "") << "a keyring tried to prompt";
        EXPECT_EQ(testing_support::keyringEntries(bus_, testing_support::kLockedEntrySchema),
                  Entries{entry(testing_support::kLockedEntryLogin, "")})
            << "still there, still locked";
    }

    const std::string bus_ = testing_support::lockedTestKeyringBus();
    testing_support::TemporaryFolder home_;
};

TEST_F(LockedKeyring, IsLeftAloneAndTheSaveSealsThePassword)
{
    FileSettingsBackend backend(home_.path(),
                                std::make_unique<SecretServiceKeyring>(testing_support::uniqueSchema(), bus_));
    EXPECT_EQ(backend.store().save(kNew), Notice::SealedKeyringLocked);
    EXPECT_EQ(passwordForm(backend), 1);
    EXPECT_EQ(load(backend), (Loaded{kNew, Notice::None}));
}

// Each Exit saves; the user hears that the password was sealed instead only
// when it moves there, not at every Exit while the keyring stays locked.
TEST_F(LockedKeyring, SealingThePasswordIsToldWhenItMovesThereNotAtEachSave)
{
    FileSettingsBackend backend(home_.path(),
                                std::make_unique<SecretServiceKeyring>(testing_support::uniqueSchema(), bus_));
    struct Case {
        const char* label;
        std::function<void()> arrange;  // the stored state before the save
        Notice told;
    };
    const std::vector<Case> cases = {
        {"first save", [] {}, Notice::SealedKeyringLocked},
        {"already sealed", [] {}, Notice::None},
        {"sealed, and loaded",
         [&] {
             EXPECT_EQ(load(backend), (Loaded{kNew, Notice::None}));
         },
         Notice::None},
        {"in the keyring", [&] { putMarkerFor(backend, "new login"); }, Notice::SealedKeyringLocked},
        {"sealed again", [] {}, Notice::None},
        {"an earlier install's clear password",
         [&] { testing_support::writeFile(backend.file(), kHead + kTLPoll + "\"password\"=\"pw\"\n"); },
         Notice::SealedKeyringLocked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.arrange();
        EXPECT_EQ(backend.store().save(kNew), c.told);
        EXPECT_EQ(passwordForm(backend), 1);
    }
    EXPECT_EQ(load(backend), (Loaded{kNew, Notice::None}));
}

TEST_F(LockedKeyring, AMarkerFailsTheLoadWithoutAPrompt)
{
    FileSettingsBackend backend(home_.path(),
                                std::make_unique<SecretServiceKeyring>(testing_support::kLockedEntrySchema, bus_));
    // The entry of the first login is in the locked collection; the second may be.
    for (const std::string& login : {testing_support::kLockedEntryLogin, std::string("someone else")}) {
        SCOPED_TRACE(login);
        putMarkerFor(backend, login);
        EXPECT_EQ(load(backend), (Loaded{kDefaults, Notice::SettingsNotUsedKeyringLocked}));
    }
}

// --- A session bus without a keyring ---------------------------------------------

// A D-Bus daemon of its own that can start nothing: no Secret Service on it.
// A mute one takes every message and lets nothing reach its clients, not even
// the reply to their first call.
class BareBus {
public:
    enum Kind { Answering, Mute };

    explicit BareBus(Kind kind = Answering)
    {
        const std::string receive = kind == Answering ? "<allow eavesdrop=\"true\"/>" : "";
        testing_support::writeFile(folder_.path() + "/bus.conf",
                                   "<busconfig><type>session</type><listen>unix:dir=" + folder_.path()
                                       + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                         "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                       + receive + "<allow own=\"*\"/></policy></busconfig>");
        const std::string command = "dbus-daemon --config-file=" + folder_.path()
            + "/bus.conf --fork --print-address=1 --print-pid=1 2>/dev/null";
        FILE* daemon = ::popen(command.c_str(), "r");
        char line[512] = {};
        if (daemon && std::fgets(line, sizeof line, daemon))
            address_ = std::string(line, std::strcspn(line, "\n"));
        if (daemon && std::fgets(line, sizeof line, daemon))
            pid_ = std::atoi(line);
        if (daemon)
            ::pclose(daemon);
        if (address_.empty() || pid_ <= 0)
            throw std::runtime_error("cannot start dbus-daemon");
    }
    ~BareBus() { ::kill(pid_, SIGTERM); }
    BareBus(const BareBus&) = delete;
    BareBus& operator=(const BareBus&) = delete;

    const std::string& address() const { return address_; }

private:
    testing_support::TemporaryFolder folder_;
    std::string address_;
    pid_t pid_ = 0;
};

TEST(BusWithoutKeyring, GetsTheSealedPasswordWithoutAWord)
{
    BareBus bus;
    testing_support::TemporaryFolder home;
    FileSettingsBackend backend(home.path(),
                                std::make_unique<SecretServiceKeyring>(testing_support::uniqueSchema(), bus.address()));

    EXPECT_EQ(backend.store().save(kNew), Notice::None);
    EXPECT_EQ(passwordForm(backend), 1);
    EXPECT_EQ(load(backend), (Loaded{kNew, Notice::None}));

    putMarkerFor(backend, "me");
    EXPECT_EQ(load(backend), (Loaded{kDefaults, Notice::SettingsNotUsedNoKeyring}));
}

// --- A keyring that never answers ------------------------------------------------

// Shorter than the program's, so that the tests wait less.
constexpr std::chrono::milliseconds kShortLimit{300};

// A bus that takes connections (the system queues them) and never says a word.
class SilentBus {
public:
    SilentBus() : path_(folder_.path() + "/bus"), socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(socket_, 16) != 0)
            throw std::runtime_error("cannot listen on " + path_);
        ::fcntl(socket_, F_SETFL, O_NONBLOCK);
    }
    ~SilentBus() { ::close(socket_); }

    std::string address() const { return "unix:path=" + path_; }

    // How many connections were made to it so far.
    int connections()
    {
        for (int connection; (connection = ::accept(socket_, nullptr, nullptr)) >= 0; ++connections_)
            ::close(connection);
        return connections_;
    }

private:
    testing_support::TemporaryFolder folder_;
    std::string path_;
    int socket_;
    int connections_ = 0;
};

TEST(SilentKeyring, IsGivenUpAtTheTimeLimitAndNotAskedAgain)
{
    SilentBus silent;
    testing_support::TemporaryFolder home;
    FileSettingsBackend backend(
        home.path(),
        std::make_unique<SecretServiceKeyring>(testing_support::uniqueSchema(), silent.address(), kShortLimit));
    putMarkerFor(backend, "me");
    const std::string stored = readFile(backend.file());

    EXPECT_EQ(load(backend), (Loaded{kDefaults, Notice::SettingsNotUsedKeyringNoAnswer}));
    EXPECT_EQ(silent.connections(), 1);

    EXPECT_EQ(backend.store().save(kNew), Notice::SealedKeyringNoAnswer);
    EXPECT_EQ(passwordForm(backend), 1);
    EXPECT_EQ(backend.keptCopies(), std::vector<std::string>{stored});
    EXPECT_EQ(load(backend).values, kNew);
    EXPECT_EQ(silent.connections(), 1) << "a keyring that ran out of time is not asked again";
}

TEST(SilentKeyring, OnABusThatDeliversNoReplyIsGivenUpShortlyAfterTheTimeLimit)
{
    // The bus's first reply is awaited by a step that cannot be cancelled:
    // the call is left to it once the time limit and a short grace are over.
    BareBus mute(BareBus::Mute);
    testing_support::TemporaryFolder home;
    FileSettingsBackend backend(
        home.path(),
        std::make_unique<SecretServiceKeyring>(testing_support::uniqueSchema(), mute.address(), kShortLimit));
    putMarkerFor(backend, "me");

    EXPECT_EQ(load(backend), (Loaded{kDefaults, Notice::SettingsNotUsedKeyringNoAnswer}));
    backend.store().save(kNew);
    EXPECT_EQ(passwordForm(backend), 1);
    EXPECT_EQ(load(backend).values, kNew);
}

}  // namespace
