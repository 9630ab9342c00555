#include "shell/SettingsStore.h"

#include "platform/PasswordProtector.h"
#include "platform/RegistryFile.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

using platform::RegistryKey;
using platform::RegistryValue;

namespace {

const char* const kValueNames[] = {"T", "L", "poll", "login", "password"};

struct ReadFailed {};

void wipe(std::string& secret)
{
    sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

// A value read from the key, wiped when it goes: "password" may hold the
// password in clear (an earlier install) or, once unprotected, be copied.
class WipedValue {
public:
    WipedValue(const RegistryKey& key, const std::string& name) : value_(key.ReadValue(name)) {}
    WipedValue(const WipedValue&) = delete;
    WipedValue& operator=(const WipedValue&) = delete;
    ~WipedValue()
    {
        if (value_)
            sodium_memzero(value_->data.data(), value_->data.size());
    }
    const RegistryValue* operator->() const { return &*value_; }
    explicit operator bool() const { return value_.has_value(); }

private:
    std::optional<RegistryValue> value_;
};

std::int32_t readInteger(const RegistryKey& key, const std::string& name)
{
    const WipedValue value(key, name);
    if (!value || value->type != platform::RegDword || value->data.size() > 4)
        throw ReadFailed{};
    // Shorter data is a number with its high bytes zero (least significant byte first).
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < value->data.size(); ++i)
        n |= std::uint32_t(value->data[i]) << (8 * i);
    return std::int32_t(n);
}

bool isStringType(std::uint32_t type) { return type == platform::RegSz || type == platform::RegExpandSz; }

void assignUpToZero(std::string& text, const std::vector<std::uint8_t>& data)
{
    const auto end = std::find(data.begin(), data.end(), std::uint8_t(0));
    wipe(text);
    // From a pointer and a length: assigning from vector iterators goes
    // through a temporary string that is freed unwiped.
    text.assign(reinterpret_cast<const char*>(data.data()), std::size_t(end - data.begin()));
}

void readString(const RegistryKey& key, const std::string& name, std::string& text)
{
    const WipedValue value(key, name);
    if (!value) {
        text.clear();
        return;
    }
    if (!isStringType(value->type))
        throw ReadFailed{};
    assignUpToZero(text, value->data);
}

// Protected data, or a clear string left by an earlier install (never
// expanded). Written straight into `password`, so no copy is left behind.
void readPassword(const RegistryKey& key, std::string& password)
{
    wipe(password);
    const WipedValue value(key, "password");
    if (!value)
        return;
    if (isStringType(value->type)) {
        assignUpToZero(password, value->data);
        return;
    }
    // Any other type fails, even without data: only empty binary data is no password.
    if (value->type != platform::RegBinary)
        throw ReadFailed{};
    if (value->data.empty())
        return;
    auto clear = platform::PasswordProtector().unprotect(value->data);
    if (!clear)
        throw ReadFailed{};
    password.swap(*clear);
    wipe(*clear);
}

// Throws ReadFailed when any value cannot be read; `read.Password` may then
// hold nothing the caller needs to keep, but is still the caller's to wipe.
void readAll(const RegistryKey& key, StoredSettings& read)
{
    read.WinTop = readInteger(key, "T");
    read.WinLeft = readInteger(key, "L");
    read.PollMinutes = readInteger(key, "poll");
    readString(key, "login", read.Login);
    readPassword(key, read.Password);
}

// True when a load of the key would fall back to the defaults and so drop a
// value it holds. A key with none of the values (the first run) loses nothing.
bool loadWouldDropStoredValues(const RegistryKey& key)
{
    StoredSettings read;
    bool readable = true;
    try {
        readAll(key, read);
    } catch (const ReadFailed&) {
        readable = false;
    }
    wipe(read.Password);
    return !readable
        && std::any_of(std::begin(kValueNames), std::end(kValueNames),
                       [&](const char* name) { return key.ValueExists(name); });
}

RegistryValue protectedPassword(const std::string& password)
{
    try {
        return RegistryValue::binary(platform::PasswordProtector().protect(password));
    } catch (const std::exception&) {
        throw std::runtime_error("Failed to set data for 'password'");
    }
}

}  // namespace

void loadSettings(StoredSettings& s) noexcept
{
    StoredSettings read;
    try {
        RegistryKey key;
        if (!key.OpenKey(QString::fromLatin1(kSettingsKey), true))
            return;
        // A save killed midway leaves its temporary file; the first one after
        // an earlier install may hold the password in clear.
        key.removeStaleTemporaries();
        platform::PasswordProtector::removeStaleTemporaries();
        try {
            readAll(key, read);
            s.WinTop = read.WinTop;
            s.WinLeft = read.WinLeft;
            s.PollMinutes = read.PollMinutes;
            s.Login = std::move(read.Login);
            s.Password.swap(read.Password);
        } catch (...) {
            // Any value that cannot be read drops them all.
            s.WinTop = 0;
            s.WinLeft = 0;
            s.PollMinutes = 15;
            s.Login.clear();
            wipe(s.Password);
        }
        key.CloseKey();
    } catch (...) {
        // Out of memory while opening: nothing was assigned; the fields stay.
    }
    wipe(read.Password);
}

void saveSettings(const StoredSettings& s)
{
    RegistryKey key;
    if (!key.OpenKey(QString::fromLatin1(kSettingsKey), true)) {
        // A link to a settings file that is not there would swallow every
        // save; the user must hear of it. A key the user may not change is
        // left alone without a word.
        if (key.openFailure() == RegistryKey::OpenFailure::BrokenLink)
            throw std::runtime_error(std::string("Failed to set data for '") + kValueNames[0] + "'");
        return;
    }
    // The values a load could not read (a lost or other protection key, a
    // hand-edited value) may still be wanted: the first save that replaces
    // them keeps the file beside, as it does a damaged one.
    if (loadWouldDropStoredValues(key))
        key.keepCopyAtNextWrite();
    key.WriteValue(kValueNames[0], RegistryValue::dword(s.WinTop));
    key.WriteValue(kValueNames[1], RegistryValue::dword(s.WinLeft));
    key.WriteValue(kValueNames[2], RegistryValue::dword(s.PollMinutes));
    key.WriteValue(kValueNames[3], RegistryValue::string(s.Login));
    key.WriteValue(kValueNames[4], protectedPassword(s.Password));
    key.CloseKey();
}
