#include "settings/SettingsStore.h"

#include "ScopeGuard.h"
#include "settings/PasswordProtection.h"
#include "settings/RefusedLink.h"
#include "settings/Secret.h"
#include "settings/SettingsKey.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace settings {

namespace {

// In the order they are read and written.
const char* const kValueNames[] = {"T", "L", "poll", "login", "password"};

struct ReadFailed {};

std::runtime_error failedToSet(const char* name)
{
    return std::runtime_error(std::string("Failed to set data for '") + name + "'");
}

// The user learns which file to put right, and why.
std::runtime_error failedToSet(const char* name, const RefusedLink& refused)
{
    return std::runtime_error(std::string("Failed to set data for '") + name + "': " + refused.what());
}

// A value read from the key, wiped when it goes: "password" may hold the
// password in clear (an earlier install) or, once unprotected, be copied.
class WipedValue {
public:
    WipedValue(const SettingsKey& key, const char* name) : value_(key.read(name)) {}
    WipedValue(const WipedValue&) = delete;
    WipedValue& operator=(const WipedValue&) = delete;
    ~WipedValue()
    {
        if (value_)
            wipe(value_->data);
    }
    const RegistryValue* operator->() const { return &*value_; }
    explicit operator bool() const { return value_.has_value(); }

private:
    std::optional<RegistryValue> value_;
};

std::int32_t readNumber(const SettingsKey& key, const char* name)
{
    const WipedValue value(key, name);
    if (!value || value->type != RegDword || value->data.size() > 4)
        throw ReadFailed{};
    // Shorter data is a number with its high bytes zero (least significant byte first).
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < value->data.size(); ++i)
        n |= std::uint32_t(value->data[i]) << (8 * i);
    return std::int32_t(n);
}

bool isStringType(std::uint32_t type) { return type == RegSz || type == RegExpandSz; }

void assignUpToZero(std::string& text, const std::vector<std::uint8_t>& data)
{
    const auto end = std::find(data.begin(), data.end(), std::uint8_t(0));
    wipe(text);
    // From a pointer and a length: assigning from vector iterators goes
    // through a temporary string that is freed unwiped.
    text.assign(reinterpret_cast<const char*>(data.data()), std::size_t(end - data.begin()));
}

// A value missing, or one without data whatever its type says, is no text;
// one the backend could not read fails the load even so.
bool holdsNoText(const WipedValue& value)
{
    if (value && value->type == RegUnreadable)
        throw ReadFailed{};
    return !value || value->data.empty();
}

// Never expanded.
void readString(const SettingsKey& key, const char* name, std::string& text)
{
    const WipedValue value(key, name);
    if (holdsNoText(value)) {
        text.clear();
        return;
    }
    if (!isStringType(value->type))
        throw ReadFailed{};
    assignUpToZero(text, value->data);
}

// Protected data, or a clear string left by an earlier install (never
// expanded). Written straight into `password`, so no copy is left behind.
// `notice`, when given, takes what the protection has to tell the user.
void readPassword(const SettingsKey& key, PasswordProtection& protection, const std::string& login,
                  std::string& password, std::string* notice)
{
    wipe(password);
    const WipedValue value(key, "password");
    if (holdsNoText(value))
        return;
    if (isStringType(value->type)) {
        assignUpToZero(password, value->data);
        return;
    }
    if (value->type != RegBinary)
        throw ReadFailed{};
    auto clear = protection.unprotect(login, value->data);
    if (notice)
        *notice = protection.lastNotice();
    if (!clear)
        throw ReadFailed{};
    password.swap(*clear);
    wipe(*clear);
}

// Throws ReadFailed when any value cannot be read; `read.password` may then
// hold nothing the caller needs to keep, but is still the caller's to wipe.
void readAll(const SettingsKey& key, PasswordProtection& protection, StoredSettings& read,
             std::string* notice = nullptr)
{
    read.windowTop = readNumber(key, "T");
    read.windowLeft = readNumber(key, "L");
    read.pollMinutes = readNumber(key, "poll");
    readString(key, "login", read.login);
    readPassword(key, protection, read.login, read.password, notice);
}

// True when a load of the key would fall back to the defaults and so drop a
// value it holds. A key with none of the values (the first run) loses nothing.
bool loadWouldDropStoredValues(const SettingsKey& key, PasswordProtection& protection)
{
    StoredSettings read;
    const ScopeGuard wipeRead([&] { wipe(read.password); });
    try {
        readAll(key, protection, read);
        return false;
    } catch (const ReadFailed&) {
        return std::any_of(std::begin(kValueNames), std::end(kValueNames),
                           [&](const char* name) { return key.holds(name); });
    }
}

}  // namespace

LoadOutcome::~LoadOutcome()
{
    if (values)
        wipe(values->password);
}

SettingsStore::SettingsStore(SettingsKey& key, PasswordProtection& protection) : key_(key), protection_(protection) {}

SettingsStore::~SettingsStore() = default;

LoadOutcome SettingsStore::load() noexcept
{
    LoadOutcome outcome;
    try {
        if (key_.open() != SettingsKey::OpenResult::Opened)
            return outcome;
        const ScopeGuard closeKey([&] { key_.close(); });
        StoredSettings& read = outcome.values.emplace();
        try {
            readAll(key_, protection_, read, &outcome.notice);
        } catch (...) {
            // Any value that cannot be read drops them all.
            read.windowTop = 0;
            read.windowLeft = 0;
            read.pollMinutes = 15;
            read.login.clear();
            wipe(read.password);
        }
    } catch (const RefusedLink&) {
        // Nothing is read through a link the program does not follow; the
        // save fails with it, so the user hears of it once.
    } catch (...) {
        // Out of memory while opening: nothing was read.
    }
    return outcome;
}

std::string SettingsStore::save(const StoredSettings& settings)
{
    SettingsKey::OpenResult opened;
    try {
        opened = key_.open();
    } catch (const RefusedLink& refused) {
        // A link the program does not follow (to nothing, to a file others
        // may read) would swallow every save; the user must hear of it.
        throw failedToSet(kValueNames[0], refused);
    }
    // A key the user may not change is left alone without a word.
    if (opened == SettingsKey::OpenResult::Unavailable)
        return {};
    const ScopeGuard closeKey([&] { key_.close(); });
    // The values a load could not read (a lost or other protection key, a
    // hand-edited value) may still be wanted: the first save that replaces
    // them keeps a copy of the key first.
    if (loadWouldDropStoredValues(key_, protection_))
        key_.keepCopyBeforeNextWrite();
    key_.write(kValueNames[0], RegistryValue::dword(settings.windowTop));
    key_.write(kValueNames[1], RegistryValue::dword(settings.windowLeft));
    key_.write(kValueNames[2], RegistryValue::dword(settings.pollMinutes));
    key_.write(kValueNames[3], RegistryValue::string(settings.login));
    std::vector<std::uint8_t> protectedPassword;
    try {
        protectedPassword = protection_.protect(settings.login, settings.password);
    } catch (const RefusedLink& refused) {
        throw failedToSet(kValueNames[4], refused);
    } catch (const std::exception&) {
        throw failedToSet(kValueNames[4]);
    }
    std::string notice = protection_.lastNotice();
    key_.write(kValueNames[4], RegistryValue::binary(std::move(protectedPassword)));
    return notice;
}

}  // namespace settings
