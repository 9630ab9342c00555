// Files and folders in tests of what the program keeps on disk, without Qt:
// a private temporary folder, whole-file reads and writes, modes, listings.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace testing_support {

// The file's bytes, or "<missing>" when it cannot be read.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `bytes` as the whole file, creating its folders.
inline void writeFile(const std::string& path, std::string_view bytes)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The permission bits, 0 when there is no such file (links are followed).
inline unsigned fileMode(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? unsigned(info.st_mode) & 07777u : 0u;
}

inline bool exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

inline bool isSymbolicLink(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

inline bool isFolder(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::symlink_status(path, error));
}

// Every name in the folder, sorted: hidden ones, folders and links included.
inline std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Removes the file, folder (with what it holds) or link; no error when missing.
inline void removeAll(const std::string& path)
{
    std::error_code error;
    // Folders a test made read-only must take changes again first.
    if (isFolder(path)) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     error);
        for (const auto& entry : std::filesystem::directory_iterator(path, error))
            removeAll(entry.path().string());
    }
    std::filesystem::remove(path, error);
}

inline void setEnvironment(const char* name, const std::string& value)
{
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void unsetEnvironment(const char* name)
{
#ifdef _WIN32
    ::_putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

// A new, empty folder of its own in the system's temporary folder, removed
// with everything in it when it goes.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            const std::string name = "brovanta-test-" + std::to_string(random()) + std::to_string(random());
            std::error_code error;
            if (std::filesystem::create_directory(base / name, error)) {
                path_ = (base / name).string();
                return;
            }
            if (error)
                throw std::runtime_error("cannot make a temporary folder: " + error.message());
        }
    }
    ~TemporaryFolder() { removeAll(path_); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace testing_support
