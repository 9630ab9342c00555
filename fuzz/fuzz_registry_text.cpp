// The settings file is text anyone may edit: reading it must cope with any
// bytes, and what the program writes back from it must read back the same.
#include "settings/RegistryText.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool sameValues(const settings::RegistryDocument& a, const settings::RegistryDocument& b)
{
    for (const auto& section : a.sections) {
        if (!section.readable)
            continue;
        for (const auto& entry : section.entries) {
            if (entry.isComment)
                continue;
            const auto* mine = a.findValue(section.keyName, entry.name);
            const auto* theirs = b.findValue(section.keyName, entry.name);
            if (mine->parsed != (theirs != nullptr))
                return false;
            if (mine->parsed && mine->value != theirs->value)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const settings::RegistryDocument parsed = settings::parseRegistryText(text);
    check(parsed.headerValid || parsed.sections.empty());

    // What is written is sound, keeps every value read, and is a fixed point.
    const std::string written = settings::formatRegistryText(parsed);
    const settings::RegistryDocument reread = settings::parseRegistryText(written);
    check(!reread.damaged);
    check(sameValues(parsed, reread));
    check(settings::formatRegistryText(reread) == written);

    // Setting a value on any document keeps it sound and readable.
    settings::RegistryDocument changed = parsed;
    const std::string key = "HKEY_CURRENT_USER\\Software\\Brovanta\\1.0";
    const auto value = settings::RegistryValue{std::uint32_t(size), {data, data + (size < 64 ? size : 64)}};
    changed.setValue(key, "login", value);
    const settings::RegistryDocument after = settings::parseRegistryText(settings::formatRegistryText(changed));
    check(!after.damaged);
    const auto* stored = after.findValue(key, "login");
    check(stored && stored->value == value);
    return 0;
}
