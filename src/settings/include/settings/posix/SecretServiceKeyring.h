// The user's keyring as the desktop offers it through the Secret Service on
// the session bus (GNOME Keyring, KWallet, KeePassXC), asked with libsecret.
//
// Each password is an entry of the schema given (libsecret's "xdg:schema"
// attribute) with the attribute "login", in the default collection. Every
// call is bounded: the connection, each request and the whole call share one
// time limit, after which the call gives up. No call ever prompts: a keyring
// that is locked, or that would have to ask the user to create one, counts as
// locked and is left alone.
#pragma once

#include "outcome/Expected.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace settings {

class SecretServiceKeyring {
public:
    // What the program's entries are kept under.
    static constexpr const char* kSchema = "com.brovanta.SiteMonitor";
    // For one call, the connection included when the call makes it.
    static constexpr std::chrono::milliseconds kTimeLimit{3000};

    enum class Failure {
        NotFound,   // the Secret Service answered and holds no such entry
        NoService,  // no session bus, or nothing on it offers the Secret Service
        Locked,     // locked, or it would have to prompt the user
        NoAnswer,   // nothing within the time limit
        Failed,     // the Secret Service answered with an error
    };
    struct Error {
        Failure failure;
        // Short English text for the diagnostic log (with the Secret
        // Service's own message where it gave one); never a secret.
        std::string detail;
    };

    // `busAddress` is the D-Bus address the Secret Service is asked on; empty:
    // the user's session bus, as $DBUS_SESSION_BUS_ADDRESS names it, else
    // $XDG_RUNTIME_DIR/bus (a bus is never started for it).
    explicit SecretServiceKeyring(std::string schema = kSchema, std::string busAddress = {},
                                  std::chrono::milliseconds timeLimit = kTimeLimit);
    SecretServiceKeyring(const SecretServiceKeyring&) = delete;
    SecretServiceKeyring& operator=(const SecretServiceKeyring&) = delete;
    ~SecretServiceKeyring();

    // The password of `login`; the caller wipes it.
    outcome::Expected<std::string, Error> lookup(const std::string& login);

    // Whether an unlocked entry of `login` is there. Its secret is not
    // fetched, so no encrypted session is opened (no key exchange).
    outcome::Expected<void, Error> find(const std::string& login);

    // Keeps `secret` as the password of `login`, replacing the entry of that
    // login, then removes the other logins' entries that it can reach (those
    // of logins used before), so that entries never pile up. When this very
    // password of this login was the last one this object read from the
    // keyring or stored there, and the entry is still there and unlocked, it
    // is not sent again: no encrypted session, no key exchange.
    outcome::Expected<void, Error> store(const std::string& login, const std::string& secret);

    // While one lives, the calls share one connection, and the encrypted
    // session once a call opens one.
    class HeldConnection {
    public:
        explicit HeldConnection(SecretServiceKeyring& keyring);
        ~HeldConnection();
        HeldConnection(const HeldConnection&) = delete;
        HeldConnection& operator=(const HeldConnection&) = delete;

    private:
        SecretServiceKeyring& keyring_;
    };

private:
    class Connection;
    using Digest = std::array<unsigned char, 32>;

    template <typename Steps>
    outcome::Expected<void, Error> call(Steps steps);
    std::optional<Digest> digestOf(const std::string& login, const std::string& secret) const;

    const std::string schema_;
    const std::string busAddress_;
    const std::chrono::milliseconds timeLimit_;
    // A Secret Service that let a call run out of time is not asked again by
    // this object: every later load or save would wait as long again.
    bool gaveNoAnswer_ = false;
    std::unique_ptr<Connection> held_;
    // A keyed digest of the login and password last read from the keyring or
    // stored there (the key is random, this object's own): it tells whether
    // a password is the one the keyring holds, and gives neither back.
    Digest digestKey_{};
    std::optional<Digest> knownEntry_;
};

}  // namespace settings
