#include "UserFolders.h"

#include <cstdlib>

namespace settings {

namespace {

// The variable's value when it is an absolute path, without trailing "/";
// a relative one is ignored, as the base directory rules ask.
std::string absolutePathIn(const char* variable)
{
    const char* value = std::getenv(variable);
    std::string path = value ? value : "";
    if (path.empty() || path.front() != '/')
        return {};
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string folderFrom(const char* variable, const char* underHome)
{
    std::string folder = absolutePathIn(variable);
    if (!folder.empty())
        return folder;
    const std::string home = absolutePathIn("HOME");
    return home.empty() ? std::string() : (home == "/" ? std::string() : home) + underHome;
}

}  // namespace

std::string configFolder() { return folderFrom("XDG_CONFIG_HOME", "/.config"); }

std::string dataFolder() { return folderFrom("XDG_DATA_HOME", "/.local/share"); }

}  // namespace settings
