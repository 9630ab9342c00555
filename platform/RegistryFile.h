// A registry key of HKEY_CURRENT_USER kept as a text file in the user's
// configuration folder, in the registry export format (REGEDIT4, UTF-8), so a
// person can read and edit it and the program reads back what anyone wrote.
//
// "\Software\<a>\...\<z>" is the file "<a>/.../<z>.reg" under Qt's generic
// configuration location ($XDG_CONFIG_HOME, else ~/.config). Folders the
// program creates get mode 0700, the file 0600.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Registry value types, with the numbers the registry uses.
enum RegistryType : std::uint32_t {
    RegNone = 0,
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
    RegMultiSz = 7,
    RegQword = 11,
};

// The type a value line reads as when its data cannot be parsed: no reader
// accepts it.
constexpr std::uint32_t RegUnparsedType = 0xffffffffu;

// A value as the registry holds it: a type and the raw data bytes. A REG_SZ's
// data is its text (UTF-8 bytes) plus the terminating zero byte.
struct RegistryValue {
    std::uint32_t type = RegNone;
    std::vector<std::uint8_t> data;

    static RegistryValue dword(std::int32_t number);
    static RegistryValue string(std::string_view text, std::uint32_t type = RegSz);
    static RegistryValue binary(std::vector<std::uint8_t> bytes);

    bool operator==(const RegistryValue& other) const
    {
        return type == other.type && data == other.data;
    }
    bool operator!=(const RegistryValue& other) const { return !(*this == other); }
};

// One line of a key's section: a value, or a comment kept as written.
struct RegistryEntry {
    std::string name;           // value name; "" is the key's default value ("@")
    RegistryValue value;
    bool parsed = true;         // false: the data could not be parsed (type RegUnparsedType)
    bool isComment = false;     // true: `comment` holds a ";" line, the rest is unused
    std::string comment;
};

struct RegistrySection {
    std::string keyName;        // the text between "[" and "]"
    std::vector<RegistryEntry> entries;
    bool readable = true;       // false: a broken key line; its values belong to no known key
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
    std::string damage;         // the first problem found, with its line number; never any data
    std::vector<std::string> preamble;  // comments between the header and the first key
    std::vector<RegistrySection> sections;

    // Sections with this key name (case-insensitive), merged in file order:
    // a later value of the same name replaces an earlier one, as an import would.
    const RegistryEntry* findValue(std::string_view keyName, std::string_view valueName) const;
    // Replaces the value in the first section of that key, or appends it,
    // creating the section when there is none.
    void setValue(std::string_view keyName, std::string_view valueName, RegistryValue value);
};

// Never throws on any input, except std::bad_alloc.
RegistryDocument parseRegistryText(std::string_view text);

// The sound text of a document: unparsed values, broken sections and the
// damage are left out; duplicate sections of one key are merged into the first.
std::string formatRegistryText(const RegistryDocument& document);

// The key file stand-in. The key is opened and closed within each settings
// operation; no file handle is held in between, only the text read at open.
// The values read are wiped from memory when the key is closed, since an
// earlier install kept the password in clear.
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() { CloseKey(); }

    // Why the last OpenKey returned false.
    enum class OpenFailure {
        None,
        // The key can be neither opened with all access rights nor created
        // (a read-only file or folder, a folder in the file's place, ...).
        Unavailable,
        // The key file is a symbolic link that leads to no file (dangling, or
        // a loop): the file the user set up cannot be reached, and making it
        // would write outside the program's folders.
        BrokenLink,
    };

    // Opens HKEY_CURRENT_USER + keyPath (e.g. "\\Software\\Brovanta\\1.0") with
    // all access rights: the file must open for reading and writing and its
    // folder must take new files (saves replace the file). With canCreate a
    // missing file is created, empty, with its folders. Returns false, holding
    // nothing, when the key can be neither opened nor created.
    bool OpenKey(const QString& keyPath, bool canCreate);
    void CloseKey();
    bool isOpen() const { return open_; }
    OpenFailure openFailure() const { return openFailure_; }

    std::optional<RegistryValue> ReadValue(const std::string& name) const;
    bool ValueExists(const std::string& name) const;

    // Replaces the value and writes the whole key atomically. Throws
    // std::runtime_error("Failed to set data for '<name>'") when it cannot be
    // written; the file then holds what it held before this call.
    void WriteValue(const std::string& name, const RegistryValue& value);

    // Before the next WriteValue replaces the file, keep it as it is now under
    // the name a damaged file is kept under (see files::keepDamagedCopy). A
    // damaged file is kept so without asking.
    void keepCopyAtNextWrite() { keepCopyAtNextWrite_ = true; }

    // Removes what saves killed midway left beside the key file (see
    // files::removeStaleTemporaries). Only for start-up: a save of another
    // running copy may be under way at any later time.
    void removeStaleTemporaries() const;

    // The file that holds the key (after following a symbolic link).
    QString filePath() const { return QString::fromStdString(filePath_); }

private:
    bool open_ = false;
    OpenFailure openFailure_ = OpenFailure::None;
    std::string keyName_;        // "HKEY_CURRENT_USER\\Software\\..."
    std::string filePath_;
    RegistryDocument document_;
    bool keepCopyAtNextWrite_ = false;
};

// Maps a key path under HKEY_CURRENT_USER to its file, e.g.
// "\\Software\\Brovanta\\1.0" -> "<config>/Brovanta/1.0.reg". Empty when the
// path is not under "\Software" or has a part that cannot be a file name.
QString registryFileFor(const QString& keyPath);

// Private-file helpers shared by the settings store.
namespace files {

// Creates the missing folders of `dir`, each with mode 0700.
bool makePrivateFolders(const std::string& dir);

// Writes `bytes` to a temporary file beside `path` (mode 0600), syncs it and
// renames it over `path`; or, without replaceExisting, links it into place
// only when `path` does not exist yet and returns false when it did. Throws
// std::runtime_error on failure; a crash at any point leaves the old file or
// the new one, never a torn one.
bool writeFileAtomically(const std::string& path, std::string_view bytes, bool replaceExisting = true);

// Keeps the current content of `path` under "<path>.damaged" (or
// "<path>.damaged.1", ... when taken); the file itself stays. Throws on failure.
std::string keepDamagedCopy(const std::string& path);

// Removes the temporary files writeFileAtomically leaves beside `path` when
// the process is killed midway: regular files named ".<name>.XXXXXX", where
// <name> is the file name of `path` and XXXXXX six characters of mkstemp's
// alphabet [A-Za-z0-9]. Nothing else in the folder is touched; failures are
// ignored (another start tries again).
void removeStaleTemporaries(const std::string& path);

// Points at which a save can be interrupted; tests use them to stop a save
// midway (throwing, or killing the process) and check what is left on disk.
enum class SaveStage { HalfWritten, BeforeRename };
void setSaveHookForTesting(std::function<void(SaveStage)> hook);

}  // namespace files

}  // namespace platform
