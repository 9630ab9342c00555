/*
 * Seals passwords with libsodium's crypto_secretbox under a 32-byte key kept in a file of its own.
 * Sealed data is one format byte, a 24-byte random nonce, then the 16-byte MAC and the ciphertext.
 * protect goes through loadOrCreateKey, which follows the key path with fileBehind, reads it with
 * readKey, and makes a new key when none exists or copies a damaged one aside before replacing it;
 * unprotect only reads the key and reports it missing or damaged instead of making one.
 */
#include "settings/posix/SealedFileProtection.h"

#include "FollowedLink.h"
#include "PathParts.h"
#include "ScopeGuard.h"

#include <sodium.h>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_secretbox_NONCEBYTES;
// Format byte plus nonce is 25 bytes; an 8-byte password seals to 25 + 16 + 8 = 49 bytes.
constexpr std::size_t kHeaderSize = 1 + kNonceSize;

static_assert(kKeySize == 32 && kNonceSize == 24, "the stored format fixes these sizes");

// Wiped when it goes out of scope.
struct SecretKey {
    std::array<unsigned char, kKeySize> bytes{};
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// Missing means the program's own path holds no file; Damaged means a key file of any length but
// 32 bytes; Unreadable covers failed open, fstat or read and files that are not regular.
enum class KeyState { Loaded, Missing, Damaged, Unreadable };

// Opens through openFileBehind, so a link target changed since fileBehind checked it comes back as
// RefusedLink instead of a state; `key` is only filled when Loaded.
outcome::Expected<KeyState, RefusedLink> readKey(const FileBehind& file, SecretKey& key)
{
    const auto opened = openFileBehind(file, O_RDONLY);
    if (!opened)
        return outcome::Unexpected(opened.error());
    const int fd = *opened;
    if (fd < 0) {
        // A key is never made through a link: it would land wherever the link points.
        return errno == ENOENT && file.link.empty() ? KeyState::Missing : KeyState::Unreadable;
    }
    const ScopeGuard closeKey([&] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return KeyState::Unreadable;
    // A key others can read protects nothing: the program's own file is made
    // private. A file a link leads to is the user's and never changed; it was
    // private already, or it would not have been opened.
    if (file.link.empty() && (info.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    // One byte more than a key, to tell a longer file from a key.
    unsigned char buffer[kKeySize + 1];
    const ScopeGuard wipeBuffer([&] { sodium_memzero(buffer, sizeof buffer); });
    std::size_t size = 0;
    // Reads until 33 bytes are in or the file ends, retrying on EINTR and joining short reads; an
    // empty file stops at 0 and so counts as Damaged, not Missing.
    while (size < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return KeyState::Unreadable;
        if (n == 0)
            break;
        size += std::size_t(n);
    }
    // A 31-byte file and a longer one cut off at 33 bytes are both Damaged.
    if (size != kKeySize)
        return KeyState::Damaged;
    std::copy(buffer, buffer + kKeySize, key.bytes.begin());
    return KeyState::Loaded;
}

using KeyReady = outcome::Expected<void, PasswordError>;

outcome::Unexpected<PasswordError> failed(PasswordFailure cause, std::string detail)
{
    return outcome::Unexpected(PasswordError{cause, std::move(detail)});
}

outcome::Unexpected<PasswordError> refused(const RefusedLink& link)
{
    return failed(PasswordFailure::RefusedLink, link.message);
}

// Writes 32 fresh random bytes through the private writer, which fills a mode 0600 temporary file
// and renames or links it into place, so no reader meets a half-written key.
KeyReady createKey(const PrivateFileWriter& files, const std::string& path, PrivateFileWriter::IfExists ifExists)
{
    if (const auto folders = files.makePrivateFolders(folderOf(path)); !folders)
        return failed(PasswordFailure::KeyUnavailable,
                      "cannot make the folder of the password key: " + folders.error().detail);
    SecretKey fresh;
    randombytes_buf(fresh.bytes.data(), fresh.bytes.size());
    // With IfExists::Keep a key another copy of the program made meanwhile wins.
    const auto written = files.writeAtomically(
        path, std::string_view(reinterpret_cast<const char*>(fresh.bytes.data()), fresh.bytes.size()), ifExists);
    // With IfExists::Keep, writeAtomically returns false rather than an error when the file
    // already exists; that passes this check, and the caller's second read loads the key that was
    // there first.
    if (!written)
        return failed(PasswordFailure::KeyUnavailable, "cannot make the password key: " + written.error().detail);
    return {};
}

KeyReady loadOrCreateKey(const PrivateFileWriter& files, const std::string& path, SecretKey& key)
{
    const auto cannotRead = [&] {
        return failed(PasswordFailure::KeyUnavailable, "cannot read the password key " + path);
    };
    // Made, kept and replaced where a link leads, so that the link stays.
    const auto behind = fileBehind(path);
    if (!behind)
        return refused(behind.error());
    const FileBehind& file = *behind;
    const auto state = readKey(file, key);
    if (!state)
        return refused(state.error());
    switch (*state) {
    case KeyState::Loaded:
        return {};
    case KeyState::Missing:
        if (const KeyReady made = createKey(files, file.path, PrivateFileWriter::IfExists::Keep); !made)
            return made;
        break;
    case KeyState::Damaged:
        // The damaged bytes are copied aside first; when that copy fails the key is not replaced
        // and the file stays as it was.
        if (const auto kept = files.keepDamagedCopy(file.path); !kept)
            return failed(PasswordFailure::KeyUnavailable,
                          "cannot keep the damaged password key: " + kept.error().detail);
        if (const KeyReady made = createKey(files, file.path, PrivateFileWriter::IfExists::Replace); !made)
            return made;
        break;
    case KeyState::Unreadable:
        return cannotRead();
    }
    // Reads back whatever now stands at the path, the key just written or one another copy of the
    // program made first; any state but Loaded ends as cannotRead.
    const auto again = readKey(file, key);
    if (!again)
        return refused(again.error());
    if (*again != KeyState::Loaded)
        return cannotRead();
    return {};
}

// sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, so calling
// it before every seal or open is allowed.
bool sodiumReady() { return sodium_init() >= 0; }

}  // namespace

SealedFileProtection::SealedFileProtection(std::string keyFilePath, const PrivateFileWriter& files)
    : keyFilePath_(std::move(keyFilePath)),
      files_(files)
{}

void SealedFileProtection::removeStaleTemporaries() const
{
    if (keyFilePath_.empty())
        return;
    // Nothing of ours is beside a file the program does not follow to.
    if (const auto file = fileBehind(keyFilePath_))
        PrivateFileWriter::removeStaleTemporaries(file->path);
}

outcome::Expected<ProtectedPassword, PasswordError> SealedFileProtection::protect(const std::string&,
                                                                                  const std::string& clear)
{
    if (!sodiumReady())
        return failed(PasswordFailure::KeyUnavailable, "libsodium cannot start");
    if (keyFilePath_.empty())
        return failed(PasswordFailure::KeyUnavailable, "no folder for the password key");
    SecretKey key;
    if (const KeyReady ready = loadOrCreateKey(files_, keyFilePath_, key); !ready)
        return outcome::Unexpected(ready.error());

    ProtectedPassword made;
    std::vector<std::uint8_t>& sealed = made.data;
    sealed.resize(kHeaderSize + crypto_secretbox_MACBYTES + clear.size());
    sealed[0] = kFormat;
    // A new random nonce per seal, so sealing the same password twice under one key gives
    // different bytes.
    randombytes_buf(sealed.data() + 1, kNonceSize);
    crypto_secretbox_easy(sealed.data() + kHeaderSize, reinterpret_cast<const unsigned char*>(clear.data()),
                          clear.size(), sealed.data() + 1, key.bytes.data());
    return made;
}

outcome::Expected<std::string, PasswordError> SealedFileProtection::unprotect(const std::string&,
                                                                              const std::vector<std::uint8_t>& data)
{
    // Empty data passes this test and is stopped by the next one as cut short (0 bytes).
    if (!data.empty() && data[0] != kFormat)
        return failed(PasswordFailure::Damaged,
                      "not a password sealed here (its first byte is " + std::to_string(int(data[0])) + ")");
    // 41 bytes is the size of a sealed empty password.
    if (data.size() < kHeaderSize + crypto_secretbox_MACBYTES)
        return failed(PasswordFailure::Damaged,
                      "a sealed password cut short (" + std::to_string(data.size()) + " bytes)");
    if (!sodiumReady())
        return failed(PasswordFailure::KeyUnavailable, "libsodium cannot start");
    if (keyFilePath_.empty())
        return failed(PasswordFailure::KeyUnavailable, "no folder for the password key");
    SecretKey key;
    // Nothing is read through a link the program does not follow; the save
    // that needs it says why.
    const auto file = fileBehind(keyFilePath_);
    if (!file)
        return refused(file.error());
    const auto state = readKey(*file, key);
    if (!state)
        return refused(state.error());
    switch (*state) {
    case KeyState::Loaded:
        break;
    case KeyState::Missing:
        return failed(PasswordFailure::KeyUnavailable, "the password key " + keyFilePath_ + " is missing");
    case KeyState::Damaged:
        return failed(PasswordFailure::KeyUnavailable, "the password key " + keyFilePath_ + " is not a key");
    case KeyState::Unreadable:
        return failed(PasswordFailure::KeyUnavailable, "cannot read the password key " + keyFilePath_);
    }

    // The size check above keeps sealedSize at MACBYTES or more, so the subtraction cannot wrap:
    // 49 bytes give sealedSize 24 and an 8-byte result.
    const std::size_t sealedSize = data.size() - kHeaderSize;
    // Opened straight into the result, so no other copy of the password is made.
    outcome::Expected<std::string, PasswordError> clear(std::string(sealedSize - crypto_secretbox_MACBYTES, '\0'));
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear->data()), data.data() + kHeaderSize,
                                   sealedSize, data.data() + 1, key.bytes.data())
        != 0) {
        sodium_memzero(clear->data(), clear->size());
        // A wrong key and altered bytes both fail the MAC check and cannot be told apart, so both
        // are reported as OtherKey.
        return failed(PasswordFailure::OtherKey,
                      "does not open with the password key " + keyFilePath_ + " (sealed under another, or altered)");
    }
    return clear;
}

}  // namespace settings
