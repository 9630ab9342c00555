/*
 * Seals and opens the password with libsodium's secretbox under a per-user 32-byte key file. A
 * sealed blob is a format byte, a 24-byte nonce, then the MAC and ciphertext. protect creates the
 * key when it is missing or damaged, but unprotect only reads it, so without a key nothing opens.
 */
#include "platform/PasswordProtector.h"

#include "platform/RegistryFile.h"

#include <QFile>
#include <QStandardPaths>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_secretbox_NONCEBYTES;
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

enum class KeyState { Loaded, Missing, Damaged, Unreadable };

// The file is opened with O_NONBLOCK so that a FIFO at the path cannot block the open; the
// regular-file test below then refuses it.
KeyState readKey(const std::string& path, SecretKey& key)
{
    // A link is never followed: the key must be the program's own file, and a
    // key others can read is made private below, which must not reach the
    // file a link names.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    // ENOENT alone means Missing; any other failure, including the error O_NOFOLLOW gives for a
    // link, is Unreadable.
    if (fd < 0)
        return errno == ENOENT ? KeyState::Missing : KeyState::Unreadable;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return KeyState::Unreadable;
    }
    if ((info.st_mode & 077) != 0)
        ::fchmod(fd, 0600);  // a key others can read protects nothing
    // One byte more than a key, to tell a longer file from a key.
    unsigned char buffer[kKeySize + 1];
    std::size_t size = 0;
    // Reads until 33 bytes or end of file, retrying on EINTR. A 32-byte file is Loaded, while an
    // empty, 10-byte or 40-byte file is Damaged.
    while (size < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            sodium_memzero(buffer, sizeof buffer);
            return KeyState::Unreadable;
        }
        if (n == 0)
            break;
        size += std::size_t(n);
    }
    ::close(fd);
    const bool whole = size == kKeySize;
    if (whole)
        std::copy(buffer, buffer + kKeySize, key.bytes.begin());
    sodium_memzero(buffer, sizeof buffer);
    return whole ? KeyState::Loaded : KeyState::Damaged;
}

void createKey(const std::string& path, bool replaceExisting)
{
    // The folder is everything before the last "/"; a path with no "/" throws.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || !files::makePrivateFolders(path.substr(0, slash)))
        throw std::runtime_error("Cannot create the folder of the password key");
    SecretKey fresh;
    randombytes_buf(fresh.bytes.data(), fresh.bytes.size());
    // Without replaceExisting a key another copy of the program made meanwhile wins.
    files::writeFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(fresh.bytes.data()), fresh.bytes.size()),
        replaceExisting);
}

void loadOrCreateKey(const std::string& path, SecretKey& key)
{
    switch (readKey(path, key)) {
    case KeyState::Loaded:
        return;
    case KeyState::Missing:
        createKey(path, false);
        break;
    case KeyState::Damaged:
        // The damaged file is kept aside before the replacement overwrites it.
        files::keepDamagedCopy(path);
        createKey(path, true);
        break;
    case KeyState::Unreadable:
        throw std::runtime_error("Cannot read the password key");
    }
    // Read back rather than trusting the fresh key, since without replaceExisting another copy's
    // key may be the one on disk.
    if (readKey(path, key) != KeyState::Loaded)
        throw std::runtime_error("Cannot read the password key");
}

// sodium_init returns 1 when it has already run, so only a negative result is a failure.
bool sodiumReady() { return sodium_init() >= 0; }

std::string encodedKeyPath() { return QFile::encodeName(PasswordProtector::keyFilePath()).toStdString(); }

}  // namespace

QString PasswordProtector::keyFilePath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Empty when Qt has no writable data location; the callers treat an empty path as no key.
    return data.isEmpty() ? QString() : data + "/Brovanta/protect.key";
}

void PasswordProtector::removeStaleTemporaries()
{
    const std::string path = encodedKeyPath();
    if (!path.empty())
        files::removeStaleTemporaries(path);
}

std::vector<std::uint8_t> PasswordProtector::protect(const std::string& clear) const
{
    if (!sodiumReady())
        throw std::runtime_error("Cannot start the password protection");
    const std::string path = encodedKeyPath();
    if (path.empty())
        throw std::runtime_error("No folder for the password key");
    SecretKey key;
    loadOrCreateKey(path, key);

    // An 8-byte password gives 1 + 24 + 16 + 8 = 49 bytes. The nonce is random on each call, so
    // the same password never gives the same blob twice.
    std::vector<std::uint8_t> blob(kHeaderSize + crypto_secretbox_MACBYTES + clear.size());
    blob[0] = kFormat;
    randombytes_buf(blob.data() + 1, kNonceSize);
    crypto_secretbox_easy(blob.data() + kHeaderSize, reinterpret_cast<const unsigned char*>(clear.data()),
                          clear.size(), blob.data() + 1, key.bytes.data());
    return blob;
}

std::optional<std::string> PasswordProtector::unprotect(const std::vector<std::uint8_t>& blob) const
{
    // Anything under 41 bytes cannot hold the header and MAC, and is refused before the key is
    // touched.
    if (blob.size() < kHeaderSize + crypto_secretbox_MACBYTES || blob[0] != kFormat || !sodiumReady())
        return std::nullopt;
    const std::string path = encodedKeyPath();
    SecretKey key;
    if (path.empty() || readKey(path, key) != KeyState::Loaded)
        return std::nullopt;

    const std::size_t sealedSize = blob.size() - kHeaderSize;
    // Opened straight into the result, so no other copy of the password is made.
    std::optional<std::string> clear(std::in_place, sealedSize - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear->data()), blob.data() + kHeaderSize,
                                   sealedSize, blob.data() + 1, key.bytes.data())
        != 0) {
        // A failed open, whether from a wrong key or a changed blob, wipes the buffer before it is
        // dropped.
        sodium_memzero(clear->data(), clear->size());
        return std::nullopt;
    }
    return clear;
}

}  // namespace platform
