// What a load gives for each state the settings key may be in, and what a
// save leaves there, for the backend of the platform the tests are built for:
// each state is a list of values (name, type, data bytes) put into the key.
#include <gtest/gtest.h>

#include "support/SettingsBackend.h"
#include "support/SettingsSamples.h"
#include "support/UnreachableProtection.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>

using settings::PasswordProtection;
using settings::RegistryValue;
using settings::StoredSettings;
using testing_support::NamedValue;
using Bytes = std::vector<std::uint8_t>;

using testing_support::kBefore;
using testing_support::kDefaults;
using testing_support::kNew;
using testing_support::kOld;
namespace {

// The five names a save writes, in the order a backend that keeps written order must list them.
// changeTheSealedPassword relies on "password" being last here.
const std::vector<std::string> kValueNames = {"T", "L", "poll", "login", "password"};
// A type no registry function knows, which the registry still keeps.
constexpr std::uint32_t kUnknownType = 0x4242;

// A value of a stored state; its data may be a password protected as the
// store would protect it, made once the backend is there.
struct StoredValue {
    std::string name;
    std::uint32_t type;
    // raw, number and text ignore the protection they are given. Only sealed uses it, so put can
    // call every data function the same way.
    std::function<Bytes(PasswordProtection&)> data;
};

// The bytes are captured by value, so each call of the data function gives the same bytes again,
// even for an empty vector.
StoredValue raw(std::string name, std::uint32_t type, Bytes data)
{
    return {std::move(name), type, [data](PasswordProtection&) { return data; }};
}

// Uses the same DWORD encoding that the save test below checks. For example, 80 becomes {0x50, 0,
// 0, 0}, and -1200 (0xFFFFFB50) becomes {0x50, 0xfb, 0xff, 0xff}, low byte first.
StoredValue number(std::string name, std::int32_t n)
{
    return raw(std::move(name), settings::RegDword, RegistryValue::dword(n).data);
}

// The type defaults to REG_SZ. The LoginExpandStringNotExpanded case passes REG_EXPAND_SZ to show
// that a load reads "%HOME%" as it stands.
StoredValue text(std::string name, std::string_view s, std::uint32_t type = settings::RegSz)
{
    return raw(std::move(name), type, RegistryValue::string(s, type).data);
}

// "password" as REG_BINARY: `clear` protected for the login `account` (a
// keyring names its entry by it), then changed by `change`.
StoredValue sealed(
    std::string_view account, std::string_view clear, std::function<void(Bytes&)> change = [](Bytes&) {})
{
    // account and clear are copied into owned strings because the string_view arguments need not
    // outlive this call, while the lambda runs later, inside put.
    return {"password", settings::RegBinary,
            [account = std::string(account), clear = std::string(clear), change](PasswordProtection& protection) {
                Bytes data = protection.protect(account, clear).value().data;
                // change runs on the real protected bytes. The damaged-password cases therefore
                // alter output the backend itself made, not invented data.
                change(data);
                return data;
            }};
}

// With only these three values, a load gives {80, -1200, 30, "", ""}, as the CredentialsMissing
// case shows.
const std::vector<StoredValue> kTLPoll = {number("T", 80), number("L", -1200), number("poll", 30)};

// kTLPoll is copied first and `more` is appended after it, so the numbers always go into the key
// before any login or password.
std::vector<StoredValue> tLPollAnd(std::vector<StoredValue> more)
{
    std::vector<StoredValue> all = kTLPoll;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// backend_ is made when the fixture is constructed, before SetUp. A null backend means this run's
// backend is out of reach.
class Backend : public ::testing::Test {
public:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips the test body, so no test dereferences a null backend_.
        if (!backend_)
            GTEST_SKIP() << "The settings backend of this run cannot be reached here "
                            "(the keyring one runs only inside scripts/with-test-keyring).";
    }

    // Each data function is called with the backend's protection, so a sealed password is made
    // only now. All values then go to putValues in one call.
    void put(const std::vector<StoredValue>& values)
    {
        std::vector<NamedValue> named;
        for (const auto& v : values)
            named.push_back({v.name, {v.type, v.data(backend_->protection())}});
        backend_->putValues(named);
    }

    // Unlike the vector overload, this writes through the store's own save. The key then holds
    // exactly what the program would write.
    void put(const StoredSettings& settings) { backend_->store().save(settings); }
    testing_support::SettingsBackend& backend() { return *backend_; }

protected:
    // Starts from kBefore. The tests expect either the stored fields or kDefaults, never kBefore,
    // so every field must have been replaced by the load.
    StoredSettings load() { return testing_support::loadedOver(kBefore, backend_->store()); }

    std::unique_ptr<testing_support::SettingsBackend> backend_ = testing_support::makeSettingsBackend();
};

// --- Loading ----------------------------------------------------------------

struct LoadCase {
    const char* label;
    std::vector<StoredValue> values;
    StoredSettings expected;
};

// gtest prints a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.label; }

class LoadStoredState : public Backend, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadStoredState, GivesTheFields)
{
    put(GetParam().values);
    const std::string stored = backend_->storedState();

    // Calls the store directly rather than load(), because only the LoadOutcome carries the
    // unreadable text checked below.
    const settings::LoadOutcome loaded = backend_->store().load();
    ASSERT_TRUE(loaded.values);
    EXPECT_EQ(*loaded.values, GetParam().expected);
    // Defaults and a non-empty unreadable text must go together. Even NoValues, an empty key, must
    // name what was missing. A case whose expected fields happen to equal kDefaults must therefore
    // also report something unreadable.
    EXPECT_EQ(loaded.unreadable.empty(), !(GetParam().expected == kDefaults))
        << "the log learns which value made the defaults: " << loaded.unreadable;
    EXPECT_EQ(backend_->storedState(), stored) << "a load never writes";
}

// The rules the table pins down are these. A DWORD shorter than four bytes is read low byte first
// and padded: {0x50, 1} gives 0x150 = 336. Five bytes, a wrong type carrying data, or a damaged
// sealed password give the defaults. A string stops at its first zero byte or at its end. Data of
// no bytes counts as an absent value whatever its type. A REG_SZ or REG_EXPAND_SZ password is
// taken as clear text.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadStoredState,
    ::testing::Values(
        LoadCase{"AllFive",
                 tLPollAnd({text("login", "site\"owner"), sealed("site\"owner", "s3cr\"et")}),
                 {80, -1200, 30, "site\"owner", "s3cr\"et"}},
        LoadCase{"CredentialsMissing", kTLPoll, {80, -1200, 30, "", ""}},
        LoadCase{"PollMissing", {number("T", 80), number("L", -1200)}, kDefaults},
        LoadCase{"TMissing", {number("L", 1), number("poll", 1), text("login", "a")}, kDefaults},
        LoadCase{"NoValues", {}, kDefaults},
        LoadCase{"PollZero", {number("T", 0), number("L", 0), number("poll", 0)}, {0, 0, 0, "", ""}},
        LoadCase{"Extremes",
                 {number("T", INT_MIN), number("L", INT_MAX), number("poll", -1)},
                 {INT_MIN, INT_MAX, -1, "", ""}},
        LoadCase{
            "NegativePosition", {number("T", -80), number("L", -1200), number("poll", 15)}, {-80, -1200, 15, "", ""}},
        LoadCase{"LoginAsDword", tLPollAnd({number("login", 1)}), kDefaults},
        LoadCase{"LoginAsBinary", tLPollAnd({raw("login", settings::RegBinary, {0x61, 0})}), kDefaults},
        LoadCase{"LoginAsMultiString", tLPollAnd({raw("login", settings::RegMultiSz, {0x61, 0, 0})}), kDefaults},
        LoadCase{"TAsBinary",
                 {raw("T", settings::RegBinary, {0x50, 0, 0, 0}), number("L", 1), number("poll", 1)},
                 kDefaults},
        LoadCase{"TAsQword",
                 {raw("T", settings::RegQword, {0x50, 0, 0, 0, 0, 0, 0, 0}), number("L", 1), number("poll", 1)},
                 kDefaults},
        LoadCase{"TAsString", {text("T", "80"), number("L", 1), number("poll", 1)}, kDefaults},
        LoadCase{"TDwordOfFiveBytes",
                 {raw("T", settings::RegDword, {0x50, 0, 0, 0, 0}), number("L", 1), number("poll", 1)},
                 kDefaults},
        LoadCase{"TDwordOfTwoBytes",
                 {raw("T", settings::RegDword, {0x50, 1}), number("L", 1), number("poll", 1)},
                 {0x150, 1, 1, "", ""}},
        LoadCase{"LoginCutAtFirstZero",
                 tLPollAnd({raw("login", settings::RegSz, {0x61, 0x62, 0, 0x63, 0})}),
                 {80, -1200, 30, "ab", ""}},
        LoadCase{"LoginWithoutFinalZero",
                 tLPollAnd({raw("login", settings::RegSz, {0x61, 0x62})}),
                 {80, -1200, 30, "ab", ""}},
        LoadCase{"LoginExpandStringNotExpanded",
                 tLPollAnd({text("login", "%HOME%", settings::RegExpandSz)}),
                 {80, -1200, 30, "%HOME%", ""}},
        LoadCase{"LoginOfNoBytes", tLPollAnd({raw("login", settings::RegSz, {})}), {80, -1200, 30, "", ""}},
        // No data is no login, whatever the type says, as for the password.
        LoadCase{"LoginDwordOfNoBytes", tLPollAnd({raw("login", settings::RegDword, {})}), {80, -1200, 30, "", ""}},
        LoadCase{"LoginBinaryOfNoBytes",
                 tLPollAnd({raw("login", settings::RegBinary, {}), sealed("", "s3cr\"et")}),
                 {80, -1200, 30, "", "s3cr\"et"}},
        LoadCase{"LoginNoneOfNoBytes", tLPollAnd({raw("login", settings::RegNone, {})}), {80, -1200, 30, "", ""}},
        LoadCase{
            "LoginOfAnUnknownTypeAndNoBytes", tLPollAnd({raw("login", kUnknownType, {})}), {80, -1200, 30, "", ""}},
        LoadCase{"EmptyLoginAndEmptySealedPassword",
                 tLPollAnd({text("login", ""), sealed("", "")}),
                 {80, -1200, 30, "", ""}},
        LoadCase{"Utf8Login", tLPollAnd({text("login", "J\xC3\xBCrgen")}), {80, -1200, 30, "J\xC3\xBCrgen", ""}},
        LoadCase{"ClearPasswordOfAnEarlierInstall",
                 tLPollAnd({text("password", "old\\pw")}),
                 {80, -1200, 30, "", "old\\pw"}},
        LoadCase{"ClearExpandPasswordCutNotExpanded",
                 tLPollAnd({raw("password", settings::RegExpandSz, {'%', 'P', '%', 0, 'x', 0})}),
                 {80, -1200, 30, "", "%P%"}},
        LoadCase{"PasswordOfNoBytes", tLPollAnd({raw("password", settings::RegBinary, {})}), {80, -1200, 30, "", ""}},
        // No data is no password, whatever the type says.
        LoadCase{
            "PasswordDwordOfNoBytes", tLPollAnd({raw("password", settings::RegDword, {})}), {80, -1200, 30, "", ""}},
        LoadCase{"PasswordNoneOfNoBytes", tLPollAnd({raw("password", settings::RegNone, {})}), {80, -1200, 30, "", ""}},
        LoadCase{"PasswordMultiStringOfNoBytes",
                 tLPollAnd({raw("password", settings::RegMultiSz, {})}),
                 {80, -1200, 30, "", ""}},
        LoadCase{"PasswordOfAnUnknownTypeAndNoBytes",
                 tLPollAnd({raw("password", kUnknownType, {})}),
                 {80, -1200, 30, "", ""}},
        LoadCase{"PasswordAsDword", tLPollAnd({number("password", 1)}), kDefaults},
        LoadCase{"PasswordNoneWithData", tLPollAnd({raw("password", settings::RegNone, {1})}), kDefaults},
        LoadCase{"PasswordOfAnUnknownTypeWithData", tLPollAnd({raw("password", kUnknownType, {1, 2})}), kDefaults},
        LoadCase{"PasswordNotSealedHere", tLPollAnd({raw("password", settings::RegBinary, {1, 2, 3})}), kDefaults},
        LoadCase{"PasswordWithItsFirstByteChanged", tLPollAnd({sealed("", "s3cr\"et", [](Bytes& b) { b[0] ^= 3; })}),
                 kDefaults},
        LoadCase{"PasswordWithoutItsFirstByte",
                 tLPollAnd({sealed("", "s3cr\"et", [](Bytes& b) { b.erase(b.begin()); })}), kDefaults},
        LoadCase{"PasswordWithItsLastByteChanged", tLPollAnd({sealed("", "s3cr\"et", [](Bytes& b) { b.back() ^= 1; })}),
                 kDefaults},
        LoadCase{"PasswordCutShort", tLPollAnd({sealed("", "s3cr\"et", [](Bytes& b) { b.pop_back(); })}), kDefaults}),
    [](const auto& info) { return std::string(info.param.label); });

// On a first run the key does not exist yet. The load creates it empty and writes no values into
// it.
TEST_F(Backend, FirstRunCreatesTheEmptyKeyAndGivesTheDefaults)
{
    ASSERT_FALSE(backend_->keyExists());
    EXPECT_EQ(load(), kDefaults);
    EXPECT_TRUE(backend_->keyExists());
    EXPECT_EQ(backend_->valueNames(), std::vector<std::string>{});
}

// --- Saving -----------------------------------------------------------------

TEST_F(Backend, SavesEachValueWithItsTypeInOrder)
{
    put(StoredSettings{80, -1200, 30, "a\"b\\c", "pw"});

    // Only a backend that reports keeping written order is held to the exact order of kValueNames.
    // Any other backend is compared on the sorted names alone.
    if (backend_->listsValuesInWrittenOrder()) {
        EXPECT_EQ(backend_->valueNames(), kValueNames);
    } else {
        std::vector<std::string> names = backend_->valueNames();
        std::vector<std::string> expected = kValueNames;
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
    EXPECT_EQ(backend_->storedValue("T"), RegistryValue({settings::RegDword, {0x50, 0, 0, 0}}));
    EXPECT_EQ(backend_->storedValue("L"), RegistryValue({settings::RegDword, {0x50, 0xfb, 0xff, 0xff}}));
    EXPECT_EQ(backend_->storedValue("poll"), RegistryValue({settings::RegDword, {30, 0, 0, 0}}));
    // Quotes and backslashes are kept as raw bytes, with one zero byte added at the end.
    EXPECT_EQ(backend_->storedValue("login"), RegistryValue({settings::RegSz, {'a', '"', 'b', '\\', 'c', 0}}));
    const auto password = backend_->storedValue("password");
    ASSERT_TRUE(password);
    EXPECT_EQ(password->type, settings::RegBinary);
    // The password is opened with the login as the account, so the saved protection is bound to
    // that login.
    EXPECT_EQ(testing_support::openedPassword(backend_->protection().unprotect("a\"b\\c", password->data)), "pw");
}

// Each case is saved through the store and loaded back, and the load must give back every field
// unchanged.
class SaveAndLoad : public Backend, public ::testing::WithParamInterface<StoredSettings> {};

TEST_P(SaveAndLoad, GivesBackWhatWasSaved)
{
    put(GetParam());
    EXPECT_EQ(load(), GetParam());
}

// The cases cover negative positions, the int extremes, poll 0, UTF-8, quotes, backslashes and
// newlines in both strings.
INSTANTIATE_TEST_SUITE_P(
    RoundTrip, SaveAndLoad,
    ::testing::Values(StoredSettings{80, -1200, 15, "owner", "pw"},  // a monitor left of the primary one
                      StoredSettings{-1080, -1920, 1, "", ""},       // empty credentials
                      StoredSettings{INT_MIN, INT_MAX, 1440, "J\xC3\xBCrgen \"x\" \\y", "p\xC3\xA4ss \"w\" \\"},
                      StoredSettings{0, 0, 0, "line\nbreak", "line\nbreak"}));

// An empty password is still protected. The data is non-empty and opens to "", unlike an absent
// password of no bytes.
TEST_F(Backend, EmptyCredentialsAreSavedAsEmptyStringAndProtectedEmptyPassword)
{
    put(StoredSettings{1, 2, 3, "", ""});
    EXPECT_EQ(backend_->storedValue("login"), RegistryValue::string(""));
    const auto password = backend_->storedValue("password");
    ASSERT_TRUE(password);
    EXPECT_EQ(password->type, settings::RegBinary);
    EXPECT_FALSE(password->data.empty());
    EXPECT_EQ(testing_support::openedPassword(backend_->protection().unprotect("", password->data)), "");
}

TEST_F(Backend, TheClearPasswordOfAnEarlierInstallIsReplacedByItsProtectedFormAtTheNextSave)
{
    // The password is REG_SZ clear text, which a load accepts, so this key is readable.
    put(tLPollAnd({text("login", "me"), text("password", "Zq9-hunter-Secret")}));
    StoredSettings s = load();
    ASSERT_EQ(s.password, "Zq9-hunter-Secret");
    // This saves the loaded settings unchanged, so the only difference in the key is the
    // password's new form.
    backend_->store().save(s);

    const auto password = backend_->storedValue("password");
    ASSERT_TRUE(password);
    EXPECT_EQ(password->type, settings::RegBinary);
    EXPECT_EQ(testing_support::openedPassword(backend_->protection().unprotect("me", password->data)),
              "Zq9-hunter-Secret");
    EXPECT_EQ(load(), s);
    // The load before this save was readable, so the save keeps no copy.
    EXPECT_EQ(backend_->keptCopies(), std::vector<std::string>{}) << "nothing was lost, so nothing is kept";
}

// --- Values a load cannot read ------------------------------------------------

struct StateCase {
    const char* label;
    // Builds the stored state before the test body runs. It reaches the backend only through the
    // fixture's public put and backend.
    std::function<void(Backend&)> arrange;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.label; }

class StoredState : public Backend, public ::testing::WithParamInterface<StateCase> {};

using UnreadableValues = StoredState;

// Snapshots the key after arranging it, loads the defaults, then saves kNew twice. The single kept
// copy must equal the snapshot, and kNew must load back between the two saves.
TEST_P(UnreadableValues, LoadGivesTheDefaultsAndTheFirstSaveKeepsACopyOfTheKey)
{
    GetParam().arrange(*this);
    const std::string stored = backend_->storedState();

    EXPECT_EQ(load(), kDefaults);
    EXPECT_EQ(backend_->keptCopies(), std::vector<std::string>{}) << "a load writes nothing";

    backend_->store().save(kNew);
    EXPECT_EQ(backend_->keptCopies(), std::vector<std::string>{stored});
    EXPECT_EQ(load(), kNew);

    backend_->store().save(kNew);
    EXPECT_EQ(backend_->keptCopies().size(), 1u) << "only the first save after the failed load keeps a copy";
}

// Saves kOld through the store and reads back all five values, assuming each one is present. It
// flips the lowest bit of the last data byte of the last value, which is "password" by the order
// of kValueNames, then writes all five back.
void changeTheSealedPassword(Backend& test)
{
    test.put(kOld);
    std::vector<NamedValue> values;
    for (const auto& name : kValueNames)
        values.push_back({name, *test.backend().storedValue(name)});
    values.back().value.data.back() ^= 1;
    test.backend().putValues(values);
}

// Three ways a key becomes unreadable: a damaged seal, a login of the wrong type, and a missing
// poll value.
INSTANTIATE_TEST_SUITE_P(
    StoredStates, UnreadableValues,
    ::testing::Values(StateCase{"SealedByteChanged", changeTheSealedPassword},
                      StateCase{"LoginAsDword", [](Backend& t) { t.put(tLPollAnd({number("login", 1)})); }},
                      StateCase{"PollMissing",
                                [](Backend& t) {
                                    t.put({number("T", 80), number("L", -1200), text("login", "me")});
                                }}),
    [](const auto& info) { return std::string(info.param.label); });

// A protection that can neither open nor make the password (a key file
// behind a link the program does not follow, a Windows profile that lost its
// keys): every start loads the defaults and every save stops at "password".
TEST_F(Backend, SavesThatCannotProtectThePasswordKeepOneCopyOfEachUnreadableKey)
{
    // kOld is sealed with the backend's own protection, but the store built on the next lines uses
    // a protection that can neither open nor make a password. That store shares the same key.
    put(kOld);
    const std::string stored = backend_->storedState();
    testing_support::UnreachableProtection unreachable;
    settings::SettingsStore store(backend_->key(), unreachable);

    std::vector<std::string> atEachSave;
    // Each pass stands for one program start: a load that gives the defaults, then a save that
    // throws at "password". atEachSave[0] equals stored, because the load writes nothing.
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        EXPECT_EQ(testing_support::loadedOver(kBefore, store), kDefaults);
        atEachSave.push_back(backend_->storedState());
        EXPECT_THROW(store.save(kNew), std::runtime_error);
    }

    // The first save replaced the values it could; from then on the key
    // stays the same, and so does its one copy.
    EXPECT_EQ(atEachSave[2], atEachSave[1]);
    // The first save copies the original key. The second copies atEachSave[1], the key as the
    // first save left it. The third finds the same key it already copied and keeps nothing new, so
    // two copies remain.
    EXPECT_EQ(backend_->keptCopies(), (std::vector<std::string>{stored, atEachSave[1]}));
}

using ReadableKey = StoredState;

// The result of the load is discarded. It runs only so that the save follows a readable load, as
// it would at a normal start.
TEST_P(ReadableKey, GetsNoCopy)
{
    GetParam().arrange(*this);
    load();
    backend_->store().save(kNew);

    EXPECT_EQ(backend_->keptCopies(), std::vector<std::string>{});
    EXPECT_EQ(load(), kNew);
}

// Values of no bytes, a clear password and a key with nothing the program reads all load without
// failing. A save therefore keeps no copy of any of these states.
INSTANTIATE_TEST_SUITE_P(
    StoredStates, ReadableKey,
    ::testing::Values(StateCase{"FirstRun", [](Backend&) {}},
                      StateCase{"EmptyKey", [](Backend& t) { t.put(std::vector<StoredValue>{}); }},
                      StateCase{"Saved", [](Backend& t) { t.put(kOld); }},
                      StateCase{"NumbersOnly", [](Backend& t) { t.put(kTLPoll); }},
                      StateCase{"ClearPassword", [](Backend& t) { t.put(tLPollAnd({text("password", "old pw")})); }},
                      StateCase{"PasswordDwordOfNoBytes",
                                [](Backend& t) { t.put(tLPollAnd({raw("password", settings::RegDword, {})})); }},
                      StateCase{"PasswordNoneOfNoBytes",
                                [](Backend& t) { t.put(tLPollAnd({raw("password", settings::RegNone, {})})); }},
                      StateCase{"LoginDwordOfNoBytes",
                                [](Backend& t) { t.put(tLPollAnd({raw("login", settings::RegDword, {})})); }},
                      StateCase{"LoginBinaryOfNoBytes",
                                [](Backend& t) { t.put(tLPollAnd({raw("login", settings::RegBinary, {})})); }},
                      // Nothing the program reads: a load drops nothing, a save keeps it.
                      StateCase{"OtherValueOnly", [](Backend& t) { t.put({text("note", "mine")}); }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
