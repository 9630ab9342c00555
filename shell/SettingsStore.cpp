#include "shell/SettingsStore.h"

#include "platform/PasswordProtector.h"
#include "platform/RegistryFile.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

using platform::RegistryKey;
using platform::RegistryValue;

namespace {

struct ReadFailed {};

std::int32_t readInteger(const RegistryKey& key, const std::string& name)
{
    const auto value = key.ReadValue(name);
    if (!value || value->type != platform::RegDword || value->data.size() > 4)
        throw ReadFailed{};
    // Shorter data is a number with its high bytes zero (least significant byte first).
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < value->data.size(); ++i)
        n |= std::uint32_t(value->data[i]) << (8 * i);
    return std::int32_t(n);
}

bool isStringType(std::uint32_t type) { return type == platform::RegSz || type == platform::RegExpandSz; }

std::string textUpToZero(const std::vector<std::uint8_t>& data)
{
    const auto end = std::find(data.begin(), data.end(), std::uint8_t(0));
    return std::string(data.begin(), end);
}

std::string readString(const RegistryKey& key, const std::string& name)
{
    const auto value = key.ReadValue(name);
    if (!value)
        return {};
    if (!isStringType(value->type))
        throw ReadFailed{};
    return textUpToZero(value->data);
}

// Protected data, or a clear string left by an earlier install (never expanded).
std::string readPassword(const RegistryKey& key)
{
    const auto value = key.ReadValue("password");
    if (!value)
        return {};
    if (isStringType(value->type))
        return textUpToZero(value->data);
    // Any other type fails, even without data: only empty binary data is no password.
    if (value->type != platform::RegBinary)
        throw ReadFailed{};
    if (value->data.empty())
        return {};
    auto clear = platform::PasswordProtector().unprotect(value->data);
    if (!clear)
        throw ReadFailed{};
    return std::move(*clear);
}

void wipe(std::string& secret)
{
    sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

StoredSettings readAll(const RegistryKey& key)
{
    StoredSettings read;
    read.WinTop = readInteger(key, "T");
    read.WinLeft = readInteger(key, "L");
    read.PollMinutes = readInteger(key, "poll");
    read.Login = readString(key, "login");
    read.Password = readPassword(key);
    return read;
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
    try {
        RegistryKey key;
        if (!key.OpenKey(QString::fromLatin1(kSettingsKey), true))
            return;
        try {
            StoredSettings read = readAll(key);
            s.WinTop = read.WinTop;
            s.WinLeft = read.WinLeft;
            s.PollMinutes = read.PollMinutes;
            s.Login = std::move(read.Login);
            s.Password.swap(read.Password);
            wipe(read.Password);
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
}

void saveSettings(const StoredSettings& s)
{
    RegistryKey key;
    if (!key.OpenKey(QString::fromLatin1(kSettingsKey), true))
        return;
    key.WriteValue("T", RegistryValue::dword(s.WinTop));
    key.WriteValue("L", RegistryValue::dword(s.WinLeft));
    key.WriteValue("poll", RegistryValue::dword(s.PollMinutes));
    key.WriteValue("login", RegistryValue::string(s.Login));
    key.WriteValue("password", protectedPassword(s.Password));
    key.CloseKey();
}
