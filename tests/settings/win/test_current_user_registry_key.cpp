// The settings in the Windows registry, where only the registry has it: text
// kept as UTF-16 (and written by ANSI programs), the copies of the key, a key
// the user may read but not change.
#include <gtest/gtest.h>

#include "settings/SettingsStore.h"
#include "support/RegistrySettingsBackend.h"
#include "support/SettingsSamples.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <string>

using settings::RegistryValue;
using settings::StoredSettings;
using testing_support::kSettingsSubkey;
using testing_support::RegistryHandle;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes bytesOf(const void* data, std::size_t size)
{
    const auto* first = static_cast<const std::uint8_t*>(data);
    return Bytes(first, first + size);
}

// The wide text with its terminating zero, as REG_SZ data.
Bytes terminatedUtf16(const std::wstring& text) { return bytesOf(text.c_str(), (text.size() + 1) * sizeof(wchar_t)); }

void setRaw(const wchar_t* name, DWORD type, const Bytes& data)
{
    const RegistryHandle key = testing_support::createKey(kSettingsSubkey);
    testing_support::setValueExactly(key.get(), name, type, data);
}

Bytes rawData(const wchar_t* name)
{
    const RegistryHandle key = testing_support::openKey(kSettingsSubkey);
    BYTE data[512];
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    if (!key || ::RegQueryValueExW(key.get(), name, nullptr, &type, data, &size) != ERROR_SUCCESS)
        return {};
    return bytesOf(data, size);
}

class RegistryKey : public ::testing::Test {
protected:
    StoredSettings load() { return testing_support::loadedOver(testing_support::kBefore, backend_.store()); }

    // "T", "L" and "poll" readable, so that only the value a test adds decides.
    void putNumbers()
    {
        backend_.putValues(
            {{"T", RegistryValue::dword(80)}, {"L", RegistryValue::dword(-1200)}, {"poll", RegistryValue::dword(30)}});
    }

    testing_support::RegistrySettingsBackend backend_;
};

// --- Text -----------------------------------------------------------------------

TEST_F(RegistryKey, ALoginWrittenByAnAnsiProgramReadsAsTheSameText)
{
    const std::wstring login = L"J\u00fcrgen M\u00e9ndez";
    char ansi[64] = {};
    BOOL lost = FALSE;
    const int length = ::WideCharToMultiByte(CP_ACP, 0, login.c_str(), -1, ansi, sizeof ansi, nullptr, &lost);
    if (length <= 0 || lost)
        GTEST_SKIP() << "the ANSI code page " << ::GetACP() << " cannot hold the login";
    putNumbers();
    {
        const RegistryHandle key = testing_support::createKey(kSettingsSubkey);
        // As an older program wrote it: bytes of the ANSI code page, with their zero.
        ASSERT_EQ(::RegSetValueExA(key.get(), "login", 0, REG_SZ, reinterpret_cast<const BYTE*>(ansi), DWORD(length)),
                  ERROR_SUCCESS);
    }

    EXPECT_EQ(load().login, "J\xC3\xBCrgen M\xC3\xA9ndez");
}

TEST_F(RegistryKey, ANonAsciiLoginIsSavedAsUtf16WithItsZeroAndReadBack)
{
    // Latin, CJK and a character beyond the basic plane (a surrogate pair).
    const std::string login = "J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
    backend_.store().save(StoredSettings{1, 2, 3, login, "pw"});

    EXPECT_EQ(rawData(L"login"), terminatedUtf16(L"J\u00fcrgen \u65e5\u672c \U0001F600"));
    EXPECT_EQ(load().login, login);
}

struct WideCase {
    const char* label;
    Bytes stored;  // REG_SZ data as the registry holds it
    std::string read;
};

void PrintTo(const WideCase& c, std::ostream* os) { *os << c.label; }

class StoredUtf16 : public RegistryKey, public ::testing::WithParamInterface<WideCase> {};

TEST_P(StoredUtf16, ReadsAsUtf8)
{
    setRaw(L"login", REG_SZ, GetParam().stored);
    const auto value = [&] {
        EXPECT_TRUE(backend_.key().open());
        auto read = backend_.key().read("login");
        backend_.key().close();
        return read;
    }();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, settings::RegSz);
    EXPECT_EQ(std::string(value->data.begin(), value->data.end()), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredUtf16,
    ::testing::Values(WideCase{"WithItsZero", {'a', 0, 0xfc, 0, 0, 0}, std::string("a\xC3\xBC\0", 4)},
                      WideCase{"WithoutAZero", {'a', 0, 'b', 0}, "ab"},
                      // The store cuts at the first zero; the key keeps what follows.
                      WideCase{"ZeroInside", {'a', 0, 0, 0, 'b', 0}, std::string("a\0b", 3)},
                      WideCase{"SurrogatePair", {0x3d, 0xd8, 0x00, 0xde}, "\xF0\x9F\x98\x80"},
                      WideCase{"LoneSurrogate",
                               {0x3d, 0xd8, 'a', 0},
                               "\xEF\xBF\xBD"
                               "a"},
                      WideCase{"OddLastByte", {'a', 0, 'b'}, "a"}, WideCase{"NoBytes", {}, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Copies of the key -----------------------------------------------------------

TEST_F(RegistryKey, EachFailedLoadGetsACopyOfItsOwnWithTheExactBytes)
{
    putNumbers();
    setRaw(L"login", REG_DWORD, {1, 0, 0, 0});
    // A string without its zero, which a copy made by RegCopyTreeW would change.
    setRaw(L"note", REG_SZ, {'m', 0, 'e', 0});
    const std::string first = backend_.storedState();
    load();
    backend_.store().save(StoredSettings{1, 2, 3, "me", "pw"});

    putNumbers();
    setRaw(L"poll", REG_BINARY, {5});
    const std::string second = backend_.storedState();
    load();
    backend_.store().save(StoredSettings{4, 5, 6, "me", "pw"});

    EXPECT_EQ(backend_.keptCopies(), (std::vector<std::string>{first, second}));
    EXPECT_NE(first.find("\"note\" type 1: 6d 00 65 00\n"), std::string::npos) << first;
    EXPECT_EQ(load(), (StoredSettings{4, 5, 6, "me", "pw"}));
}

// --- A key the user may read but not change -------------------------------------

class ReadOnlyKey : public RegistryKey {
protected:
    void SetUp() override
    {
        backend_.store().save(kStored);
        restrict(L"D:P(A;;KR;;;WD)");  // everyone may read, nobody may change
    }
    void TearDown() override
    {
        // The owner may always change the rights, and so lets the next test delete the key.
        restrict(L"D:P(A;;KA;;;WD)");
    }

    void restrict(const wchar_t* rights)
    {
        const RegistryHandle key = testing_support::openKey(kSettingsSubkey, WRITE_DAC);
        ASSERT_TRUE(key);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(
            ::ConvertStringSecurityDescriptorToSecurityDescriptorW(rights, SDDL_REVISION_1, &descriptor, nullptr));
        EXPECT_EQ(::RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
        ::LocalFree(descriptor);
    }

    const StoredSettings kStored{80, -1200, 30, "me", "pw"};
};

TEST_F(ReadOnlyKey, LoadsNothingAndLeavesTheFieldsAsTheyWere)
{
    ASSERT_TRUE(testing_support::openKey(kSettingsSubkey, KEY_READ)) << "the key can still be read";
    const auto opened = backend_.key().open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().cause, settings::KeyOpenError::Cause::Unavailable);
    EXPECT_EQ(load(), (StoredSettings{7, 7, 7, "before", "before"}));
}

TEST_F(ReadOnlyKey, SavesNothingWithoutAWord)
{
    const std::string stored = backend_.storedState();
    EXPECT_NO_THROW(backend_.store().save(StoredSettings{1, 2, 3, "other", "other"}));
    EXPECT_EQ(backend_.storedState(), stored);
    EXPECT_EQ(backend_.keptCopies(), std::vector<std::string>{});
}

}  // namespace
