/*
 * Converts between UTF-8 and UTF-16 with an explicit length, so no terminator is added or needed
 * and embedded zeros pass through. The two data functions keep the wide units in a buffer that is
 * wiped when it goes, and the registry key code calls them on each string value it reads or
 * writes.
 */
#include "WideText.h"

#include "settings/Secret.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <stdexcept>

static_assert(sizeof(wchar_t) == 2, "the registry keeps strings as UTF-16");

namespace settings {

namespace {

// The Windows conversion calls take an int length, so a longer input throws std::length_error
// instead of being cut short.
int unitCount(std::size_t size)
{
    if (size > std::size_t(INT_MAX))
        throw std::length_error("text too long to convert");
    return int(size);
}

// A wide buffer that is wiped when it goes.
struct WipedWideBuffer {
    explicit WipedWideBuffer(std::size_t units) : units(units) {}
    ~WipedWideBuffer() { wipeMemory(units.data(), units.size() * sizeof(wchar_t)); }
    std::vector<wchar_t> units;
};

}  // namespace

std::wstring wideFromUtf8(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int length = unitCount(utf8.size());
    // The first call has no output buffer and only counts the units. The second call fills a
    // buffer of exactly that size.
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(std::size_t(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), units);
    return wide;
}

std::vector<std::uint8_t> utf16DataFromUtf8(const std::vector<std::uint8_t>& utf8)
{
    if (utf8.empty())
        return {};
    const auto* text = reinterpret_cast<const char*>(utf8.data());
    const int length = unitCount(utf8.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    WipedWideBuffer wide(static_cast<std::size_t>(units));
    ::MultiByteToWideChar(CP_UTF8, 0, text, length, wide.units.data(), units);
    // Each unit is two bytes: "é", which is two UTF-8 bytes, becomes one unit and so two data
    // bytes.
    std::vector<std::uint8_t> data(wide.units.size() * sizeof(wchar_t));
    std::memcpy(data.data(), wide.units.data(), data.size());
    return data;
}

std::vector<std::uint8_t> utf8DataFromUtf16(const std::vector<std::uint8_t>& utf16)
{
    // Only whole units are taken: five bytes give two units. Copying them into wchar_t storage
    // lets them be read without casting the byte buffer.
    WipedWideBuffer wide(utf16.size() / sizeof(wchar_t));
    if (wide.units.empty())
        return {};
    std::memcpy(wide.units.data(), utf16.data(), wide.units.size() * sizeof(wchar_t));
    const int units = unitCount(wide.units.size());
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.units.data(), units, nullptr, 0, nullptr, nullptr);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes));
    ::WideCharToMultiByte(CP_UTF8, 0, wide.units.data(), units, reinterpret_cast<char*>(data.data()), bytes, nullptr,
                          nullptr);
    return data;
}

}  // namespace settings
