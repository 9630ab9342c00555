// The throw-away keyrings that scripts/with-test-keyring runs, and a look at
// them through secret-tool, a client of their own, so that what the program
// keeps there is checked without the program's code. Tests never reach the
// user's session bus: outside with-test-keyring the keyring tests skip.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace testing_support {

inline std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The private bus where an unlocked keyring answers; empty outside
// scripts/with-test-keyring.
inline std::string testKeyringBus() { return environmentValue("BROVANTA_TEST_KEYRING"); }
// A private bus whose keyring is locked. It holds one entry:
inline std::string lockedTestKeyringBus() { return environmentValue("BROVANTA_TEST_LOCKED_KEYRING"); }
inline const std::string kLockedEntrySchema = "com.brovanta.SiteMonitor.LockedTest";
inline const std::string kLockedEntryLogin = "locked owner";

inline const char* const kNeedsTestKeyring =
    "needs the throw-away keyring of scripts/with-test-keyring (never the user's own)";

// A D-Bus address where nothing can listen.
inline const std::string kNoBus = "unix:path=/dev/null/no-bus";

// A schema of its own for each use, so that tests running at the same time
// never see each other's entries in the shared keyring.
inline std::string uniqueSchema()
{
    static std::atomic<unsigned> count{0};
    static const unsigned salt = std::random_device{}();
    return "com.brovanta.SiteMonitor.Test" + std::to_string(::getpid()) + "x" + std::to_string(salt) + "x"
        + std::to_string(count++);
}

// What a keyring tried to prompt during this run of with-test-keyring (the
// names of the prompters asked); "" when nothing did.
inline std::string promptsTried()
{
    const std::string file = environmentValue("BROVANTA_TEST_KEYRING_PROMPTS");
    std::string tried;
    if (FILE* in = file.empty() ? nullptr : std::fopen(file.c_str(), "r")) {
        char buffer[256];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, in))
            tried.append(buffer, n);
        std::fclose(in);
    }
    return tried;
}

inline std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The standard output of the shell command line `command` run with the
// session bus `bus`.
inline std::string runOnBus(const std::string& bus, const std::string& command)
{
    const std::string line = "export DBUS_SESSION_BUS_ADDRESS=" + shellQuoted(bus) + "; " + command;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[1024];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

struct KeyringEntry {
    std::string login;
    std::string secret;  // empty when the entry is locked
    std::string label;
    bool operator==(const KeyringEntry& other) const
    {
        return login == other.login && secret == other.secret && label == other.label;
    }
};

inline void PrintTo(const KeyringEntry& e, std::ostream* os)
{
    *os << "{login \"" << e.login << "\", secret \"" << e.secret << "\", label \"" << e.label << "\"}";
}

// Every entry of `schema` on `bus`, as secret-tool lists them (the attributes
// on its standard error, hence the two streams unbuffered into one).
inline std::vector<KeyringEntry> keyringEntries(const std::string& bus, const std::string& schema)
{
    const std::string listing =
        runOnBus(bus, "stdbuf -o0 -e0 secret-tool search --all xdg:schema " + shellQuoted(schema) + " 2>&1");
    std::vector<KeyringEntry> entries;
    std::size_t at = 0;
    while (at < listing.size()) {
        std::size_t end = listing.find('\n', at);
        if (end == std::string::npos)
            end = listing.size();
        const std::string line = listing.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] == '[') {
            entries.emplace_back();
            continue;
        }
        const std::size_t equals = line.find(" = ");
        if (entries.empty() || equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 3);
        if (key == "attribute.login")
            entries.back().login = value;
        else if (key == "secret")
            entries.back().secret = value;
        else if (key == "label")
            entries.back().label = value;
    }
    return entries;
}

inline void removeKeyringEntry(const std::string& bus, const std::string& schema, const std::string& login)
{
    runOnBus(bus, "secret-tool clear xdg:schema " + shellQuoted(schema) + " login " + shellQuoted(login) + " 2>&1");
}

}  // namespace testing_support
