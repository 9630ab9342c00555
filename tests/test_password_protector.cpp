/*
 * Checks PasswordProtector, which seals a password with a 32-byte key kept in protect.key under
 * the Brovanta folder of XDG_DATA_HOME, and opens it again. A sealed blob is a format byte, a
 * 24-byte nonce and a 16-byte tag, followed by as many bytes as the password. protect makes the
 * key on first need with private modes and sets aside a key file of the wrong size. It throws
 * std::runtime_error when it cannot make or read the key. unprotect never makes or changes a key
 * file and returns an empty result on any failure. Each test gets its own temporary data and
 * config homes.
 */
#include "platform/PasswordProtector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/FileHelpers.h"

#include <algorithm>
#include <stdexcept>

#include <sys/stat.h>

using platform::PasswordProtector;

namespace {

// 41 bytes in all, so "hunter2" seals into 48.
constexpr std::size_t kOverhead = 1 + 24 + 16;  // format byte, nonce, tag

class Protector : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        data_ = home_.path() + "/data";
        // protector_ is built before SetUp runs, so these tests rely on the key path being taken
        // from the environment at each use.
        qputenv("XDG_DATA_HOME", data_.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
    }

    QString keyFile() const { return data_ + "/Brovanta/protect.key"; }

    static QByteArray read(const QString& path)
    {
        return QByteArray::fromStdString(testing_support::readFile(path));
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        testing_support::writeFile(path, bytes.toStdString());
    }
    static unsigned mode(const QString& path) { return testing_support::fileMode(path); }

    static bool contains(const std::vector<std::uint8_t>& blob, const std::string& text)
    {
        // An empty text counts as absent, so the empty password passes the check below.
        return !text.empty() && std::search(blob.begin(), blob.end(), text.begin(), text.end()) != blob.end();
    }

    QTemporaryDir home_;
    QString data_;
    PasswordProtector protector_;
};

class ProtectorRoundTrip : public Protector, public ::testing::WithParamInterface<std::string> {};

TEST_P(ProtectorRoundTrip, SealsAndOpensTheSameBytes)
{
    const std::string& clear = GetParam();
    const auto blob = protector_.protect(clear);

    ASSERT_EQ(blob.size(), kOverhead + clear.size());
    EXPECT_EQ(blob[0], PasswordProtector::kFormat);
    // The password must not appear in the blob as plain bytes.
    EXPECT_FALSE(contains(blob, clear));
    EXPECT_EQ(protector_.unprotect(blob), clear);
}

INSTANTIATE_TEST_SUITE_P(Passwords, ProtectorRoundTrip,
                         ::testing::Values(std::string(), std::string("hunter2"), std::string("p\xC3\xA4ssw\xC3\xB6rd"),
                                           std::string("with\0zero", 9), std::string(1000, 'x')));

TEST_F(Protector, EachSealUsesAFreshNonce)
{
    const auto a = protector_.protect("same");
    const auto b = protector_.protect("same");
    EXPECT_NE(a, b);
    // Bytes 1 to 24 are the nonce, and they must differ between the two calls.
    EXPECT_FALSE(std::equal(a.begin() + 1, a.begin() + 25, b.begin() + 1));
}

TEST_F(Protector, TheKeyIsMadeOnFirstNeedAsAPrivateFile)
{
    // No key exists yet, so a blob of the minimum length cannot open.
    EXPECT_FALSE(protector_.unprotect(std::vector<std::uint8_t>(kOverhead, 1)));
    EXPECT_FALSE(QFileInfo::exists(keyFile())) << "opening never makes a key";

    const auto blob = protector_.protect("pw");
    EXPECT_EQ(read(keyFile()).size(), 32);
    // The key file is 0600 and both folders above it are 0700, including the data home the
    // protector made.
    EXPECT_EQ(mode(keyFile()), 0600u);
    EXPECT_EQ(mode(data_ + "/Brovanta"), 0700u);
    EXPECT_EQ(mode(data_), 0700u);

    const QByteArray key = read(keyFile());
    protector_.protect("again");
    EXPECT_EQ(read(keyFile()), key) << "the key is made once";
    // Only the key is left in the folder, with no temporary or hidden file beside it.
    EXPECT_EQ(QDir(data_ + "/Brovanta").entryList(QDir::Files | QDir::Hidden), QStringList{"protect.key"});
}

TEST_F(Protector, AnotherUsersKeyOrNoKeyOpensNothing)
{
    const auto blob = protector_.protect("pw");
    const QByteArray key = read(keyFile());

    QByteArray otherKey = key;
    // Flipping one bit gives a key that differs from the one used to seal.
    otherKey[0] = char(otherKey[0] ^ 1);
    write(keyFile(), otherKey);
    EXPECT_FALSE(protector_.unprotect(blob));

    QFile::remove(keyFile());
    EXPECT_FALSE(protector_.unprotect(blob));

    // Putting the original key back opens the blob again, so only the key file's content matters.
    write(keyFile(), key);
    EXPECT_EQ(protector_.unprotect(blob), "pw");
}

TEST_F(Protector, ADamagedBlobOpensNothing)
{
    const auto good = protector_.protect("secret");
    struct Case {
        const char* label;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    const std::vector<Case> cases = {
        {"format byte", [](auto& b) { b[0] = 2; }},
        {"nonce", [](auto& b) { b[5] ^= 0x80; }},
        {"tag", [](auto& b) { b[25] ^= 0x01; }},
        {"sealed text", [](auto& b) { b.back() ^= 0x01; }},
        {"one byte short", [](auto& b) { b.pop_back(); }},
        {"one byte more", [](auto& b) { b.push_back(0); }},
        {"shorter than a tag", [](auto& b) { b.resize(kOverhead - 1); }},
        {"format byte only", [](auto& b) { b.resize(1); }},
        {"nothing", [](auto& b) { b.clear(); }},
    };
    for (const auto& c : cases) {
        auto blob = good;
        c.damage(blob);
        EXPECT_FALSE(protector_.unprotect(blob)) << c.label;
    }
    // The cases damage copies, so the original still opens.
    EXPECT_EQ(protector_.unprotect(good), "secret");
}

TEST_F(Protector, AKeyFileOfTheWrongSizeIsKeptAsideAndReplaced)
{
    // Sizes on both sides of 32, and an empty file.
    for (const int size : {0, 31, 33}) {
        SCOPED_TRACE(size);
        QDir(data_).removeRecursively();
        const QByteArray damaged(size, 'k');
        write(keyFile(), damaged);

        // With no valid key, opening fails and leaves the damaged file untouched.
        EXPECT_FALSE(protector_.unprotect(std::vector<std::uint8_t>(kOverhead + 2, 0)));
        EXPECT_EQ(read(keyFile()), damaged) << "opening leaves the key file alone";

        const auto blob = protector_.protect("pw");
        // Sealing moves the old file to protect.key.damaged and writes a new 32-byte key.
        EXPECT_EQ(read(keyFile() + ".damaged"), damaged);
        EXPECT_EQ(read(keyFile()).size(), 32);
        EXPECT_EQ(protector_.unprotect(blob), "pw");
    }
}

TEST_F(Protector, AKeyThatCannotBeMadeOrReadFailsWithoutShowingThePassword)
{
    // Each holds also for root, who may write files whatever their mode.
    struct Case {
        const char* label;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"data folder beneath a plain file",
         [&] {
             // No folder can be made inside a plain file, whatever the user's rights.
             write(home_.path() + "/plain", "x");
             qputenv("XDG_DATA_HOME", (home_.path() + "/plain/data").toUtf8());
         }},
        {"key file is a folder", [&] { QDir().mkpath(keyFile()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(data_).removeRecursively();
        qputenv("XDG_DATA_HOME", data_.toUtf8());
        c.arrange();
        try {
            protector_.protect("Zq9-secret");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // The error text must not contain even a fragment of the password.
            EXPECT_EQ(std::string(e.what()).find("Zq9"), std::string::npos) << e.what();
        }
    }
    // After the last case, the folder standing where the key file belongs is still there.
    EXPECT_TRUE(QFileInfo(keyFile()).isDir()) << "a key file it cannot read is never replaced";
}

TEST_F(Protector, AKeyFileThatIsALinkIsNeitherReadNorRemoded)
{
    // A key of the right size, readable by others, named by a link.
    const auto blob = protector_.protect("pw");
    const QString target = home_.path() + "/elsewhere/key";
    write(target, read(keyFile()));
    ::chmod(QFile::encodeName(target).constData(), 0644);
    ASSERT_TRUE(QFile::remove(keyFile()));
    ASSERT_TRUE(QFile::link(target, keyFile()));
    const QByteArray targetBytes = read(target);

    // Both calls refuse the link: unprotect fails and protect throws.
    EXPECT_FALSE(protector_.unprotect(blob)) << "the key was read through the link";
    EXPECT_THROW(protector_.protect("pw"), std::runtime_error) << "a password was sealed with the linked key";

    // The target's mode and bytes are unchanged, the link stays, and no .damaged or other file is
    // added.
    EXPECT_EQ(mode(target), 0644u);
    EXPECT_EQ(read(target), targetBytes);
    EXPECT_TRUE(QFileInfo(keyFile()).isSymLink());
    EXPECT_EQ(QDir(data_ + "/Brovanta").entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"protect.key"});
}

TEST_F(Protector, AKeyOthersCouldReadIsMadePrivate)
{
    protector_.protect("pw");
    ::chmod(QFile::encodeName(keyFile()).constData(), 0644);
    protector_.protect("pw");
    EXPECT_EQ(mode(keyFile()), 0600u);
}

}  // namespace
