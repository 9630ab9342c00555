// Writes the program's files so that only their user can read them and a crash
// never leaves a torn one: folders mode 0700, files mode 0600, each file
// written whole to a temporary file beside it, synced, then renamed over it.
#pragma once

#include "outcome/Expected.h"
#include "settings/posix/FileSystem.h"

#include <string>
#include <string_view>

namespace settings {

// Why a file could not be written: the step and the system's reason, for the
// diagnostic log.
struct FileFailure {
    std::string detail;
};

class PrivateFileWriter {
public:
    explicit PrivateFileWriter(FileSystem& fileSystem) : fileSystem_(fileSystem) {}

    // Creates the missing folders of `folder`, each with mode 0700.
    outcome::Expected<void, FileFailure> makePrivateFolders(const std::string& folder) const;

    enum class IfExists { Replace, Keep };

    // Writes `bytes` to a temporary file ".<name>.XXXXXX" beside `path` (mode
    // 0600), syncs it and renames it over `path`; or, with IfExists::Keep,
    // links it into place only when `path` does not exist yet and gives
    // false when it did. On failure no temporary file is left; a crash at any
    // point leaves the old file or the new one, never a torn one.
    outcome::Expected<bool, FileFailure> writeAtomically(const std::string& path, std::string_view bytes,
                                                         IfExists ifExists = IfExists::Replace) const;

    // Keeps the current content of `path` under "<path>.damaged" (or
    // "<path>.damaged.1", ... up to ".damaged.99" when taken), never
    // replacing a file; the file itself stays. Content already kept under one
    // of these names, byte for byte, is not kept again. Gives the copy's
    // name, or "" when `path` is gone; fails when every name holds another
    // content.
    outcome::Expected<std::string, FileFailure> keepDamagedCopy(const std::string& path) const;

    // Removes the temporary files writeAtomically leaves beside `path` when
    // the process is killed midway: regular files named ".<name>.XXXXXX",
    // <name> being the file name of `path` and XXXXXX six characters of
    // mkstemp's alphabet [A-Za-z0-9]. Nothing else in the folder is touched;
    // failures are ignored (another start tries again). Only for start-up: a
    // save of another running copy may be under way at any later time.
    static void removeStaleTemporaries(const std::string& path);

private:
    FileSystem& fileSystem_;
};

}  // namespace settings
