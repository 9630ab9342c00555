/*
 * Reads and writes registry-editor text in the REGEDIT4 form. parseRegistryText drops a UTF-8
 * byte-order mark, then a line-based Parser builds a RegistryDocument of preamble comments and
 * sections of comment and value entries; it records only the first problem in damage and carries
 * on. findValue and setValue treat every readable section whose key name matches, ignoring ASCII
 * case, as one key. formatRegistryText writes each key once, at its first place, with later values
 * replacing earlier ones, and leaves out unreadable sections and unparsed values.
 */
#include "settings/RegistryText.h"

#include "AsciiText.h"
#include "WipingText.h"
#include "settings/Secret.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <unordered_map>

namespace settings {

namespace {

// The header has to be the first non-blank line, compared ignoring ASCII case and surrounding
// blanks.
constexpr std::string_view kHeader = "REGEDIT4";
// The UTF-8 byte-order mark, removed from the front of the text before parsing.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Continuation lines start here, as the registry editor writes them.
constexpr std::size_t kHexLineWidth = 76;

// A carriage return counts as a blank, so one left anywhere at a line's edge is trimmed away.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Value and key names compared as the registry does: ASCII letters in either case.
struct NameHash {
    // FNV-1a over the lowercased bytes, so names that differ only in ASCII case hash alike, as
    // SameName requires.
    std::size_t operator()(std::string_view name) const noexcept
    {
        std::size_t h = 14695981039346656037ull;
        for (char c : name)
            h = (h ^ std::uint8_t(asciiLower(c))) * 1099511628211ull;
        return h;
    }
};
struct SameName {
    bool operator()(std::string_view a, std::string_view b) const noexcept { return equalsIgnoringCase(a, b); }
};
// The keys are views into the document's own strings, so a map must not outlive the sections or
// entries it was filled from.
template <typename T>
using NameMap = std::unordered_map<std::string_view, T, NameHash, SameName>;

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// 1 to `maxDigits` hex digits and nothing else (no sign, no "0x", no blank).
std::optional<std::uint32_t> parseHexNumber(std::string_view s, std::size_t maxDigits = 8)
{
    std::uint32_t n = 0;
    const char* const end = s.data() + s.size();
    // At most 8 digits keeps the value within 32 bits, so from_chars never reports overflow here.
    if (s.empty() || s.size() > maxDigits)
        return std::nullopt;
    const auto [stop, error] = std::from_chars(s.data(), end, n, 16);
    // Any leftover character fails the parse: "1f" gives 31, while "0x1f" stops at the x and "1f,"
    // stops at the comma.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return n;
}

// A quoted string at the start of `s`, with \\ and \" escaped. Returns the
// unescaped bytes and moves `s` past the closing quote.
std::optional<std::string> takeQuoted(std::string_view& s)
{
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    std::string out;
    out.reserve(s.size());  // never regrows, so no stray copy of a clear password
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            // Example: for "a\"b" rest, out becomes a"b and s is left as " rest".
            s.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"'))
                break;
            out += s[++i];
        } else {
            out += c;
        }
    }
    // A string with no closing quote or a bad escape yields nothing, and its partial copy is wiped
    // first.
    wipe(out);
    return std::nullopt;
}

// Comma-separated bytes of one or two hex digits, blanks allowed around each; an empty list gives
// zero bytes. "01, ff," gives {0x01, 0xff}, while ",01" and "01,,02" fail.
std::optional<std::vector<std::uint8_t>> parseHexList(std::string_view list)
{
    std::vector<std::uint8_t> bytes;
    list = trimmed(list);
    if (list.empty())
        return bytes;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const bool last = comma == std::string_view::npos;
        const std::string_view token = trimmed(list.substr(start, last ? std::string_view::npos : comma - start));
        if (token.empty()) {
            // Only a trailing comma after at least one byte.
            if (!last || bytes.empty())
                return std::nullopt;
            return bytes;
        }
        const auto byte = parseHexNumber(token, 2);
        if (!byte)
            return std::nullopt;
        bytes.push_back(std::uint8_t(*byte));
        if (last)
            return bytes;
        start = comma + 1;
    }
}

// The data after "=": a quoted string, dword:, hex: or hex(N):.
std::optional<RegistryValue> parseData(std::string_view data)
{
    if (!data.empty() && data.front() == '"') {
        auto text = takeQuoted(data);
        if (!text)
            return std::nullopt;
        std::optional<RegistryValue> quoted;
        // Only blanks may follow the closing quote; the unescaped text is wiped whether or not it
        // became a value.
        if (trimmed(data).empty())
            quoted = RegistryValue::string(*text);
        wipe(*text);
        return quoted;
    }
    if (startsWithIgnoringCase(data, "dword:")) {
        const auto n = parseHexNumber(data.substr(6));
        if (!n)
            return std::nullopt;
        // 1 to 8 hex digits, converted to the signed 32-bit type.
        return RegistryValue::dword(std::int32_t(*n));
    }
    RegistryValue value;
    std::string_view list;
    if (startsWithIgnoringCase(data, "hex:")) {
        value.type = RegBinary;
        list = data.substr(4);
    } else if (startsWithIgnoringCase(data, "hex(")) {
        // The type is the hex number between "hex(" and the first "):"; for example, hex(7):00,00
        // gives type 7 and two zero bytes, and an empty type fails.
        const std::size_t close = data.find("):");
        if (close == std::string_view::npos)
            return std::nullopt;
        const auto type = parseHexNumber(data.substr(4, close - 4));
        if (!type)
            return std::nullopt;
        value.type = *type;
        list = data.substr(close + 2);
    } else {
        return std::nullopt;
    }
    auto bytes = parseHexList(list);
    if (!bytes)
        return std::nullopt;
    value.data = std::move(*bytes);
    return value;
}

// Splits on \n and drops one trailing \r per line. A final line break adds no empty line, but
// blank lines inside are kept, so index + 1 is the file's line number.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// One pass over the lines. next_ is the index of the next line to read, and joinContinuations
// moves it past continuation lines. doc_ is filled in place and moved out by run, so run gives a
// full document only once.
class Parser {
public:
    explicit Parser(std::string_view text) : lines_(splitLines(text)) {}

    RegistryDocument run()
    {
        std::size_t first = 0;
        while (first < lines_.size() && trimmed(lines_[first]).empty())
            ++first;
        // A file that is empty or all blank gives a document with no sections and no damage.
        if (first == lines_.size())
            return std::move(doc_);  // an empty file is an empty key
        // With a wrong header, nothing after it is read, so the document has no sections.
        if (!equalsIgnoringCase(trimmed(lines_[first]), kHeader)) {
            doc_.headerValid = false;
            markDamaged(first, "the first line is not " + std::string(kHeader));
            return std::move(doc_);
        }
        for (next_ = first + 1; next_ < lines_.size();)
            parseLine();
        return std::move(doc_);
    }

private:
    // Only the first problem's text is kept; later problems only keep damaged true.
    void markDamaged(std::size_t lineIndex, const std::string& what)
    {
        if (!doc_.damaged)
            doc_.damage = "line " + std::to_string(lineIndex + 1) + ": " + what;
        doc_.damaged = true;
    }

    void parseLine()
    {
        const std::size_t index = next_++;
        const std::string_view line = trimmed(lines_[index]);
        if (line.empty())
            return;
        // The comment keeps its trimmed text, ';' included, so it is written back as read.
        if (line.front() == ';')
            return addComment(std::string(line));
        if (line.front() == '[')
            return startSection(index, line);
        if (line.front() == '"' || line.front() == '@')
            return parseValueLine(index, line);
        markDamaged(index, "not a key or value line");
    }

    void addComment(std::string text)
    {
        // Comments before the first key line go to the preamble.
        if (doc_.sections.empty()) {
            doc_.preamble.push_back(std::move(text));
            return;
        }
        RegistryEntry entry;
        entry.isComment = true;
        entry.comment = std::move(text);
        doc_.sections.back().entries.push_back(std::move(entry));
    }

    void startSection(std::size_t index, std::string_view line)
    {
        RegistrySection section;
        // "[Key" gives the name "Key" in an unreadable section, while "[]" gives a readable
        // section with an empty name.
        if (line.size() >= 2 && line.back() == ']') {
            section.keyName = std::string(line.substr(1, line.size() - 2));
        } else {
            section.keyName = std::string(line.substr(1));
            // Unreadable sections are skipped by findValue, setValue and formatRegistryText, so
            // their values are dropped when the document is written.
            section.readable = false;
            markDamaged(index, "a key line without its closing ]");
        }
        doc_.sections.push_back(std::move(section));
    }

    void parseValueLine(std::size_t index, std::string_view line)
    {
        std::string name;
        // '@' names the default value, stored with an empty name. A quoted "" name is also empty,
        // and both are written back as '@'.
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else {
            auto quoted = takeQuoted(line);
            if (!quoted)
                return markDamaged(index, "a value name without its closing quote");
            name = std::move(*quoted);
        }
        line = trimmed(line);
        if (line.empty() || line.front() != '=')
            return markDamaged(index, "a value name without =");
        WipingText data;
        data.append(trimmed(line.substr(1)));
        // True only when the file ends while a hex list still asks for more; such data is not
        // parsed.
        const bool continued = joinContinuations(data);

        RegistryEntry entry;
        entry.name = std::move(name);
        auto value = continued ? std::nullopt : parseData(data.view());
        if (value) {
            entry.value = std::move(*value);
        } else {
            // The entry is kept with parsed false so the section's contents stay in order;
            // formatRegistryText leaves it out.
            entry.parsed = false;
            entry.value.type = RegUnparsedType;
            markDamaged(index, "value data that cannot be read");
        }
        // A value before any key line is dropped once the damage is marked.
        if (doc_.sections.empty())
            return markDamaged(index, "a value before any key line");
        doc_.sections.back().entries.push_back(std::move(entry));
    }

    // A hex list may go on over lines ending in "\". Returns true when the
    // last line of the file still asks for more.
    bool joinContinuations(WipingText& data)
    {
        // Only hex: and hex(N): data continue, so a quoted string that ends in a backslash does
        // not.
        if (!startsWithIgnoringCase(data.view(), "hex"))
            return false;
        // Each trailing backslash is removed and the next trimmed line appended: "hex:01,\" then "
        // 02" gives "hex:01,02".
        while (data.size() > 0 && data.view().back() == '\\') {
            data.popBack();
            if (next_ >= lines_.size())
                return true;
            data.append(trimmed(lines_[next_++]));
        }
        return false;
    }

    std::vector<std::string_view> lines_;
    std::size_t next_ = 0;
    RegistryDocument doc_;
};

// Escapes exactly the two characters takeQuoted unescapes, so a written string reads back the
// same.
void appendQuoted(WipingText& out, std::string_view text)
{
    out.append('"');
    for (char c : text) {
        if (c == '\\' || c == '"')
            out.append('\\');
        out.append(c);
    }
    out.append('"');
}

// A REG_SZ can be written as "text" when its data is text plus one final zero.
bool writableAsQuotedText(const RegistryValue& value)
{
    const auto& d = value.data;
    // Bytes 'a', 'b', 0 are written as "ab"; a zero or a line break before the end, or no final
    // zero, sends the value to the hex(N) form.
    if (value.type != RegSz || d.empty() || d.back() != 0)
        return false;
    return std::none_of(d.begin(), d.end() - 1, [](std::uint8_t c) { return c == 0 || c == '\n' || c == '\r'; });
}

// One value line (with its continuation lines), without the line end.
void appendEntry(WipingText& out, const RegistryEntry& entry)
{
    // Columns count from the start of this entry's line, including the name, for wrapping at
    // kHexLineWidth.
    const std::size_t lineStart = out.size();
    if (entry.name.empty())
        out.append('@');
    else
        appendQuoted(out, entry.name);
    out.append('=');
    const RegistryValue& v = entry.value;
    if (writableAsQuotedText(v)) {
        appendQuoted(out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
        return;
    }
    char buffer[32];
    // Only 4-byte data takes the dword form, read little-endian: bytes 01 00 00 00 give
    // dword:00000001; any other length falls through to hex(N).
    if (v.type == RegDword && v.data.size() == 4) {
        const std::uint32_t n = std::uint32_t(v.data[0]) | std::uint32_t(v.data[1]) << 8
            | std::uint32_t(v.data[2]) << 16 | std::uint32_t(v.data[3]) << 24;
        std::snprintf(buffer, sizeof buffer, "dword:%08x", unsigned(n));
        out.append(buffer);
        return;
    }
    if (v.type == RegBinary) {
        out.append("hex:");
    } else {
        // The type is written in hex, matching how parseData reads it back.
        std::snprintf(buffer, sizeof buffer, "hex(%x):", unsigned(v.type));
        out.append(buffer);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    // A byte wraps to a new line when two digits and a comma would pass 76 columns. Continuation
    // lines start at column 2 after two spaces, so each holds 24 bytes: 2 + 24 × 3 = 74 columns,
    // then the backslash.
    std::size_t column = out.size() - lineStart;
    for (std::size_t i = 0; i < v.data.size(); ++i) {
        if (column + 3 > kHexLineWidth) {
            out.append("\\\n  ");
            column = 2;
        }
        out.append(kDigits[v.data[i] >> 4]);
        out.append(kDigits[v.data[i] & 15]);
        column += 2;
        if (i + 1 < v.data.size()) {
            out.append(',');
            ++column;
        }
    }
}

// Unreadable sections never match any key name.
bool isSectionOf(const RegistrySection& section, std::string_view keyName)
{
    return section.readable && equalsIgnoringCase(section.keyName, keyName);
}

// The entries of the sections of one key in file order, a later value
// replacing an earlier one of the same name in its place.
std::vector<const RegistryEntry*> mergedEntries(const std::vector<const RegistrySection*>& sectionsOfKey)
{
    // Comments are always appended. A repeated name replaces the earlier entry in its place:
    // sections holding x=1, y=2 and then x=3 give x=3, y=2. The pointers are valid only while the
    // document is unchanged.
    std::vector<const RegistryEntry*> merged;
    NameMap<std::size_t> placeOf;
    for (const RegistrySection* section : sectionsOfKey) {
        for (const auto& entry : section->entries) {
            if (entry.isComment) {
                merged.push_back(&entry);
                continue;
            }
            const auto [place, added] = placeOf.try_emplace(entry.name, merged.size());
            if (added)
                merged.push_back(&entry);
            else
                merged[place->second] = &entry;
        }
    }
    return merged;
}

}  // namespace

// Scans every matching section and keeps the last match, the same value mergedEntries writes; null
// when there is none. Entries with parsed false are returned too.
const RegistryEntry* RegistryDocument::findValue(std::string_view keyName, std::string_view valueName) const
{
    const RegistryEntry* found = nullptr;
    for (const auto& section : sections) {
        if (!isSectionOf(section, keyName))
            continue;
        for (const auto& entry : section.entries)
            if (!entry.isComment && equalsIgnoringCase(entry.name, valueName))
                found = &entry;
    }
    return found;
}

// Removes every value of this name from all sections of the key and inserts the new one in the
// key's first section, at the old position there. With entries [a, b, c], setting b gives position
// 1 and then [a, b', c]. A name absent from that section is appended to its end. A missing key
// gets a new section at the end.
void RegistryDocument::setValue(std::string_view keyName, std::string_view valueName, RegistryValue value)
{
    auto first = std::find_if(sections.begin(), sections.end(),
                              [&](const RegistrySection& s) { return isSectionOf(s, keyName); });
    if (first == sections.end()) {
        sections.push_back(RegistrySection{std::string(keyName), {}, true});
        first = sections.end() - 1;
    }
    auto isNamed = [&](const RegistryEntry& e) { return !e.isComment && equalsIgnoringCase(e.name, valueName); };
    // This reference stays valid because the loop below erases entries, never sections.
    auto& entries = first->entries;
    const auto place = std::find_if(entries.begin(), entries.end(), isNamed);
    const std::size_t position = std::size_t(place - entries.begin());
    for (auto& section : sections) {
        if (!isSectionOf(section, keyName))
            continue;
        // The value replaced may be a password an earlier install kept in clear.
        for (auto& e : section.entries)
            if (isNamed(e))
                wipeMemory(e.value.data.data(), e.value.data.size());
        section.entries.erase(std::remove_if(section.entries.begin(), section.entries.end(), isNamed),
                              section.entries.end());
    }
    RegistryEntry entry;
    entry.name = std::string(valueName);
    entry.value = std::move(value);
    // min clamps the position: removing the old entries can leave the first section shorter than
    // it was.
    entries.insert(entries.begin() + std::ptrdiff_t(std::min(position, entries.size())), std::move(entry));
}

// Wipes every entry's data bytes, unparsed values included; names and comments are left as they
// are.
void RegistryDocument::wipeValues() noexcept
{
    for (auto& section : sections)
        for (auto& entry : section.entries)
            wipeMemory(entry.value.data.data(), entry.value.data.size());
}

RegistryDocument parseRegistryText(std::string_view text)
{
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    return Parser(text).run();
}

std::string formatRegistryText(const RegistryDocument& document)
{
    // Duplicate sections of a key are written as one, where the key first appears.
    std::vector<std::vector<const RegistrySection*>> keys;
    NameMap<std::size_t> keyIndex;
    for (const auto& section : document.sections) {
        if (!section.readable)
            continue;
        const auto [place, added] = keyIndex.try_emplace(section.keyName, keys.size());
        if (added)
            keys.emplace_back();
        keys[place->second].push_back(&section);
    }

    // Output: the header line, then a blank line and the preamble if there is one, then each key
    // after a blank line. Every line ends in \n; damage and unparsed values are not written.
    WipingText out;
    out.append(kHeader);
    out.append('\n');
    if (!document.preamble.empty()) {
        out.append('\n');
        for (const auto& comment : document.preamble) {
            out.append(comment);
            out.append('\n');
        }
    }
    for (const auto& sectionsOfKey : keys) {
        out.append("\n[");
        out.append(sectionsOfKey.front()->keyName);
        out.append("]\n");
        for (const RegistryEntry* entry : mergedEntries(sectionsOfKey)) {
            if (entry->isComment) {
                out.append(entry->comment);
                out.append('\n');
            } else if (entry->parsed) {
                appendEntry(out, *entry);
                out.append('\n');
            }
        }
    }
    return out.take();
}

}  // namespace settings
