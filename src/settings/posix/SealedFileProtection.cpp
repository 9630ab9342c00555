#include "settings/posix/SealedFileProtection.h"

#include "FollowedLink.h"
#include "PathParts.h"
#include "ScopeGuard.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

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

// Throws RefusedLink when the key file is a link the program does not follow.
KeyState readKey(const FileBehind& file, SecretKey& key)
{
    const int fd = openFileBehind(file, O_RDONLY);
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
    if (size != kKeySize)
        return KeyState::Damaged;
    std::copy(buffer, buffer + kKeySize, key.bytes.begin());
    return KeyState::Loaded;
}

void createKey(const PrivateFileWriter& files, const std::string& path, PrivateFileWriter::IfExists ifExists)
{
    if (!files.makePrivateFolders(folderOf(path)))
        throw std::runtime_error("Cannot create the folder of the password key");
    SecretKey fresh;
    randombytes_buf(fresh.bytes.data(), fresh.bytes.size());
    // With IfExists::Keep a key another copy of the program made meanwhile wins.
    files.writeAtomically(path, std::string_view(reinterpret_cast<const char*>(fresh.bytes.data()), fresh.bytes.size()),
                          ifExists);
}

void loadOrCreateKey(const PrivateFileWriter& files, const std::string& path, SecretKey& key)
{
    // Made, kept and replaced where a link leads, so that the link stays.
    const FileBehind file = fileBehind(path);
    switch (readKey(file, key)) {
    case KeyState::Loaded:
        return;
    case KeyState::Missing:
        createKey(files, file.path, PrivateFileWriter::IfExists::Keep);
        break;
    case KeyState::Damaged:
        files.keepDamagedCopy(file.path);
        createKey(files, file.path, PrivateFileWriter::IfExists::Replace);
        break;
    case KeyState::Unreadable:
        throw std::runtime_error("Cannot read the password key");
    }
    if (readKey(file, key) != KeyState::Loaded)
        throw std::runtime_error("Cannot read the password key");
}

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
    try {
        PrivateFileWriter::removeStaleTemporaries(fileBehind(keyFilePath_).path);
    } catch (const RefusedLink&) {
        // Nothing of ours is beside a file the program does not follow to.
    }
}

std::vector<std::uint8_t> SealedFileProtection::protect(const std::string&, const std::string& clear)
{
    if (!sodiumReady())
        throw std::runtime_error("Cannot start the password protection");
    if (keyFilePath_.empty())
        throw std::runtime_error("No folder for the password key");
    SecretKey key;
    loadOrCreateKey(files_, keyFilePath_, key);

    std::vector<std::uint8_t> sealed(kHeaderSize + crypto_secretbox_MACBYTES + clear.size());
    sealed[0] = kFormat;
    randombytes_buf(sealed.data() + 1, kNonceSize);
    crypto_secretbox_easy(sealed.data() + kHeaderSize, reinterpret_cast<const unsigned char*>(clear.data()),
                          clear.size(), sealed.data() + 1, key.bytes.data());
    return sealed;
}

std::optional<std::string> SealedFileProtection::unprotect(const std::string&, const std::vector<std::uint8_t>& data)
{
    if (data.size() < kHeaderSize + crypto_secretbox_MACBYTES || data[0] != kFormat || !sodiumReady())
        return std::nullopt;
    SecretKey key;
    try {
        if (keyFilePath_.empty() || readKey(fileBehind(keyFilePath_), key) != KeyState::Loaded)
            return std::nullopt;
    } catch (const RefusedLink&) {
        return std::nullopt;  // read nothing from it; the save that needs it says why
    }

    const std::size_t sealedSize = data.size() - kHeaderSize;
    // Opened straight into the result, so no other copy of the password is made.
    std::optional<std::string> clear(std::in_place, sealedSize - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear->data()), data.data() + kHeaderSize,
                                   sealedSize, data.data() + 1, key.bytes.data())
        != 0) {
        sodium_memzero(clear->data(), clear->size());
        return std::nullopt;
    }
    return clear;
}

}  // namespace settings
