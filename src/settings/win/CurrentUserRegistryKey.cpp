#include "settings/win/CurrentUserRegistryKey.h"

#include "ScopeGuard.h"
#include "WideText.h"
#include "settings/SaveFailed.h"
#include "settings/Secret.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace settings {

namespace {

bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// What the registry said, for the diagnostic log.
std::string registryError(const char* call, LONG result)
{
    return std::string(call) + " failed with error " + std::to_string(result);
}

std::wstring subkeyOf(std::string_view keyPath)
{
    // The registry's functions take the path without the leading backslash.
    if (!keyPath.empty() && keyPath.front() == '\\')
        keyPath.remove_prefix(1);
    return wideFromUtf8(keyPath);
}

// Sets the value to exactly these bytes. RegSetValueExW adds a terminating
// zero to a string whose data lacks one when the memory right after the data
// holds a zero unit, and so reads past the data: it is given a copy followed
// by a unit that is not zero.
LONG setValueExactly(HKEY key, const wchar_t* name, DWORD type, const std::uint8_t* data, std::size_t size)
{
    if (size > MAXDWORD - 2)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::uint8_t> padded(size + 2, 0xff);
    const ScopeGuard wipePadded([&] { wipe(padded); });
    std::copy(data, data + size, padded.begin());
    return ::RegSetValueExW(key, name, 0, type, padded.data(), DWORD(size));
}

// Copies are named "<key>.damaged", "<key>.damaged.1", ... up to this many.
constexpr int kMaxCopies = 100;

// Every value of a key with its exact bytes, in name order; wiped when it
// goes, since an earlier install kept the password in clear.
struct KeyValues {
    struct Value {
        std::wstring name;
        DWORD type = REG_NONE;
        std::vector<std::uint8_t> data;
        bool operator==(const Value& other) const
        {
            return name == other.name && type == other.type && data == other.data;
        }
    };

    KeyValues() = default;
    KeyValues(KeyValues&&) = default;
    ~KeyValues()
    {
        for (Value& value : list)
            wipe(value.data);
    }

    std::vector<Value> list;
};

// Throws when they cannot all be read.
KeyValues valuesOf(HKEY key)
{
    DWORD longestName = 0;
    DWORD largestData = 0;
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                           &largestData, nullptr, nullptr)
        != ERROR_SUCCESS)
        throw std::runtime_error("cannot list the values of the key");
    KeyValues values;
    std::vector<wchar_t> name(std::size_t(longestName) + 1);
    for (DWORD index = 0;; ++index) {
        KeyValues::Value& value = values.list.emplace_back();
        value.data.resize(largestData);
        DWORD nameLength = DWORD(name.size());
        DWORD size = DWORD(value.data.size());
        const LONG result = ::RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &value.type,
                                            value.data.empty() ? nullptr : value.data.data(), &size);
        if (result == ERROR_NO_MORE_ITEMS) {
            values.list.pop_back();
            break;
        }
        if (result != ERROR_SUCCESS)
            throw std::runtime_error("cannot read the values of the key");
        value.name.assign(name.data(), nameLength);
        value.data.resize(size);
    }
    std::sort(values.list.begin(), values.list.end(),
              [](const KeyValues::Value& a, const KeyValues::Value& b) { return a.name < b.name; });
    return values;
}

std::wstring copyPath(const std::wstring& subkey, int n)
{
    return subkey + L".damaged" + (n == 0 ? std::wstring() : L"." + std::to_wstring(n));
}

bool holdsTheSameValues(const std::wstring& subkey, const KeyValues& values)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const ScopeGuard closeKey([&] { ::RegCloseKey(key); });
    try {
        return valuesOf(key).list == values.list;
    } catch (const std::exception&) {
        return false;
    }
}

enum class QueryResult { Found, Missing, Unreadable };

// The value's type and bytes as the registry holds them.
QueryResult queryValue(HKEY key, const wchar_t* name, DWORD& type, std::vector<std::uint8_t>& data)
{
    DWORD size = 0;
    LONG result = ::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    for (;;) {
        if (result == ERROR_FILE_NOT_FOUND)
            return QueryResult::Missing;
        if (result != ERROR_SUCCESS)
            return QueryResult::Unreadable;
        wipe(data);
        data.resize(size);
        if (size == 0)
            return QueryResult::Found;
        result = ::RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
        if (result == ERROR_SUCCESS) {
            data.resize(size);
            return QueryResult::Found;
        }
        // ERROR_MORE_DATA: the value grew since its size was asked; `size` holds the new one.
    }
}

}  // namespace

CurrentUserRegistryKey::CurrentUserRegistryKey(std::string_view keyPath) : subkey_(subkeyOf(keyPath)) {}

CurrentUserRegistryKey::~CurrentUserRegistryKey() { close(); }

outcome::Expected<void, KeyOpenError> CurrentUserRegistryKey::open()
{
    close();
    HKEY key = nullptr;
    const LONG result = ::RegCreateKeyExW(HKEY_CURRENT_USER, subkey_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return outcome::Unexpected(
            KeyOpenError{KeyOpenError::Cause::Unavailable, registryError("RegCreateKeyExW", result)});
    key_ = key;
    return {};
}

void CurrentUserRegistryKey::close() noexcept
{
    if (key_)
        ::RegCloseKey(key_);
    key_ = nullptr;
    keepCopyBeforeNextWrite_ = false;
}

std::optional<RegistryValue> CurrentUserRegistryKey::read(std::string_view name) const
{
    if (!key_)
        return std::nullopt;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
    const ScopeGuard wipeData([&] { wipe(data); });
    switch (queryValue(key_, wideFromUtf8(name).c_str(), type, data)) {
    case QueryResult::Missing:
        return std::nullopt;
    case QueryResult::Unreadable:
        return RegistryValue{RegUnreadable, {}};
    case QueryResult::Found:
        break;
    }
    std::optional<RegistryValue> value(RegistryValue{type, {}});
    if (isStringType(type))
        value->data = utf8DataFromUtf16(data);
    else
        value->data.swap(data);
    return value;
}

bool CurrentUserRegistryKey::holds(std::string_view name) const
{
    return key_
        && ::RegQueryValueExW(key_, wideFromUtf8(name).c_str(), nullptr, nullptr, nullptr, nullptr)
        != ERROR_FILE_NOT_FOUND;
}

void CurrentUserRegistryKey::write(std::string_view name, const RegistryValue& value)
{
    if (!key_)
        throw SaveFailed(name, "the settings key is not open");
    if (keepCopyBeforeNextWrite_) {
        try {
            keepCopy();
        } catch (const std::exception& failure) {
            // Writing anyway would lose what the copy was to keep.
            throw SaveFailed(name, failure.what());
        }
        keepCopyBeforeNextWrite_ = false;
    }
    std::vector<std::uint8_t> converted;
    const ScopeGuard wipeConverted([&] { wipe(converted); });
    try {
        if (isStringType(value.type))
            converted = utf16DataFromUtf8(value.data);
    } catch (const std::exception& failure) {
        throw SaveFailed(name, failure.what());
    }
    const std::vector<std::uint8_t>& data = isStringType(value.type) ? converted : value.data;
    const LONG result = setValueExactly(key_, wideFromUtf8(name).c_str(), value.type, data.data(), data.size());
    if (result != ERROR_SUCCESS)
        throw SaveFailed(name, registryError("RegSetValueExW", result));
}

void CurrentUserRegistryKey::keepCopy() const
{
    // Value by value rather than RegCopyTreeW, which may add a terminating
    // zero to a string stored without one: the copy holds the exact bytes.
    const KeyValues values = valuesOf(key_);
    // A key that stays unreadable start after start (a save that cannot
    // finish) is kept once, not once per start.
    for (int n = 0; n < kMaxCopies; ++n)
        if (holdsTheSameValues(copyPath(subkey_, n), values))
            return;
    for (int n = 0; n < kMaxCopies; ++n) {
        const std::wstring path = copyPath(subkey_, n);
        HKEY copy = nullptr;
        DWORD disposition = 0;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &copy, &disposition)
            != ERROR_SUCCESS)
            throw std::runtime_error("cannot make a key for the copy");
        const ScopeGuard closeCopy([&] { ::RegCloseKey(copy); });
        if (disposition != REG_CREATED_NEW_KEY)
            continue;  // an earlier copy: kept as it is
        for (const KeyValues::Value& value : values.list) {
            if (setValueExactly(copy, value.name.c_str(), value.type, value.data.data(), value.data.size())
                != ERROR_SUCCESS) {
                // Half a copy would pass for the whole key.
                ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
                throw std::runtime_error("cannot copy the key");
            }
        }
        return;
    }
    throw std::runtime_error("no free name for a copy of the key");
}

}  // namespace settings
