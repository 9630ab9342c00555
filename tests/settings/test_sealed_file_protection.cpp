// The password sealed under a key file of the user's own.
#include "settings/posix/SealedFileProtection.h"

#include <gtest/gtest.h>

#include "support/FaultyFileSystem.h"
#include "support/FileHelpers.h"
#include "support/SettingsPrinters.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

using settings::PasswordFailure;
using settings::SealedFileProtection;
using testing_support::FaultyFileSystem;
using namespace testing_support;

namespace {

constexpr std::size_t kOverhead = 1 + 24 + 16;  // format byte, nonce, tag

class Protection : public ::testing::Test {
protected:
    std::string keyFile() const { return data_ + "/Brovanta/protect.key"; }

    // True only when `text` is non-empty and its bytes appear in a row inside `sealed`; without
    // the empty check the empty password would always count as found, since std::search matches an
    // empty range at the start.
    static bool contains(const std::vector<std::uint8_t>& sealed, const std::string& text)
    {
        return !text.empty() && std::search(sealed.begin(), sealed.end(), text.begin(), text.end()) != sealed.end();
    }

    // The sealed form of `clear`; none, and the test fails, when it cannot be made.
    std::vector<std::uint8_t> seal(const std::string& clear)
    {
        // Seals under the owner name "owner", the same name open and whyNotOpened pass to
        // unprotect; on failure the error's detail is added to the failure message.
        auto made = protection_.protect("owner", clear);
        EXPECT_TRUE(made) << (made ? "" : made.error().detail);
        if (!made)
            return {};
        // A sealed-file protection never hands the password to a keyring: each successful seal
        // must be placed with the settings and carry no keyring refusal.
        EXPECT_EQ(made->place, settings::PasswordPlace::WithTheSettings);
        EXPECT_FALSE(made->keyringRefusal);
        return std::move(made->data);
    }
    // The opened clear text, or none when unprotect reports a failure.
    std::optional<std::string> open(const std::vector<std::uint8_t>& sealed)
    {
        return openedPassword(protection_.unprotect("owner", sealed));
    }
    // The cause unprotect reports, or none when the seal opens.
    std::optional<PasswordFailure> whyNotOpened(const std::vector<std::uint8_t>& sealed)
    {
        return failureOf(protection_.unprotect("owner", sealed));
    }

    TemporaryFolder home_;
    const std::string data_ = home_.path() + "/data";
    settings::PosixFileSystem fileSystem_;
    settings::PrivateFileWriter writer_{fileSystem_};
    // Built last, from the key path and the writer above: the fields are built in the order they
    // are declared, keyFile() reads data_, and writer_ must exist before protection_ is given it,
    // so this order must stay.
    SealedFileProtection protection_{keyFile(), writer_};
};

// Parameterised by the clear password to seal.
class ProtectionRoundTrip : public Protection, public ::testing::WithParamInterface<std::string> {};

TEST_P(ProtectionRoundTrip, SealsAndOpensTheSameBytes)
{
    const std::string& clear = GetParam();
    const auto sealed = seal(clear);

    // The seal is the overhead plus exactly the password's bytes: "hunter2" (7 bytes) gives 48,
    // the 1000 'x' give 1041.
    ASSERT_EQ(sealed.size(), kOverhead + clear.size());
    EXPECT_EQ(sealed[0], SealedFileProtection::kFormat);
    // No run of the clear bytes shows in the seal; the empty password is passed over by contains.
    EXPECT_FALSE(contains(sealed, clear));
    EXPECT_EQ(open(sealed), clear);
}

// The empty password, plain ASCII, two-byte UTF-8 letters, an embedded zero byte (the length 9
// keeps the bytes after it, which the const char* constructor would drop), and a 1000-byte
// password.
INSTANTIATE_TEST_SUITE_P(Passwords, ProtectionRoundTrip,
                         ::testing::Values(std::string(), std::string("hunter2"), std::string("p\xC3\xA4ssw\xC3\xB6rd"),
                                           std::string("with\0zero", 9), std::string(1000, 'x')));

TEST_F(Protection, EachSealUsesAFreshNonce)
{
    const auto a = seal("same");
    const auto b = seal("same");
    EXPECT_NE(a, b);
    // Only bytes 1 to 24 are compared, so the nonce itself differs between seals, not just the tag
    // or the sealed text.
    EXPECT_FALSE(std::equal(a.begin() + 1, a.begin() + 25, b.begin() + 1));
}

TEST_F(Protection, TheKeyIsMadeOnFirstNeedAsAPrivateFile)
{
    // A seal-sized value of ones cannot open while no key exists, and the attempt must not create
    // one.
    EXPECT_FALSE(open(std::vector<std::uint8_t>(kOverhead, 1)));
    EXPECT_FALSE(exists(keyFile())) << "opening never makes a key";

    const auto sealed = seal("pw");
    // The key is 32 bytes in a file only its owner may read or write, inside folders only the
    // owner may enter.
    EXPECT_EQ(readFile(keyFile()).size(), 32u);
    EXPECT_EQ(fileMode(keyFile()), 0600u);
    EXPECT_EQ(fileMode(data_ + "/Brovanta"), 0700u);
    EXPECT_EQ(fileMode(data_), 0700u);

    const std::string key = readFile(keyFile());
    // A second seal reuses the key, and the folder then holds only the key file, so writing it
    // left no temporary file.
    seal("again");
    EXPECT_EQ(readFile(keyFile()), key) << "the key is made once";
    EXPECT_EQ(namesIn(data_ + "/Brovanta"), std::vector<std::string>{"protect.key"});
}

TEST_F(Protection, AnotherUsersKeyOrNoKeyOpensNothing)
{
    const auto sealed = seal("pw");
    const std::string key = readFile(keyFile());

    // Flipping the low bit of the first byte gives a key of the right size that is not the one
    // used: that reads as OtherKey, a missing key as KeyUnavailable, and putting the first key
    // back opens the seal again.
    std::string otherKey = key;
    otherKey[0] = char(otherKey[0] ^ 1);
    writeFile(keyFile(), otherKey);
    EXPECT_EQ(whyNotOpened(sealed), PasswordFailure::OtherKey);

    removeAll(keyFile());
    EXPECT_EQ(whyNotOpened(sealed), PasswordFailure::KeyUnavailable);

    writeFile(keyFile(), key);
    EXPECT_EQ(open(sealed), "pw");
}

TEST_F(Protection, ADamagedSealOpensNothing)
{
    const auto good = seal("secret");
    struct Case {
        const char* label;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        PasswordFailure why;  // a change the authentication finds reads as sealed under another key
    };
    // For "secret" the seal is 47 bytes: index 5 lies in the nonce and 25 is the first tag byte.
    // Changes that keep at least 41 bytes reach the authentication and read as OtherKey; a wrong
    // format byte, or 40, 1 or 0 bytes, reads as Damaged.
    const std::vector<Case> cases = {
        {"format byte", [](auto& b) { b[0] = 2; }, PasswordFailure::Damaged},
        {"nonce", [](auto& b) { b[5] ^= 0x80; }, PasswordFailure::OtherKey},
        {"tag", [](auto& b) { b[25] ^= 0x01; }, PasswordFailure::OtherKey},
        {"sealed text", [](auto& b) { b.back() ^= 0x01; }, PasswordFailure::OtherKey},
        {"one byte short", [](auto& b) { b.pop_back(); }, PasswordFailure::OtherKey},
        {"one byte more", [](auto& b) { b.push_back(0); }, PasswordFailure::OtherKey},
        {"shorter than a tag", [](auto& b) { b.resize(kOverhead - 1); }, PasswordFailure::Damaged},
        {"format byte only", [](auto& b) { b.resize(1); }, PasswordFailure::Damaged},
        {"nothing", [](auto& b) { b.clear(); }, PasswordFailure::Damaged},
    };
    for (const auto& c : cases) {
        // Each case damages its own copy, so the good seal still opens once all have run.
        auto sealed = good;
        c.damage(sealed);
        EXPECT_EQ(whyNotOpened(sealed), c.why) << c.label;
    }
    EXPECT_EQ(open(good), "secret");
}

TEST_F(Protection, AKeyFileOfTheWrongSizeIsKeptAsideAndReplaced)
{
    // Sizes around the 32 bytes a key must have, including an empty file; each size starts from no
    // data folder.
    for (const std::size_t size : {0u, 31u, 33u}) {
        SCOPED_TRACE(size);
        removeAll(data_);
        const std::string damaged(size, 'k');
        writeFile(keyFile(), damaged);

        // A seal-sized value cannot open under a wrong-size key, and opening must leave that key
        // file as it is.
        EXPECT_FALSE(open(std::vector<std::uint8_t>(kOverhead + 2, 0)));
        EXPECT_EQ(readFile(keyFile()), damaged) << "opening leaves the key file alone";

        // Sealing moves the wrong-size file aside as protect.key.damaged with its bytes unchanged
        // and writes a new 32-byte key, which then opens the new seal.
        const auto sealed = seal("pw");
        EXPECT_EQ(readFile(keyFile() + ".damaged"), damaged);
        EXPECT_EQ(readFile(keyFile()).size(), 32u);
        EXPECT_EQ(open(sealed), "pw");
    }
}

TEST_F(Protection, AKeyFileOfTheWrongSizeThatCannotBeReplacedIsKeptOnce)
{
    const std::string damaged(31, 'k');
    writeFile(keyFile(), damaged);
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        // A full disk: the new key cannot be renamed into place.
        FaultyFileSystem fullDisk(FaultyFileSystem::Step::BeforeRename, 0, FaultyFileSystem::Fault::Fail);
        const settings::PrivateFileWriter failingWriter(fullDisk);
        // Each attempt builds its own protection over the writer whose renames fail, and each must
        // report KeyUnavailable.
        EXPECT_EQ(failureOf(SealedFileProtection(keyFile(), failingWriter).protect("owner", "pw")),
                  PasswordFailure::KeyUnavailable);
    }
    // After three failed attempts the wrong-size key is still in place, exactly one kept copy sits
    // beside it, and no temporary file is left.
    EXPECT_EQ(readFile(keyFile()), damaged);
    EXPECT_EQ(readFile(keyFile() + ".damaged"), damaged);
    EXPECT_EQ(namesIn(data_ + "/Brovanta"), (std::vector<std::string>{"protect.key", "protect.key.damaged"}));
}

TEST_F(Protection, AKeyThatCannotBeMadeOrReadFailsWithoutShowingThePassword)
{
    // Each holds also for root, who may write files whatever their mode.
    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::string keyFile;
    };
    // The key path is empty, lies beneath a plain file, or names a folder; each case starts with
    // no data folder.
    const std::vector<Case> cases = {
        {"no data folder", [] {}, ""},
        {"data folder beneath a plain file", [&] { writeFile(home_.path() + "/plain", "x"); },
         home_.path() + "/plain/data/Brovanta/protect.key"},
        {"key file is a folder", [&] { std::filesystem::create_directories(keyFile()); }, keyFile()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        removeAll(data_);
        c.arrange();
        const auto made = SealedFileProtection(c.keyFile, writer_).protect("owner", "Zq9-secret");
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().cause, PasswordFailure::KeyUnavailable);
        // "Zq9" is the start of the password given, so no part of it may reach the error detail.
        EXPECT_EQ(made.error().detail.find("Zq9"), std::string::npos) << made.error().detail;
    }
    // The folder made by the last case is still there: it was neither moved aside nor replaced.
    EXPECT_TRUE(isFolder(keyFile())) << "a key file it cannot read is never replaced";
}

TEST_F(Protection, AKeyFileLinkedToAFileOthersMayReadIsNeitherReadNorChanged)
{
    // A key of the right size, readable by others, named by a link.
    const auto sealed = seal("pw");
    const std::string target = home_.path() + "/elsewhere/key";
    writeFile(target, readFile(keyFile()));
    ::chmod(target.c_str(), 0644);
    removeAll(keyFile());
    ASSERT_EQ(::symlink(target.c_str(), keyFile().c_str()), 0);
    const std::string targetBytes = readFile(target);

    // The refusal names both the link and the path it leads to.
    const std::string refusal =
        "\"" + keyFile() + "\" is a symbolic link to \"" + target + "\", which other users may access";
    // Opening and sealing both refuse with RefusedLink, so the key others may read is never used.
    const auto opened = protection_.unprotect("owner", sealed);
    ASSERT_FALSE(opened) << "the key was read through the link";
    EXPECT_EQ(opened.error().cause, PasswordFailure::RefusedLink);
    const auto made = protection_.protect("owner", "pw");
    ASSERT_FALSE(made) << "a password was sealed with the linked key";
    EXPECT_EQ(made.error().cause, PasswordFailure::RefusedLink);
    EXPECT_EQ(made.error().detail, refusal);

    // The target keeps its mode and bytes, the link stays, and nothing is made beside it.
    EXPECT_EQ(fileMode(target), 0644u);
    EXPECT_EQ(readFile(target), targetBytes);
    EXPECT_TRUE(isSymbolicLink(keyFile()));
    EXPECT_EQ(namesIn(data_ + "/Brovanta"), std::vector<std::string>{"protect.key"});
}

TEST_F(Protection, AKeyFileLinkedToAPrivateFileOfTheUsersOwnIsUsedAndReplacedWhereTheLinkLeads)
{
    // As GNU Stow leaves it: the key moved into a folder of dotfiles and linked back.
    const auto sealed = seal("pw");
    const std::string target = home_.path() + "/dotfiles/protect.key";
    std::filesystem::create_directories(home_.path() + "/dotfiles");
    std::filesystem::rename(keyFile(), target);
    ASSERT_EQ(::symlink(target.c_str(), keyFile().c_str()), 0);

    // The key reached through the link opens both the earlier seal and a new one.
    EXPECT_EQ(open(sealed), "pw");
    EXPECT_EQ(open(seal("again")), "again");

    // A key of the wrong size there is kept beside it and replaced in place.
    const std::string damaged(31, 'k');
    writeFile(target, damaged);
    // Sealing keeps the wrong-size bytes as protect.key.damaged beside the target rather than
    // beside the link and writes a new 0600 key there; the link itself is not replaced.
    const auto resealed = seal("pw");
    EXPECT_EQ(open(resealed), "pw");
    EXPECT_EQ(readFile(target).size(), 32u);
    EXPECT_EQ(fileMode(target), 0600u);
    EXPECT_EQ(readFile(target + ".damaged"), damaged);
    EXPECT_EQ(std::filesystem::read_symlink(keyFile()).string(), target) << "the link stays";
    EXPECT_EQ(namesIn(data_ + "/Brovanta"), std::vector<std::string>{"protect.key"});
    EXPECT_EQ(namesIn(home_.path() + "/dotfiles"), (std::vector<std::string>{"protect.key", "protect.key.damaged"}));
}

// After the key file is opened to others by hand (0644), the next seal sets it back to 0600.
TEST_F(Protection, AKeyOthersCouldReadIsMadePrivate)
{
    seal("pw");
    ::chmod(keyFile().c_str(), 0644);
    seal("pw");
    EXPECT_EQ(fileMode(keyFile()), 0600u);
}

}  // namespace
