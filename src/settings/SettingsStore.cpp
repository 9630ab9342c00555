#include "settings/SettingsStore.h"

#include "ScopeGuard.h"
#include "settings/PasswordProtection.h"
#include "settings/SaveFailed.h"
#include "settings/Secret.h"

#include <algorithm>
#include <iterator>

namespace settings {

namespace {

// In the order they are read and written.
const char* const kValueNames[] = {"T", "L", "poll", "login", "password"};

// Why a value could not be read, and what the user is to hear of it.
struct Unreadable {
    std::string detail;
    PasswordNotice notice = PasswordNotice::None;
};

using Read = outcome::Expected<void, Unreadable>;

outcome::Unexpected<Unreadable> unreadable(const char* name, const std::string& why,
                                           PasswordNotice notice = PasswordNotice::None)
{
    return outcome::Unexpected(Unreadable{std::string("\"") + name + "\" " + why, notice});
}

std::string ofType(std::uint32_t type)
{
    return type == RegUnreadable ? "cannot be read from the key" : "is of type " + std::to_string(type);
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

outcome::Expected<std::int32_t, Unreadable> readNumber(const SettingsKey& key, const char* name)
{
    const WipedValue value(key, name);
    if (!value)
        return unreadable(name, "is missing");
    if (value->type != RegDword)
        return unreadable(name, ofType(value->type) + ", not a number");
    if (value->data.size() > 4)
        return unreadable(name, "holds " + std::to_string(value->data.size()) + " bytes, too many for a number");
    // Shorter data is a number with its high bytes zero (least significant byte first).
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < value->data.size(); ++i)
        n |= std::uint32_t(value->data[i]) << (8 * i);
    return std::int32_t(n);
}

bool isStringType(std::uint32_t type) { return type == RegSz || type == RegExpandSz; }

// A value missing, or one without data whatever its type says, is no text;
// one the backend could not read fails the load even so.
outcome::Expected<bool, Unreadable> holdsNoText(const WipedValue& value, const char* name)
{
    if (value && value->type == RegUnreadable)
        return unreadable(name, ofType(value->type));
    return !value || value->data.empty();
}

void assignUpToZero(std::string& text, const std::vector<std::uint8_t>& data)
{
    const auto end = std::find(data.begin(), data.end(), std::uint8_t(0));
    wipe(text);
    // From a pointer and a length: assigning from vector iterators goes
    // through a temporary string that is freed unwiped.
    text.assign(reinterpret_cast<const char*>(data.data()), std::size_t(end - data.begin()));
}

// Never expanded.
Read readString(const SettingsKey& key, const char* name, std::string& text)
{
    const WipedValue value(key, name);
    const auto noText = holdsNoText(value, name);
    if (!noText)
        return outcome::Unexpected(noText.error());
    if (*noText) {
        text.clear();
        return {};
    }
    if (!isStringType(value->type))
        return unreadable(name, ofType(value->type) + ", not a string");
    assignUpToZero(text, value->data);
    return {};
}

// Why the settings were not used, when the keyring kept the password.
PasswordNotice settingsNotUsed(PasswordFailure cause)
{
    switch (cause) {
    case PasswordFailure::KeyringLocked:
        return PasswordNotice::SettingsNotUsedKeyringLocked;
    case PasswordFailure::KeyringNoAnswer:
        return PasswordNotice::SettingsNotUsedKeyringNoAnswer;
    case PasswordFailure::NotInKeyring:
        return PasswordNotice::SettingsNotUsedNotInKeyring;
    case PasswordFailure::NoKeyring:
        return PasswordNotice::SettingsNotUsedNoKeyring;
    case PasswordFailure::KeyringFailed:
        return PasswordNotice::SettingsNotUsedKeyringFailed;
    case PasswordFailure::Damaged:
    case PasswordFailure::OtherKey:
    case PasswordFailure::KeyUnavailable:
    case PasswordFailure::RefusedLink:
        break;  // the copy of the key keeps them; nothing the user can do now
    }
    return PasswordNotice::None;
}

// Where the password went instead of the keyring, when the keyring did not
// take it. Without any keyring that is how the program always works.
PasswordNotice sealedInstead(const ProtectedPassword& made)
{
    if (made.place != PasswordPlace::WithTheSettings || !made.keyringRefusal)
        return PasswordNotice::None;
    switch (made.keyringRefusal->cause) {
    case PasswordFailure::NoKeyring:
        return PasswordNotice::None;
    case PasswordFailure::KeyringLocked:
        return PasswordNotice::SealedKeyringLocked;
    case PasswordFailure::KeyringNoAnswer:
        return PasswordNotice::SealedKeyringNoAnswer;
    default:
        return PasswordNotice::SealedKeyringRefused;
    }
}

enum class PasswordRead {
    Whole,         // the password itself
    ReadableOnly,  // only whether it could be had: no keyring is asked for the secret
};

// Protected data, or a clear string left by an earlier install (never
// expanded). Written straight into `password`, so no copy is left behind.
Read readPassword(const SettingsKey& key, PasswordProtection& protection, const std::string& login,
                  std::string& password, PasswordRead how)
{
    wipe(password);
    const WipedValue value(key, "password");
    const auto noText = holdsNoText(value, "password");
    if (!noText)
        return outcome::Unexpected(noText.error());
    if (*noText)
        return {};
    if (isStringType(value->type)) {
        if (how == PasswordRead::Whole)
            assignUpToZero(password, value->data);
        return {};
    }
    if (value->type != RegBinary)
        return unreadable("password", ofType(value->type) + ", not protected data");
    if (how == PasswordRead::ReadableOnly) {
        const auto readable = protection.checkReadable(login, value->data);
        if (!readable)
            return unreadable("password", "cannot be opened: " + readable.error().detail,
                              settingsNotUsed(readable.error().cause));
        return {};
    }
    auto clear = protection.unprotect(login, value->data);
    if (!clear)
        return unreadable("password", "cannot be opened: " + clear.error().detail,
                          settingsNotUsed(clear.error().cause));
    password.swap(*clear);
    wipe(*clear);
    return {};
}

// `read.password` may hold nothing the caller needs to keep when a value
// cannot be read, but is still the caller's to wipe.
Read readAll(const SettingsKey& key, PasswordProtection& protection, StoredSettings& read, PasswordRead how)
{
    std::int32_t* const numbers[] = {&read.windowTop, &read.windowLeft, &read.pollMinutes};
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        const auto number = readNumber(key, kValueNames[i]);
        if (!number)
            return outcome::Unexpected(number.error());
        *numbers[i] = *number;
    }
    const Read login = readString(key, kValueNames[3], read.login);
    if (!login)
        return login;
    return readPassword(key, protection, read.login, read.password, how);
}

// True when a load of the key would fall back to the defaults and so drop a
// value it holds. A key with none of the values (the first run) loses nothing.
bool loadWouldDropStoredValues(const SettingsKey& key, PasswordProtection& protection)
{
    StoredSettings read;
    const ScopeGuard wipeRead([&] { wipe(read.password); });
    if (readAll(key, protection, read, PasswordRead::ReadableOnly))
        return false;
    return std::any_of(std::begin(kValueNames), std::end(kValueNames),
                       [&](const char* name) { return key.holds(name); });
}

// Where the stored password is kept now, as its stored value says; empty
// when none is stored in protected form.
std::optional<PasswordPlace> storedPasswordPlace(const SettingsKey& key, const PasswordProtection& protection)
{
    const WipedValue value(key, "password");
    if (!value || value->type != RegBinary || value->data.empty())
        return std::nullopt;
    return protection.placeOf(value->data);
}

}  // namespace

LoadOutcome::LoadOutcome(outcome::Expected<StoredSettings, KeyOpenError> read) : values(std::move(read)) {}

LoadOutcome::~LoadOutcome()
{
    if (values)
        wipe(values->password);
}

SettingsStore::SettingsStore(SettingsKey& key, PasswordProtection& protection) : key_(key), protection_(protection) {}

SettingsStore::~SettingsStore() = default;

LoadOutcome SettingsStore::load() noexcept
{
    try {
        // A link the program does not follow is read through never; the save
        // fails naming it, so the user hears of it once.
        auto opened = key_.open();
        if (!opened)
            return LoadOutcome(outcome::Unexpected(std::move(opened).error()));
        const ScopeGuard closeKey([&] { key_.close(); });
        LoadOutcome loaded{StoredSettings{}};
        StoredSettings& read = *loaded.values;
        const Read all = readAll(key_, protection_, read, PasswordRead::Whole);
        if (!all) {
            // Any value that cannot be read drops them all.
            read.windowTop = 0;
            read.windowLeft = 0;
            read.pollMinutes = 15;
            read.login.clear();
            wipe(read.password);
            loaded.unreadable = all.error().detail;
            loaded.notice = all.error().notice;
        }
        return loaded;
    } catch (...) {
        // Out of memory: nothing was read.
        return LoadOutcome(outcome::Unexpected(KeyOpenError{KeyOpenError::Cause::Unavailable, "out of memory"}));
    }
}

PasswordNotice SettingsStore::save(const StoredSettings& settings)
{
    auto opened = key_.open();
    if (!opened) {
        // A link the program does not follow (to nothing, to a file others
        // may read) would swallow every save; the user must hear of it. A key
        // the user may not change is left alone without a word.
        const KeyOpenError& why = opened.error();
        if (why.cause == KeyOpenError::Cause::RefusedLink)
            throw SaveFailed(kValueNames[0], why.detail, why.detail);
        return PasswordNotice::None;
    }
    const ScopeGuard closeKey([&] { key_.close(); });
    // Whether the stored password can be read and where the new one goes are
    // asked over one connection.
    const auto connection = protection_.keepConnected();
    const std::optional<PasswordPlace> placeBefore = storedPasswordPlace(key_, protection_);
    // The values a load could not read (a lost or other protection key, a
    // hand-edited value) may still be wanted: the first save that replaces
    // them keeps a copy of the key first.
    if (loadWouldDropStoredValues(key_, protection_))
        key_.keepCopyBeforeNextWrite();
    key_.write(kValueNames[0], RegistryValue::dword(settings.windowTop));
    key_.write(kValueNames[1], RegistryValue::dword(settings.windowLeft));
    key_.write(kValueNames[2], RegistryValue::dword(settings.pollMinutes));
    key_.write(kValueNames[3], RegistryValue::string(settings.login));
    auto made = protection_.protect(settings.login, settings.password);
    if (!made) {
        const PasswordError& why = made.error();
        // The user learns which file to put right, and why.
        if (why.cause == PasswordFailure::RefusedLink)
            throw SaveFailed(kValueNames[4], why.detail, why.detail);
        throw SaveFailed(kValueNames[4], why.detail);
    }
    // Told once, when the password moves to the settings, not at every save
    // that leaves it there.
    const PasswordNotice notice =
        placeBefore == PasswordPlace::WithTheSettings ? PasswordNotice::None : sealedInstead(*made);
    key_.write(kValueNames[4], RegistryValue::binary(std::move(made->data)));
    return notice;
}

}  // namespace settings
