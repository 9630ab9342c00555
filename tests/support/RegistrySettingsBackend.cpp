/*
 * Implements the registry settings backend with the registry's own Win32 calls, not the key class
 * under test. The constructor deletes the settings key's whole parent tree, so each backend starts
 * with no key and no damaged copies. putValues rewrites the key from test values, turning string
 * types from UTF-8 into UTF-16 and storing exactly the given bytes. The readers list raw values
 * through rawValues and turn names and strings back into UTF-8.
 */
#include "support/RegistrySettingsBackend.h"

#include "settings/PlatformSettings.h"

#include <cstdio>
#include <iterator>
#include <stdexcept>

namespace testing_support {

// The damaged copies sit beside this key, named by copyName.
const std::wstring kSettingsSubkey = L"Software\\Brovanta\\1.0";

namespace {

// Only these two types are converted between UTF-8 and UTF-16; every other type, REG_MULTI_SZ
// included, passes as raw bytes.
bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

std::string utf8Of(const wchar_t* units, std::size_t count)
{
    // Skips the conversion calls for empty input.
    if (count == 0)
        return {};
    // The first call, with no buffer, returns the bytes needed; the second fills them. The count
    // is given explicitly, so zero units inside are converted too and no terminator is added.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, units, int(count), nullptr, 0, nullptr, nullptr);
    std::string text(std::size_t(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, units, int(count), text.data(), bytes, nullptr, nullptr);
    return text;
}

// Mirrors utf8Of: a sizing call, then a filling call, with no terminator added.
std::wstring wideOf(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), units);
    return wide;
}

// One value as the registry holds it: its name, its type and its bytes unconverted.
struct RawValue {
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// Every value of the key, in the order the registry lists them.
std::vector<RawValue> rawValues(HKEY key)
{
    std::vector<RawValue> values;
    for (DWORD index = 0;; ++index) {
        // 16384 units hold the longest value name the registry allows plus its terminator.
        wchar_t name[16384];
        DWORD nameLength = DWORD(std::size(name));
        RawValue value;
        DWORD size = 0;
        // This first call, with no data buffer, only fetches the name, the type and the data size.
        LONG result = ::RegEnumValueW(key, index, name, &nameLength, nullptr, &value.type, nullptr, &size);
        if (result == ERROR_NO_MORE_ITEMS)
            return values;
        if (result != ERROR_SUCCESS)
            throw std::runtime_error("cannot list the values of a key");
        value.name.assign(name, nameLength);
        value.data.resize(size);
        // The first call overwrote nameLength with the name's length, so it is reset to the
        // buffer's capacity before reading again.
        nameLength = DWORD(std::size(name));
        result = ::RegEnumValueW(key, index, name, &nameLength, nullptr, &value.type,
                                 value.data.empty() ? nullptr : value.data.data(), &size);
        if (result != ERROR_SUCCESS)
            throw std::runtime_error("cannot read a value of a key");
        // Trims to the byte count the second call actually wrote.
        value.data.resize(size);
        values.push_back(std::move(value));
    }
}

// One line for each value: its quoted name, its numeric type and each byte in hex. For example, a
// REG_DWORD of 5 named x gives "x" type 4: 05 00 00 00.
std::string stateOf(const std::wstring& subkey)
{
    const RegistryHandle key = openKey(subkey);
    // A missing key gives a marker, while a key with no values gives an empty string, so the two
    // states compare as different.
    if (!key)
        return "<no key>";
    std::string state;
    for (const RawValue& value : rawValues(key.get())) {
        state += "\"" + utf8Of(value.name.data(), value.name.size()) + "\" type " + std::to_string(value.type) + ":";
        for (const std::uint8_t byte : value.data) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", unsigned(byte));
            state += hex;
        }
        state += "\n";
    }
    return state;
}

// copyName(0) is the settings key plus ".damaged"; copyName(2) adds ".damaged.2".
std::wstring copyName(int n)
{
    return kSettingsSubkey + L".damaged" + (n == 0 ? std::wstring() : L"." + std::to_wstring(n));
}

}  // namespace

// Opens the key when it already exists; a non-volatile key outlives the handle.
RegistryHandle createKey(const std::wstring& subkey)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        throw std::runtime_error("cannot create a key");
    return RegistryHandle(key);
}

RegistryHandle openKey(const std::wstring& subkey, REGSAM rights)
{
    HKEY key = nullptr;
    // A missing key and refused rights both give an empty handle.
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, rights, &key) != ERROR_SUCCESS)
        return RegistryHandle();
    return RegistryHandle(key);
}

// "ab" gives the four bytes 61 00 62 00, with no terminating zero.
std::vector<std::uint8_t> utf16Data(std::string_view utf8)
{
    const std::wstring wide = wideOf(utf8);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(wide.data());
    return std::vector<std::uint8_t>(bytes, bytes + wide.size() * sizeof(wchar_t));
}

void setValueExactly(HKEY key, const std::wstring& name, DWORD type, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> padded = data;
    // Two 0xff bytes after the data keep the unit that follows it from being zero, so
    // RegSetValueExW adds no terminator; the size passed is the original one, so the padding is
    // never stored.
    padded.insert(padded.end(), {0xff, 0xff});
    if (::RegSetValueExW(key, name.c_str(), 0, type, padded.data(), DWORD(data.size())) != ERROR_SUCCESS)
        throw std::runtime_error("cannot set a value");
}

// store_ is built from key_ and protection_, which are declared before it and so exist first.
RegistrySettingsBackend::RegistrySettingsBackend() : key_(settings::kSettingsKeyPath), store_(key_, protection_)
{
    // The key and every copy of it, left by the test before.
    const LONG result = ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brovanta");
    // A tree that is absent already counts as cleared; any other error throws, so no test starts
    // on an earlier test's state.
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
        throw std::runtime_error("cannot delete the settings key of an earlier test");
}

void RegistrySettingsBackend::putValues(const std::vector<NamedValue>& values)
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsSubkey.c_str());
    const RegistryHandle key = createKey(kSettingsSubkey);
    for (const auto& [name, value] : values) {
        // Test string values are given as UTF-8 bytes and are stored as UTF-16.
        const std::vector<std::uint8_t> data = isStringType(value.type)
            ? utf16Data(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()))
            : value.data;
        setValueExactly(key.get(), wideOf(name), value.type, data);
    }
}

bool RegistrySettingsBackend::keyExists() { return bool(openKey(kSettingsSubkey)); }

std::vector<std::string> RegistrySettingsBackend::valueNames()
{
    std::vector<std::string> names;
    const RegistryHandle key = openKey(kSettingsSubkey);
    if (key)
        for (const RawValue& value : rawValues(key.get()))
            names.push_back(utf8Of(value.name.data(), value.name.size()));
    return names;
}

std::optional<settings::RegistryValue> RegistrySettingsBackend::storedValue(const std::string& name)
{
    const RegistryHandle key = openKey(kSettingsSubkey);
    if (!key)
        return std::nullopt;
    // Matches on the name converted to UTF-8; the first value with that name wins.
    for (RawValue& value : rawValues(key.get())) {
        if (utf8Of(value.name.data(), value.name.size()) != name)
            continue;
        if (!isStringType(value.type))
            return settings::RegistryValue{value.type, std::move(value.data)};
        // The byte count is halved, so an odd last byte is dropped, and a stored terminating zero
        // comes back as a trailing zero byte in the text.
        const std::string text =
            utf8Of(reinterpret_cast<const wchar_t*>(value.data.data()), value.data.size() / sizeof(wchar_t));
        return settings::RegistryValue{value.type, std::vector<std::uint8_t>(text.begin(), text.end())};
    }
    return std::nullopt;
}

std::string RegistrySettingsBackend::storedState() { return stateOf(kSettingsSubkey); }

std::vector<std::string> RegistrySettingsBackend::keptCopies()
{
    std::vector<std::string> copies;
    // Counts up from 0 and stops at the first missing copy, so a copy after a gap is not listed.
    for (int n = 0; openKey(copyName(n)); ++n)
        copies.push_back(stateOf(copyName(n)));
    return copies;
}

std::unique_ptr<SettingsBackend> makeSettingsBackend() { return std::make_unique<RegistrySettingsBackend>(); }

}  // namespace testing_support
