/*
 * Stands in for a registry key with a text file in the registry editor's REGEDIT4 format, kept
 * under the user's config folder. Parser splits the text into lines and builds a RegistryDocument
 * of preamble comments, key sections and values, recording only the first damaged line.
 * formatRegistryText writes a document back, merging duplicate sections of a key and duplicate
 * values of a name, and leaving out unreadable parts. RegistryKey::OpenKey finds or creates the
 * file and reads it whole. Each WriteValue formats a changed copy, saves it through a temporary
 * file renamed over the original, then parses the saved text again. Buffers that may hold a
 * password are zeroed with sodium_memzero before they are let go.
 */
#include "platform/RegistryFile.h"

#include "platform/AsciiText.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The first non-blank line must equal this, ignoring case and surrounding blanks; every formatted
// file starts with it.
constexpr std::string_view kHeader = "REGEDIT4";
// UTF-8 byte order mark, skipped before parsing and never written back.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A settings file is a few hundred bytes; anything far larger is not one of ours.
constexpr std::size_t kMaxFileSize = 16u * 1024u * 1024u;
// Continuation lines start here, as the registry editor writes them.
constexpr std::size_t kHexLineWidth = 76;

// No '\n', because lines are already split; '\r' counts so a stray carriage return inside a line
// is trimmed too.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Text that may hold a password an earlier install stored in clear.
void wipe(std::string& text)
{
    // Zeroes only the characters in use (size, not capacity), then empties the string.
    sodium_memzero(text.data(), text.size());
    text.clear();
}

// Zeroes the data bytes of every value in place, keeping their sizes; names and comments are left
// as they are.
void wipeValues(RegistryDocument& doc)
{
    for (auto& section : doc.sections)
        for (auto& entry : section.entries)
            sodium_memzero(entry.value.data.data(), entry.value.data.size());
}

// A growing text that leaves no copy of itself in freed memory: each buffer
// it outgrows is wiped before it is released.
class WipingText {
public:
    // Copying is deleted so that no second, unwiped buffer of the text can exist; the destructor
    // wipes whatever was not taken.
    WipingText() = default;
    WipingText(const WipingText&) = delete;
    WipingText& operator=(const WipingText&) = delete;
    ~WipingText() { wipe(text_); }

    void append(std::string_view more)
    {
        makeRoom(more.size());
        text_.append(more);
    }
    void append(char c)
    {
        makeRoom(1);
        text_ += c;
    }
    void popBack()
    {
        // The last character is zeroed before it is dropped, so it does not stay behind past the
        // end; the string must not be empty, which the only caller checks.
        text_.back() = '\0';
        text_.pop_back();
    }
    std::size_t size() const { return text_.size(); }
    std::string_view view() const { return text_; }
    // Hands the text over; the caller wipes it.
    std::string take() { return std::move(text_); }

private:
    // Grows the buffer by hand so std::string never reallocates on its own and leaves the old
    // bytes in freed memory. Example: capacity 15, size 10, appending 8 reserves max(30, 18) = 30;
    // after the swap `bigger` holds the old buffer, which is wiped.
    void makeRoom(std::size_t more)
    {
        if (text_.size() + more <= text_.capacity())
            return;
        std::string bigger;
        bigger.reserve(std::max(text_.capacity() * 2, text_.size() + more));
        bigger.append(text_);
        text_.swap(bigger);
        wipe(bigger);
    }

    std::string text_;
};

// Value and key names compared as the registry does: ASCII letters in either case.
struct NameHash {
    std::size_t operator()(std::string_view name) const noexcept
    {
        // FNV-1a over lower-cased bytes, so that names equal under SameName always hash alike.
        std::size_t h = 14695981039346656037ull;
        for (char c : name)
            h = (h ^ std::uint8_t(asciiLower(c))) * 1099511628211ull;
        return h;
    }
};
struct SameName {
    bool operator()(std::string_view a, std::string_view b) const noexcept { return equalsIgnoringCase(a, b); }
};
// The keys are views into names owned elsewhere, so a map must not outlive the sections or entries
// it was filled from.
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

// 0..15 for a hex digit of either case, -1 for anything else.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = asciiLower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// 1 to 8 hex digits and nothing else.
std::optional<std::uint32_t> parseHexNumber(std::string_view s)
{
    // At most 8 digits, so the value always fits in 32 bits without overflow; "0000ffff" gives
    // 65535, "" and "123456789" give nothing.
    if (s.empty() || s.size() > 8)
        return std::nullopt;
    std::uint32_t n = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        n = (n << 4) | std::uint32_t(d);
    }
    return n;
}

// A quoted string at the start of `s`, with \\ and \" escaped. Returns the
// unescaped bytes and moves `s` past the closing quote.
std::optional<std::string> takeQuoted(std::string_view& s)
{
    // Example: for the text "a\"b" x the result is a"b and `s` is left as " x". On failure `s` is
    // not moved.
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    std::string out;
    // Unescaping never makes the text longer, so s.size() is always enough room.
    out.reserve(s.size());  // never regrows, so no stray copy of a clear password
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\') {
            // Only a backslash or a quote may follow a backslash; any other escape, or a backslash
            // at the very end, fails the whole string.
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"'))
                return std::nullopt;
            out += s[++i];
        } else {
            out += c;
        }
    }
    // No closing quote was found: the partial text is wiped before failing.
    wipe(out);
    return std::nullopt;
}

// Comma-separated bytes of one or two hex digits, with blanks allowed around each. Example: "01,
// ff," gives {0x01, 0xff}; a blank list gives no bytes; ",01", "01,,02" and "123" fail.
std::optional<std::vector<std::uint8_t>> parseHexList(std::string_view list)
{
    std::vector<std::uint8_t> bytes;
    list = trimmed(list);
    if (list.empty())
        return bytes;
    std::size_t start = 0;
    // `<=` lets a trailing comma reach an empty last token, which then ends the loop.
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::string_view token =
            trimmed(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        const bool last = comma == std::string_view::npos;
        if (token.empty()) {
            // Only a trailing comma after at least one byte.
            if (!last || bytes.empty())
                return std::nullopt;
            break;
        }
        if (token.size() > 2)
            return std::nullopt;
        const auto byte = parseHexNumber(token);
        if (!byte)
            return std::nullopt;
        bytes.push_back(std::uint8_t(*byte));
        if (last)
            break;
        start = comma + 1;
    }
    return bytes;
}

// The data after "=": a quoted string, dword:, hex: or hex(N):.
std::optional<RegistryValue> parseData(std::string_view data)
{
    // Filled here only for the hex forms; quoted strings and dwords build their own value.
    RegistryValue value;
    if (!data.empty() && data.front() == '"') {
        auto text = takeQuoted(data);
        if (!text)
            return std::nullopt;
        std::optional<RegistryValue> quoted;
        // Anything but blanks after the closing quote makes the whole line unreadable; the
        // unescaped text is wiped either way, since RegistryValue::string copies it.
        if (trimmed(data).empty())
            quoted = RegistryValue::string(*text);
        wipe(*text);
        return quoted;
    }
    if (startsWithIgnoringCase(data, "dword:")) {
        // Digits right after "dword:", with nothing else; the cast keeps the bits, so "ffffffff"
        // gives -1.
        const auto n = parseHexNumber(data.substr(6));
        if (!n)
            return std::nullopt;
        return RegistryValue::dword(std::int32_t(*n));
    }
    std::string_view list;
    if (startsWithIgnoringCase(data, "hex:")) {
        value.type = RegBinary;
        list = data.substr(4);
    } else if (startsWithIgnoringCase(data, "hex(")) {
        // The type number between "hex(" and the first "):" is hex itself, so "hex(7):00" gives
        // type 7 and one zero byte.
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

// Splits on LF, dropping one CR before it; a final line end adds no empty line ("a\n" gives
// {"a"}). The lines are views into `text`, which must outlive them.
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

class Parser {
public:
    // The parser keeps views into `text`, so the text must live until run() returns.
    explicit Parser(std::string_view text) : lines_(splitLines(text)) {}

    RegistryDocument run()
    {
        // Blank lines before the header are allowed and skipped.
        std::size_t first = 0;
        while (first < lines_.size() && trimmed(lines_[first]).empty())
            ++first;
        if (first == lines_.size())
            return std::move(doc_);  // an empty file is an empty key
        // Nothing after a wrong header is read: the document keeps no sections and is marked
        // damaged.
        if (!equalsIgnoringCase(trimmed(lines_[first]), kHeader)) {
            doc_.headerValid = false;
            markDamaged(first, "the first line is not " + std::string(kHeader));
            return std::move(doc_);
        }
        // parseLine advances next_ itself, by more than one line when a hex list goes on over
        // continuation lines.
        for (next_ = first + 1; next_ < lines_.size();)
            parseLine();
        return std::move(doc_);
    }

private:
    // Only the first damage is described; the line number is 1-based, counted after the byte order
    // mark is removed.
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
        // Comments are kept trimmed, so they survive each rewrite of the file.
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
        if (doc_.sections.empty()) {
            doc_.preamble.push_back(std::move(text));
            return;
        }
        RegistryEntry entry;
        entry.isComment = true;
        entry.comment = std::move(text);
        doc_.sections.back().entries.push_back(std::move(entry));
    }

    // A section without "]" keeps its name but is marked unreadable: isSectionOf never matches it
    // and formatRegistryText leaves it out, so the next write drops it and its values.
    void startSection(std::size_t index, std::string_view line)
    {
        RegistrySection section;
        if (line.size() >= 2 && line.back() == ']') {
            section.keyName = std::string(line.substr(1, line.size() - 2));
        } else {
            section.keyName = std::string(line.substr(1));
            section.readable = false;
            markDamaged(index, "a key line without its closing ]");
        }
        doc_.sections.push_back(std::move(section));
    }

    // "@" is the default value and is stored with an empty name; a quoted empty name "" therefore
    // also becomes the default and is written back as "@".
    void parseValueLine(std::size_t index, std::string_view line)
    {
        std::string name;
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
        // The data may be a password, so it is gathered in a buffer that wipes itself.
        WipingText data;
        data.append(trimmed(line.substr(1)));
        const bool continued = joinContinuations(data);

        RegistryEntry entry;
        entry.name = std::move(name);
        // An unreadable value is still kept, with parsed false and the unparsed type, so findValue
        // finds it; formatRegistryText skips it, so a write removes it from the file.
        auto value = continued ? std::nullopt : parseData(data.view());
        if (value) {
            entry.value = std::move(*value);
        } else {
            entry.parsed = false;
            entry.value.type = RegUnparsedType;
            markDamaged(index, "value data that cannot be read");
        }
        // The value is built and then dropped, since there is no section to hold it.
        if (doc_.sections.empty())
            return markDamaged(index, "a value before any key line");
        doc_.sections.back().entries.push_back(std::move(entry));
    }

    // A hex list may go on over lines ending in "\". Returns true when the
    // last line of the file still asks for more.
    bool joinContinuations(WipingText& data)
    {
        // Only hex data is joined: a quoted string or dword ending in "\" is taken as it stands.
        // Example: "hex:01,\" followed by "  02" gives "hex:01,02".
        if (!startsWithIgnoringCase(data.view(), "hex"))
            return false;
        while (data.size() > 0 && data.view().back() == '\\') {
            data.popBack();
            // The file ended while a continuation was pending; the caller then treats the whole
            // value as unreadable.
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

// The reverse of takeQuoted: only backslash and quote are escaped, so the output reads back to the
// same bytes.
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
    // Example: data {'a','b',0} is written as "ab". Data without the final zero, or with an inner
    // zero, CR or LF, falls through to the hex(N): form, which keeps every byte.
    const auto& d = value.data;
    if (value.type != RegSz || d.empty() || d.back() != 0)
        return false;
    for (std::size_t i = 0; i + 1 < d.size(); ++i)
        if (d[i] == 0 || d[i] == '\n' || d[i] == '\r')
            return false;
    return true;
}

// One value line (with its continuation lines), without the line end.
void appendEntry(WipingText& out, const RegistryEntry& entry)
{
    // Columns are counted from the start of this value line, name included, so wrapping matches
    // what the line really holds.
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
    // A DWORD is written as dword: only when it holds exactly 4 bytes, read little-endian (01 00
    // 00 00 gives dword:00000001); any other size is written as hex(N).
    if (v.type == RegDword && v.data.size() == 4) {
        const std::uint32_t n = std::uint32_t(v.data[0]) | std::uint32_t(v.data[1]) << 8
            | std::uint32_t(v.data[2]) << 16 | std::uint32_t(v.data[3]) << 24;
        std::snprintf(buffer, sizeof buffer, "dword:%08x", n);
        out.append(buffer);
        return;
    }
    if (v.type == RegBinary) {
        out.append("hex:");
    } else {
        std::snprintf(buffer, sizeof buffer, "hex(%x):", unsigned(v.type));
        out.append(buffer);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    // Before a byte whose two digits and comma would pass column 76, the line ends with "\" and
    // goes on after two spaces; joinContinuations trims those spaces when reading.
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

// Unreadable sections never match any key, for reading, writing or formatting.
bool isSectionOf(const RegistrySection& section, std::string_view keyName)
{
    return section.readable && equalsIgnoringCase(section.keyName, keyName);
}

// The entries of the sections of one key in file order, a later value
// replacing an earlier one of the same name in its place.
std::vector<const RegistryEntry*> mergedEntries(const std::vector<const RegistrySection*>& sectionsOfKey)
{
    // Example: sections {x=1, y=2} and {x=3} merge to x=3, y=2, with x in its first place. Every
    // comment is kept, in file order.
    std::vector<const RegistryEntry*> merged;
    NameMap<std::size_t> placeOf;
    for (const RegistrySection* section : sectionsOfKey) {
        for (const auto& entry : section->entries) {
            if (entry.isComment) {
                merged.push_back(&entry);
                continue;
            }
            // The map keys view the entries' own names, which live as long as the document being
            // formatted.
            const auto [place, added] = placeOf.try_emplace(entry.name, merged.size());
            if (added)
                merged.push_back(&entry);
            else
                merged[place->second] = &entry;
        }
    }
    return merged;
}

// Converts to the local 8-bit file-name encoding used for the POSIX calls below.
std::string encodedPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// "a/b" gives "a", "/x" gives "/", and a bare "x" gives ".".
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// One hook for the whole process, kept in a function-local static; setSaveHookForTesting sets it
// and writeFileAtomically calls it at its stages.
std::function<void(files::SaveStage)>& saveHook()
{
    static std::function<void(files::SaveStage)> hook;
    return hook;
}

void runSaveHook(files::SaveStage stage)
{
    if (saveHook())
        saveHook()(stage);
}

// Reads errno when called, so it must run before anything else can change errno.
[[noreturn]] void failWithErrno(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Retries after EINTR and carries on after short writes; a zero-byte write counts as a failure, so
// the loop cannot spin forever.
void writeAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failWithErrno("write");
        bytes += n;
        size -= std::size_t(n);
    }
}

void syncFolder(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // makes the rename itself durable; a failure here loses nothing
        ::close(fd);
    }
}

// Closes and removes a temporary file unless released.
class TempFile {
public:
    // Example: "/d/f.reg" gives "/d/.f.reg.XXXXXX", whose last six characters mkostemp replaces;
    // removeStaleTemporaries looks for exactly this shape.
    explicit TempFile(const std::string& target) : path_(target)
    {
        const std::size_t slash = path_.rfind('/');
        path_.insert(slash == std::string::npos ? 0 : slash + 1, ".");
        path_ += ".XXXXXX";
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0)
            failWithErrno("create a temporary file");
    }
    // Unless released, the temporary file is removed, so a save that throws leaves nothing behind;
    // the descriptor is closed only if closeFile has not already done so.
    ~TempFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // fd_ is cleared before close, so the destructor never closes the descriptor a second time,
    // even when this close fails and throws.
    void closeFile()
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            failWithErrno("close");
    }
    // Called once the temporary file has been renamed over the target, when its name no longer
    // exists.
    void release() { path_.clear(); }

private:
    std::string path_;
    int fd_ = -1;
};

enum class CopyResult { Copied, NameTaken, SourceGone, Failed };

// Copies `from` to a new file `to` (mode 0600), never replacing one.
CopyResult copyFileExclusively(const std::string& from, const std::string& to)
{
    // The file itself, never what a link put in its place since it was read.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // A missing source means the file went away since it was read, which the caller treats as
    // nothing to keep.
    if (in < 0)
        return errno == ENOENT ? CopyResult::SourceGone : CopyResult::Failed;
    // O_EXCL makes an existing name fail with EEXIST instead of being replaced, so the caller can
    // try the next name.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const bool taken = errno == EEXIST;
        ::close(in);
        return taken ? CopyResult::NameTaken : CopyResult::Failed;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A read error ends the copy as a failure; end of file ends it as a success.
            ok = n == 0;
            break;
        }
        try {
            writeAll(out, buffer, std::size_t(n));
        } catch (const std::exception&) {
            ok = false;
            break;
        }
    }
    // The buffer may have held a password, so it is zeroed before returning.
    sodium_memzero(buffer, sizeof buffer);
    // fsync and close run even after a failure, and any of them failing removes the partial copy.
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok ? CopyResult::Copied : CopyResult::Failed;
}

// The caller wipes the text.
std::optional<std::string> readWholeFile(int fd)
{
    // Returns nothing on a read error or once more than kMaxFileSize has been read; at most one
    // buffer past the limit is ever held.
    WipingText text;
    char buffer[65536];
    std::optional<std::string> whole;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        if (n == 0) {
            // Reached only at end of file, so a returned text is always the whole file.
            whole = text.take();
            break;
        }
        text.append(std::string_view(buffer, std::size_t(n)));
        if (text.size() > kMaxFileSize)
            break;
    }
    sodium_memzero(buffer, sizeof buffer);
    return whole;
}

bool isSymbolicLink(const std::string& path)
{
    struct stat info {};
    // lstat looks at the link itself, not at what it points to.
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isMkstempSuffix(std::string_view s)
{
    // Exactly six ASCII letters or digits, the shape of the suffix TempFile's names end in.
    return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

}  // namespace

// Stored little-endian: 1 gives 01 00 00 00, and -1 gives ff ff ff ff.
RegistryValue RegistryValue::dword(std::int32_t number)
{
    const auto n = std::uint32_t(number);
    return {RegDword, {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)}};
}

RegistryValue RegistryValue::string(std::string_view text, std::uint32_t type)
{
    RegistryValue v{type, {}};
    // Adds the final zero that writableAsQuotedText looks for, so such a value is written back as
    // quoted text.
    v.data.reserve(text.size() + 1);  // one allocation: no stray copy of the text
    v.data.assign(text.begin(), text.end());
    v.data.push_back(0);
    return v;
}

RegistryValue RegistryValue::binary(std::vector<std::uint8_t> bytes)
{
    return {RegBinary, std::move(bytes)};
}

// The last match across all readable sections of the key wins, the same one formatRegistryText
// keeps. The pointer lives only until the document changes.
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

// Keeps the first place the value had in the first section of the key, removes every other copy of
// it in all sections of that key, and inserts the new value at that place, or at the end when it
// was absent. A missing key gets a new section at the end of the document.
void RegistryDocument::setValue(std::string_view keyName, std::string_view valueName, RegistryValue value)
{
    auto first = std::find_if(sections.begin(), sections.end(),
                              [&](const RegistrySection& s) { return isSectionOf(s, keyName); });
    if (first == sections.end()) {
        sections.push_back(RegistrySection{std::string(keyName), {}, true});
        first = sections.end() - 1;
    }
    auto isNamed = [&](const RegistryEntry& e) { return !e.isComment && equalsIgnoringCase(e.name, valueName); };
    auto& entries = first->entries;
    const auto place = std::find_if(entries.begin(), entries.end(), isNamed);
    // Taken before erasing: nothing before `place` has this name, so the erase leaves the index
    // pointing where the old value was. Example: entries x, y, z and setting y gives position 1,
    // and the new y goes back between x and z.
    const std::size_t position = std::size_t(place - entries.begin());
    for (auto& section : sections) {
        if (!isSectionOf(section, keyName))
            continue;
        // The value replaced may be a password an earlier install kept in clear.
        for (auto& e : section.entries)
            if (isNamed(e))
                sodium_memzero(e.value.data.data(), e.value.data.size());
        section.entries.erase(std::remove_if(section.entries.begin(), section.entries.end(), isNamed),
                              section.entries.end());
    }
    RegistryEntry entry;
    entry.name = std::string(valueName);
    entry.value = std::move(value);
    entries.insert(entries.begin() + std::ptrdiff_t(std::min(position, entries.size())), std::move(entry));
}

RegistryDocument parseRegistryText(std::string_view text)
{
    // The byte order mark is removed only here, before the text is split into lines.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    return Parser(text).run();
}

// Duplicate values are merged, unreadable sections and unparsed values are left out, and a key is
// written with the spelling of its first section. The caller wipes the text it gets, since it may
// hold a password.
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

// Example: "\Software\A\B" gives "<config>/A/B.reg". Paths that do not start with Software, have
// fewer than two parts, or have a part that is empty, ".", "..", or holds '/' or a zero character
// give an empty string, so the file can only land under the config folder.
QString registryFileFor(const QString& keyPath)
{
    QString path = keyPath;
    if (path.startsWith('\\'))
        path.remove(0, 1);
    const QStringList parts = path.split('\\');
    if (parts.size() < 2 || parts.front().compare("Software", Qt::CaseInsensitive) != 0)
        return {};
    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == ".." || part.contains('/') || part.contains(QChar(0)))
            return {};
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return {};
    return config + '/' + parts.mid(1).join('/') + ".reg";
}

bool RegistryKey::OpenKey(const QString& keyPath, bool canCreate)
{
    CloseKey();
    // Any early false return reports Unavailable, unless it is later set to BrokenLink.
    openFailure_ = OpenFailure::Unavailable;
    const QString file = registryFileFor(keyPath);
    if (file.isEmpty())
        return false;
    const QString relative = keyPath.startsWith('\\') ? keyPath.mid(1) : keyPath;
    // The name a section header must carry to belong to this key, e.g.
    // HKEY_CURRENT_USER\Software\A\B.
    const std::string keyName = "HKEY_CURRENT_USER\\" + relative.toStdString();
    std::string path = encodedPath(file);

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int statError = errno;
        if (isSymbolicLink(path)) {
            // Made through the link, the file would land wherever the link
            // points; the user is told instead, at the save.
            if (statError == ENOENT || statError == ELOOP || statError == ENOTDIR)
                openFailure_ = OpenFailure::BrokenLink;
            return false;
        }
        // A new file holds the header and one empty section of the key. It is made with
        // replaceExisting false, so a file that appeared in the meantime is kept and opened below
        // instead.
        if (statError != ENOENT || !canCreate || !files::makePrivateFolders(folderOf(path)))
            return false;
        RegistryDocument empty;
        empty.sections.push_back(RegistrySection{keyName, {}, true});
        try {
            files::writeFileAtomically(path, formatRegistryText(empty), false);
        } catch (const std::exception&) {
            return false;
        }
    }
    // Saves replace the file, so a symbolic link (a person's dotfiles) is
    // followed to the file it names, which is then the one replaced.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }

    // Never open a device or a pipe that stands where the file should be.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // All access rights: the file opens for reading and writing, and its
    // folder takes the temporary file that each save renames over it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::optional<std::string> text = regular ? readWholeFile(fd) : std::nullopt;
    ::close(fd);
    // The folder must be writable and searchable with the effective ids, since each save creates a
    // temporary file there and renames it.
    if (!regular || ::faccessat(AT_FDCWD, folderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        if (text)
            wipe(*text);
        return false;
    }

    if (text) {
        document_ = parseRegistryText(*text);
        wipe(*text);
    } else {
        document_ = RegistryDocument();
        document_.headerValid = false;
        document_.damaged = true;
        document_.damage = "the file cannot be read whole";
    }
    // Rewriting a damaged document drops its bad lines, so the first write keeps the file aside as
    // ".damaged" first.
    keepCopyAtNextWrite_ = document_.damaged;
    keyName_ = keyName;
    filePath_ = path;
    open_ = true;
    openFailure_ = OpenFailure::None;
    return true;
}

void RegistryKey::CloseKey()
{
    // keyName_ and filePath_ are left as they are; open_ false makes every read and
    // removeStaleTemporaries do nothing.
    open_ = false;
    wipeValues(document_);
    document_ = RegistryDocument();
    keepCopyAtNextWrite_ = false;
}

std::optional<RegistryValue> RegistryKey::ReadValue(const std::string& name) const
{
    if (!open_)
        return std::nullopt;
    const RegistryEntry* entry = document_.findValue(keyName_, name);
    if (!entry)
        return std::nullopt;
    // A copy of the value; the caller owns its bytes, which may be a password.
    return entry->value;
}

bool RegistryKey::ValueExists(const std::string& name) const
{
    return open_ && document_.findValue(keyName_, name) != nullptr;
}

void RegistryKey::WriteValue(const std::string& name, const RegistryValue& value)
{
    // The message carries the name only, never the value.
    const std::string failure = "Failed to set data for '" + name + "'";
    // A name holding CR or LF would break the line format, so it is refused.
    if (!open_ || name.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error(failure);
    // Changes are made on a copy, so document_ stays as it was when the save fails.
    RegistryDocument next = document_;
    next.setValue(keyName_, name, value);
    std::string text = formatRegistryText(next);
    wipeValues(next);
    try {
        if (keepCopyAtNextWrite_) {
            files::keepDamagedCopy(filePath_);
            // Cleared only after the copy succeeded; if keepDamagedCopy throws, nothing is written
            // and the next write tries the copy again.
            keepCopyAtNextWrite_ = false;
        }
        files::writeFileAtomically(filePath_, text);
    } catch (const std::exception&) {
        wipe(text);
        throw std::runtime_error(failure);
    }
    // The document is rebuilt from the saved text, so it matches the file exactly: merged
    // sections, unreadable parts gone, no damage left.
    RegistryDocument written = parseRegistryText(text);
    wipe(text);
    wipeValues(document_);
    document_ = std::move(written);
}

void RegistryKey::removeStaleTemporaries() const
{
    // Only for an open key, since the temporary files sit beside its file.
    if (open_)
        files::removeStaleTemporaries(filePath_);
}

namespace files {

bool makePrivateFolders(const std::string& dir)
{
    if (dir.empty())
        return false;
    // Each prefix up to a slash is made in turn. Example: "/h/u/c" tries "/h", "/h/u", then
    // "/h/u/c"; the search starts at 1, so a leading "/" gives no empty prefix.
    std::size_t end = 0;
    for (;;) {
        end = dir.find('/', end + 1);
        const std::string prefix = dir.substr(0, end);
        if (!prefix.empty()) {
            if (::mkdir(prefix.c_str(), 0700) == 0) {
                // 0700 whatever the umask; through a descriptor of the folder
                // just made, never through a link put in its place.
                const int fd = ::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0) {
                    ::fchmod(fd, 0700);
                    ::close(fd);
                }
            } else {
                struct stat info {};
                // An existing prefix must be a folder (stat follows links) and keeps its own mode;
                // only folders made here are set to 0700.
                if (errno != EEXIST || ::stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                    return false;
            }
        }
        if (end == std::string::npos)
            return true;
    }
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, bool replaceExisting)
{
    TempFile temp(path);
    // 0600 whatever mode the temporary file was created with.
    if (::fchmod(temp.fd(), 0600) != 0)
        failWithErrno("chmod");
    const std::size_t half = bytes.size() / 2;
    writeAll(temp.fd(), bytes.data(), half);
    // Writing in two halves gives tests a point to stop the save midway, when the target must
    // still be untouched.
    runSaveHook(SaveStage::HalfWritten);
    writeAll(temp.fd(), bytes.data() + half, bytes.size() - half);
    if (::fsync(temp.fd()) != 0)
        failWithErrno("fsync");
    temp.closeFile();
    runSaveHook(SaveStage::BeforeRename);
    // Renaming replaces the target in one step. Without replaceExisting a hard link is made
    // instead, which fails if the target exists; the temporary name is then removed by the
    // destructor and false is returned.
    if (replaceExisting) {
        if (::rename(temp.path().c_str(), path.c_str()) != 0)
            failWithErrno("rename");
        temp.release();
    } else if (::link(temp.path().c_str(), path.c_str()) != 0) {
        if (errno == EEXIST)
            return false;
        failWithErrno("link");
    }
    // Done only after success, so the rename or link itself is on disk.
    syncFolder(folderOf(path));
    return true;
}

std::string keepDamagedCopy(const std::string& path)
{
    // A copy of its own, never a hard link: the copy must not change when a
    // person later edits the file in place.
    for (int n = 0; n < 100; ++n) {
        // Tries "path.damaged", then "path.damaged.1" up to "path.damaged.99", taking the first
        // free name.
        const std::string copy = path + ".damaged" + (n == 0 ? std::string() : "." + std::to_string(n));
        switch (copyFileExclusively(path, copy)) {
        case CopyResult::Copied:
            syncFolder(folderOf(path));
            return copy;
        case CopyResult::NameTaken:
            continue;
        case CopyResult::SourceGone:
            return {};  // gone since it was read: nothing left to keep
        case CopyResult::Failed:
            throw std::runtime_error("cannot keep a copy of " + path);
        }
    }
    throw std::runtime_error("no free name to keep a copy of " + path);
}

void removeStaleTemporaries(const std::string& path)
{
    const std::string folder = folderOf(path);
    // The file's own name, after its last slash, or the whole path when there is none.
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    // Names are checked and removed relative to the opened folder, so they resolve in that same
    // folder.
    const int dirFd = ::dirfd(dir);
    while (const dirent* item = ::readdir(dir)) {
        // "." + name + "." + six characters, exactly as TempFile makes them.
        const std::string_view entry(item->d_name);
        // "." + name + "." + six characters is the name's size plus 8; the size test runs first,
        // so the index and substrings below stay within the entry.
        if (entry.size() != name.size() + 8 || entry.front() != '.' || entry.substr(1, name.size()) != name
            || entry[name.size() + 1] != '.' || !isMkstempSuffix(entry.substr(name.size() + 2)))
            continue;
        struct stat info {};
        // Only regular files are removed; a link or folder of the same shape is left alone.
        if (::fstatat(dirFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(dirFd, item->d_name, 0);
    }
    ::closedir(dir);
}

// Passing an empty function turns the hook off again.
void setSaveHookForTesting(std::function<void(SaveStage)> hook) { saveHook() = std::move(hook); }

}  // namespace files

}  // namespace platform
