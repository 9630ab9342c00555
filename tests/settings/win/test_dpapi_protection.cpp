// The password protected with DPAPI for the Windows user, checked against
// DPAPI called directly: another program that protects the same way (no
// extra entropy) reads what the store writes, and the store reads what it
// writes.
#include <gtest/gtest.h>

#include "settings/win/DpapiProtection.h"
#include "support/SettingsPrinters.h"

#include <windows.h>
#include <dpapi.h>

#include <algorithm>
#include <string>

using Bytes = std::vector<std::uint8_t>;

namespace {

// Takes the bytes by value because CryptUnprotectData needs a non-const pointer. Returns nullopt
// on any failure, never a partial text. The output is copied before LocalFree releases it.
std::optional<std::string> unprotectDirectly(Bytes sealed, DATA_BLOB* entropy = nullptr)
{
    DATA_BLOB in{DWORD(sealed.size()), sealed.data()};
    DATA_BLOB out{};
    // Unprotecting needs the same entropy the data was sealed with. The default null matches
    // protection without entropy.
    if (!::CryptUnprotectData(&in, nullptr, entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::string clear(reinterpret_cast<const char*>(out.pbData), out.cbData);
    ::LocalFree(out.pbData);
    return clear;
}

// On failure EXPECT_TRUE marks the test failed but goes on. The zeroed output then yields empty
// bytes.
Bytes protectDirectly(std::string clear, DATA_BLOB* entropy = nullptr)
{
    DATA_BLOB in{DWORD(clear.size()), reinterpret_cast<BYTE*>(clear.data())};
    DATA_BLOB out{};
    EXPECT_TRUE(::CryptProtectData(&in, L"other program", entropy, nullptr, nullptr, 0, &out));
    Bytes sealed(out.pbData, out.pbData + out.cbData);
    ::LocalFree(out.pbData);
    return sealed;
}

class DpapiPassword : public ::testing::TestWithParam<std::string> {
protected:
    settings::DpapiProtection protection_;
};

TEST_P(DpapiPassword, IsProtectedAsDpapiDoesWithoutEntropy)
{
    // value() throws if protect fails, which ends this test.
    const Bytes sealed = protection_.protect("owner", GetParam()).value().data;

    EXPECT_EQ(unprotectDirectly(sealed), GetParam());
    // std::search with an empty needle returns begin, not end, so the empty password must skip
    // this check.
    if (!GetParam().empty()) {
        EXPECT_EQ(std::search(sealed.begin(), sealed.end(), GetParam().begin(), GetParam().end()), sealed.end())
            << "the password shows in clear";
    }
}

TEST_P(DpapiPassword, ProtectedByAnotherProgramReadsBack)
{
    EXPECT_EQ(testing_support::openedPassword(protection_.unprotect("someone else", protectDirectly(GetParam()))),
              GetParam());
}

// The cases are empty, two letters, an embedded zero byte, UTF-8 with quotes and a backslash, and
// 300 bytes.
INSTANTIATE_TEST_SUITE_P(Passwords, DpapiPassword,
                         ::testing::Values(std::string(), std::string("pw"), std::string("a\0b", 3),
                                           std::string("p\xC3\xA4ss \"w\" \\"), std::string(300, 'x')));

TEST(DpapiProtection, DataProtectedWithEntropyDoesNotUnprotect)
{
    BYTE salt[] = {1, 2, 3};
    DATA_BLOB entropy{sizeof salt, salt};
    settings::DpapiProtection protection;

    // The blob is valid DPAPI data, but without the entropy it was sealed with it must fail as
    // OtherKey and not as Damaged.
    EXPECT_EQ(testing_support::failureOf(protection.unprotect("owner", protectDirectly("pw", &entropy))),
              settings::PasswordFailure::OtherKey);
}

TEST(DpapiProtection, DataThatIsNoDpapiBlobDoesNotUnprotect)
{
    settings::DpapiProtection protection;
    EXPECT_EQ(testing_support::failureOf(protection.unprotect("owner", {})), settings::PasswordFailure::Damaged);
    // Three bytes only need to fail in some way; the kind of failure is not checked.
    EXPECT_TRUE(testing_support::failureOf(protection.unprotect("owner", {1, 2, 3})));
}

}  // namespace
