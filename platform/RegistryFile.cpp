#include "platform/RegistryFile.h"

#include "platform/AsciiText.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A settings file is a few hundred bytes; anything far larger is not one of ours.
constexpr std::size_t kMaxFileSize = 16u * 1024u * 1024u;
// Continuation lines start here, as the registry editor writes them.
constexpr std::size_t kHexLineWidth = 76;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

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
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"'))
                return std::nullopt;
            out += s[++i];
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> parseHexList(std::string_view list)
{
    std::vector<std::uint8_t> bytes;
    list = trimmed(list);
    if (list.empty())
        return bytes;
    std::size_t start = 0;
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
    RegistryValue value;
    if (!data.empty() && data.front() == '"') {
        auto text = takeQuoted(data);
        if (!text || !trimmed(data).empty())
            return std::nullopt;
        return RegistryValue::string(*text);
    }
    if (startsWithIgnoringCase(data, "dword:")) {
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
    explicit Parser(std::string_view text) : lines_(splitLines(text)) {}

    RegistryDocument run()
    {
        std::size_t first = 0;
        while (first < lines_.size() && trimmed(lines_[first]).empty())
            ++first;
        if (first == lines_.size())
            return std::move(doc_);  // an empty file is an empty key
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
        std::string data(trimmed(line.substr(1)));
        const bool continued = joinContinuations(data);

        RegistryEntry entry;
        entry.name = std::move(name);
        auto value = continued ? std::nullopt : parseData(data);
        if (value) {
            entry.value = std::move(*value);
        } else {
            entry.parsed = false;
            entry.value.type = RegUnparsedType;
            markDamaged(index, "value data that cannot be read");
        }
        if (doc_.sections.empty())
            return markDamaged(index, "a value before any key line");
        doc_.sections.back().entries.push_back(std::move(entry));
    }

    // A hex list may go on over lines ending in "\". Returns true when the
    // last line of the file still asks for more.
    bool joinContinuations(std::string& data)
    {
        if (!startsWithIgnoringCase(data, "hex"))
            return false;
        while (!data.empty() && data.back() == '\\') {
            data.pop_back();
            if (next_ >= lines_.size())
                return true;
            data += trimmed(lines_[next_++]);
        }
        return false;
    }

    std::vector<std::string_view> lines_;
    std::size_t next_ = 0;
    RegistryDocument doc_;
};

std::string quotedText(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// A REG_SZ can be written as "text" when its data is text plus one final zero.
bool writableAsQuotedText(const RegistryValue& value)
{
    const auto& d = value.data;
    if (value.type != RegSz || d.empty() || d.back() != 0)
        return false;
    for (std::size_t i = 0; i + 1 < d.size(); ++i)
        if (d[i] == 0 || d[i] == '\n' || d[i] == '\r')
            return false;
    return true;
}

std::string formatEntry(const RegistryEntry& entry)
{
    std::string line = entry.name.empty() ? std::string("@") : quotedText(entry.name);
    line += '=';
    const RegistryValue& v = entry.value;
    if (writableAsQuotedText(v)) {
        return line + quotedText(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
    }
    char buffer[32];
    if (v.type == RegDword && v.data.size() == 4) {
        const std::uint32_t n = std::uint32_t(v.data[0]) | std::uint32_t(v.data[1]) << 8
            | std::uint32_t(v.data[2]) << 16 | std::uint32_t(v.data[3]) << 24;
        std::snprintf(buffer, sizeof buffer, "dword:%08x", n);
        return line + buffer;
    }
    if (v.type == RegBinary)
        line += "hex:";
    else {
        std::snprintf(buffer, sizeof buffer, "hex(%x):", unsigned(v.type));
        line += buffer;
    }
    std::size_t column = line.size();
    for (std::size_t i = 0; i < v.data.size(); ++i) {
        if (column + 3 > kHexLineWidth) {
            line += "\\\n  ";
            column = 2;
        }
        std::snprintf(buffer, sizeof buffer, i + 1 < v.data.size() ? "%02x," : "%02x", unsigned(v.data[i]));
        line += buffer;
        column += std::strlen(buffer);
    }
    return line;
}

bool isSectionOf(const RegistrySection& section, std::string_view keyName)
{
    return section.readable && equalsIgnoringCase(section.keyName, keyName);
}

// The entries of every section of one key in file order, a later value
// replacing an earlier one of the same name in its place.
std::vector<RegistryEntry> mergedEntries(const RegistryDocument& doc, std::string_view keyName)
{
    std::vector<RegistryEntry> merged;
    for (const auto& section : doc.sections) {
        if (!isSectionOf(section, keyName))
            continue;
        for (const auto& entry : section.entries) {
            auto same = entry.isComment ? merged.end()
                                        : std::find_if(merged.begin(), merged.end(), [&](const RegistryEntry& e) {
                                              return !e.isComment && equalsIgnoringCase(e.name, entry.name);
                                          });
            if (same != merged.end())
                *same = entry;
            else
                merged.push_back(entry);
        }
    }
    return merged;
}

std::string encodedPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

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

[[noreturn]] void failWithErrno(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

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
    explicit TempFile(const std::string& target) : path_(target)
    {
        const std::size_t slash = path_.rfind('/');
        path_.insert(slash == std::string::npos ? 0 : slash + 1, ".");
        path_ += ".XXXXXX";
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0)
            failWithErrno("create a temporary file");
    }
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
    void closeFile()
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            failWithErrno("close");
    }
    void release() { path_.clear(); }

private:
    std::string path_;
    int fd_ = -1;
};

enum class CopyResult { Copied, NameTaken, SourceGone, Failed };

// Copies `from` to a new file `to` (mode 0600), never replacing one.
CopyResult copyFileExclusively(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno == ENOENT ? CopyResult::SourceGone : CopyResult::Failed;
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
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok ? CopyResult::Copied : CopyResult::Failed;
}

std::optional<std::string> readWholeFile(int fd)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        text.append(buffer, std::size_t(n));
        if (text.size() > kMaxFileSize)
            return std::nullopt;
    }
}

}  // namespace

RegistryValue RegistryValue::dword(std::int32_t number)
{
    const auto n = std::uint32_t(number);
    return {RegDword, {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)}};
}

RegistryValue RegistryValue::string(std::string_view text, std::uint32_t type)
{
    RegistryValue v{type, std::vector<std::uint8_t>(text.begin(), text.end())};
    v.data.push_back(0);
    return v;
}

RegistryValue RegistryValue::binary(std::vector<std::uint8_t> bytes)
{
    return {RegBinary, std::move(bytes)};
}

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
    const std::size_t position = std::size_t(place - entries.begin());
    for (auto& section : sections)
        if (isSectionOf(section, keyName))
            section.entries.erase(std::remove_if(section.entries.begin(), section.entries.end(), isNamed),
                                  section.entries.end());
    RegistryEntry entry;
    entry.name = std::string(valueName);
    entry.value = std::move(value);
    entries.insert(entries.begin() + std::ptrdiff_t(std::min(position, entries.size())), std::move(entry));
}

RegistryDocument parseRegistryText(std::string_view text)
{
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    return Parser(text).run();
}

std::string formatRegistryText(const RegistryDocument& document)
{
    std::string out(kHeader);
    out += '\n';
    if (!document.preamble.empty()) {
        out += '\n';
        for (const auto& comment : document.preamble)
            out += comment + '\n';
    }
    std::vector<std::string_view> written;
    for (const auto& section : document.sections) {
        if (!section.readable)
            continue;
        const bool seen = std::any_of(written.begin(), written.end(),
                                      [&](std::string_view k) { return equalsIgnoringCase(k, section.keyName); });
        if (seen)
            continue;
        written.push_back(section.keyName);
        out += "\n[" + section.keyName + "]\n";
        for (const auto& entry : mergedEntries(document, section.keyName)) {
            if (entry.isComment)
                out += entry.comment + '\n';
            else if (entry.parsed)
                out += formatEntry(entry) + '\n';
        }
    }
    return out;
}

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
    const QString file = registryFileFor(keyPath);
    if (file.isEmpty())
        return false;
    const QString relative = keyPath.startsWith('\\') ? keyPath.mid(1) : keyPath;
    const std::string keyName = "HKEY_CURRENT_USER\\" + relative.toStdString();
    std::string path = encodedPath(file);

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT || !canCreate || !files::makePrivateFolders(folderOf(path)))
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
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const std::optional<std::string> text = regular ? readWholeFile(fd) : std::nullopt;
    ::close(fd);
    if (!regular || ::faccessat(AT_FDCWD, folderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;

    if (text) {
        document_ = parseRegistryText(*text);
    } else {
        document_ = RegistryDocument();
        document_.headerValid = false;
        document_.damaged = true;
        document_.damage = "the file cannot be read whole";
    }
    keepDamagedCopy_ = document_.damaged;
    keyName_ = keyName;
    filePath_ = path;
    open_ = true;
    return true;
}

void RegistryKey::CloseKey()
{
    open_ = false;
    document_ = RegistryDocument();
    keepDamagedCopy_ = false;
}

std::optional<RegistryValue> RegistryKey::ReadValue(const std::string& name) const
{
    if (!open_)
        return std::nullopt;
    const RegistryEntry* entry = document_.findValue(keyName_, name);
    if (!entry)
        return std::nullopt;
    return entry->value;
}

void RegistryKey::WriteValue(const std::string& name, const RegistryValue& value)
{
    const std::string failure = "Failed to set data for '" + name + "'";
    if (!open_ || name.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error(failure);
    RegistryDocument next = document_;
    next.setValue(keyName_, name, value);
    const std::string text = formatRegistryText(next);
    try {
        if (keepDamagedCopy_) {
            files::keepDamagedCopy(filePath_);
            keepDamagedCopy_ = false;
        }
        files::writeFileAtomically(filePath_, text);
    } catch (const std::exception&) {
        throw std::runtime_error(failure);
    }
    document_ = parseRegistryText(text);
}

namespace files {

bool makePrivateFolders(const std::string& dir)
{
    if (dir.empty())
        return false;
    std::size_t end = 0;
    for (;;) {
        end = dir.find('/', end + 1);
        const std::string prefix = dir.substr(0, end);
        if (!prefix.empty()) {
            if (::mkdir(prefix.c_str(), 0700) == 0) {
                ::chmod(prefix.c_str(), 0700);  // whatever the umask
            } else {
                struct stat info {};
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
    if (::fchmod(temp.fd(), 0600) != 0)
        failWithErrno("chmod");
    const std::size_t half = bytes.size() / 2;
    writeAll(temp.fd(), bytes.data(), half);
    runSaveHook(SaveStage::HalfWritten);
    writeAll(temp.fd(), bytes.data() + half, bytes.size() - half);
    if (::fsync(temp.fd()) != 0)
        failWithErrno("fsync");
    temp.closeFile();
    runSaveHook(SaveStage::BeforeRename);
    if (replaceExisting) {
        if (::rename(temp.path().c_str(), path.c_str()) != 0)
            failWithErrno("rename");
        temp.release();
    } else if (::link(temp.path().c_str(), path.c_str()) != 0) {
        if (errno == EEXIST)
            return false;
        failWithErrno("link");
    }
    syncFolder(folderOf(path));
    return true;
}

std::string keepDamagedCopy(const std::string& path)
{
    // A copy of its own, never a hard link: the copy must not change when a
    // person later edits the file in place.
    for (int n = 0; n < 100; ++n) {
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

void setSaveHookForTesting(std::function<void(SaveStage)> hook) { saveHook() = std::move(hook); }

}  // namespace files

}  // namespace platform
