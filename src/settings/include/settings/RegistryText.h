// The registry export format (REGEDIT4, UTF-8) in which the settings key is
// kept as a file, so a person can read and edit it and the program reads back
// what anyone wrote.
#pragma once

#include "settings/RegistryValue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// The type a value line reads as when its data cannot be parsed.
constexpr std::uint32_t RegUnparsedType = RegUnreadable;

// One line of a key's section: a value, or a comment kept as written.
struct RegistryEntry {
    std::string name;  // value name; "" is the key's default value ("@")
    RegistryValue value;
    bool parsed = true;      // false: the data could not be parsed (type RegUnparsedType)
    bool isComment = false;  // true: `comment` holds a ";" line, the rest is unused
    std::string comment;
};

struct RegistrySection {
    std::string keyName;  // the text between "[" and "]"
    std::vector<RegistryEntry> entries;
    bool readable = true;  // false: a broken key line; its values belong to no known key
};

// The whole file. A file is "damaged" when any of its text is not understood:
//  - the first line is not "REGEDIT4" (nothing of it is read at all);
//  - a line is neither blank, a ";" comment, a key line "[...]" nor a value
//    line ("name"=data or @=data), or a value line comes before any key line;
//  - a key line has no closing "]" (the values after it are not read);
//  - a value's data cannot be parsed (the value reads as RegUnparsedType);
//  - a hex list continued with "\" on the last line of the file.
// Whatever is understood is still read, except after a wrong first line; the
// next save keeps the damaged text beside the new file so none of it is lost.
struct RegistryDocument {
    bool headerValid = true;
    bool damaged = false;
    std::string damage;                 // the first problem found, with its line number; never any data
    std::vector<std::string> preamble;  // comments between the header and the first key
    std::vector<RegistrySection> sections;

    // Sections with this key name (case-insensitive), merged in file order:
    // a later value of the same name replaces an earlier one, as an import would.
    const RegistryEntry* findValue(std::string_view keyName, std::string_view valueName) const;
    // Replaces the value in the first section of that key, or appends it,
    // creating the section when there is none.
    void setValue(std::string_view keyName, std::string_view valueName, RegistryValue value);
    // Wipes every value's data (an earlier install kept the password in clear).
    void wipeValues() noexcept;
};

// Never throws on any input, except std::bad_alloc.
RegistryDocument parseRegistryText(std::string_view text);

// The sound text of a document: unparsed values, broken sections and the
// damage are left out; duplicate sections of one key are merged into the first.
std::string formatRegistryText(const RegistryDocument& document);

}  // namespace settings
