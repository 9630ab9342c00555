#include "settings/posix/SecretServiceKeyring.h"

#include "settings/Secret.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace settings {

namespace {

// --- Owning pointers for what GLib hands out -----------------------------------

template <auto release>
struct ReleasedWith {
    template <typename T>
    void operator()(T* held) const
    {
        release(held);
    }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ReleasedWith<g_object_unref>>;
using ErrorPtr = std::unique_ptr<GError, ReleasedWith<g_error_free>>;
using TextPtr = std::unique_ptr<gchar, ReleasedWith<g_free>>;
using HashTablePtr = std::unique_ptr<GHashTable, ReleasedWith<g_hash_table_unref>>;
using SchemaPtr = std::unique_ptr<SecretSchema, ReleasedWith<secret_schema_unref>>;
// libsecret keeps the secret in its own locked memory and wipes it on release.
using SecretValuePtr = std::unique_ptr<SecretValue, ReleasedWith<secret_value_unref>>;
// A list of entries, each held.
void releaseItems(GList* items) { g_list_free_full(items, g_object_unref); }
using ItemList = std::unique_ptr<GList, ReleasedWith<releaseItems>>;

// After the time limit, how long a step may still take to report that it was
// cancelled before it is left to finish on its own.
constexpr guint kGraceMilliseconds = 500;

// --- A Secret Service proxy that never prompts ---------------------------------

// A prompt would show a dialog (unlock the keyring, create one) and wait for
// the user: the keyring is treated as locked instead. libsecret asks for one
// wherever it would unlock a collection or create the default one, so every
// call below fails there rather than prompt.
GQuark wouldPromptQuark() { return g_quark_from_static_string("brovanta-keyring-would-prompt"); }
constexpr const char* kWouldPrompt = "the keyring would prompt (to unlock a collection, or to make one)";

struct BrovantaQuietService {
    SecretService parent;
};
struct BrovantaQuietServiceClass {
    SecretServiceClass parent_class;
};

G_DEFINE_TYPE(BrovantaQuietService, brovanta_quiet_service, SECRET_TYPE_SERVICE)

GVariant* refusePromptSync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*, GError** error)
{
    g_set_error_literal(error, wouldPromptQuark(), 0, kWouldPrompt);
    return nullptr;
}

void refusePromptAsync(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable* cancellable,
                       GAsyncReadyCallback callback, gpointer data)
{
    GTask* task = g_task_new(self, cancellable, callback, data);
    g_task_return_new_error(task, wouldPromptQuark(), 0, "%s", kWouldPrompt);
    g_object_unref(task);
}

GVariant* finishRefusedPrompt(SecretService*, GAsyncResult* result, GError** error)
{
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

// libsecret's own constructor points every Secret Service proxy at the
// session bus; this one talks on the connection it is given.
GObject* constructOnGivenConnection(GType type, guint count, GObjectConstructParam* properties)
{
    GObject* service = G_OBJECT_CLASS(brovanta_quiet_service_parent_class)->constructor(type, count, properties);
    g_object_set(service, "g-bus-type", G_BUS_TYPE_NONE, nullptr);
    return service;
}

void brovanta_quiet_service_class_init(BrovantaQuietServiceClass* serviceClass)
{
    G_OBJECT_CLASS(serviceClass)->constructor = constructOnGivenConnection;
    SecretServiceClass* base = SECRET_SERVICE_CLASS(serviceClass);
    base->prompt_sync = refusePromptSync;
    base->prompt_async = refusePromptAsync;
    base->prompt_finish = finishRefusedPrompt;
}

void brovanta_quiet_service_init(BrovantaQuietService*) {}

using Failure = SecretServiceKeyring::Failure;
using Error = SecretServiceKeyring::Error;
using Step = outcome::Expected<void, Error>;

outcome::Unexpected<Error> failed(Failure failure, std::string detail)
{
    return outcome::Unexpected(Error{failure, std::move(detail)});
}

Failure failureOf(const GError& error)
{
    if (error.domain == wouldPromptQuark() || g_error_matches(&error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return Failure::Locked;
    if (error.domain == G_DBUS_ERROR) {
        switch (error.code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        case G_DBUS_ERROR_DISCONNECTED:
            return Failure::NoService;
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_NO_REPLY:
            return Failure::NoAnswer;
        default:
            break;
        }
    }
    if (error.domain == G_IO_ERROR && error.code == G_IO_ERROR_CLOSED)
        return Failure::NoService;
    return Failure::Failed;
}

// --- One keyring call under one time limit ------------------------------------

// Runs the asynchronous steps of one call on the main context of its
// connection, so that no event of the program (Qt's included) is handled
// while it waits. When the time limit passes, the steps under way are
// cancelled; a step that does not even report that within the grace period
// is left behind.
class BoundedCall {
public:
    BoundedCall(GMainContext* context, std::chrono::milliseconds limit)
        : context_(context),
          cancellable_(g_cancellable_new()),
          limit_(limit)
    {
        g_main_context_push_thread_default(context_);
        const auto limitMilliseconds = guint(limit.count() > 0 ? limit.count() : 0);
        limitSource_ = addTimeout(limitMilliseconds, [](gpointer call) {
            g_cancellable_cancel(static_cast<BoundedCall*>(call)->cancellable_);
            return G_SOURCE_REMOVE;
        });
        grace_ = addTimeout(limitMilliseconds + kGraceMilliseconds, [](gpointer call) {
            static_cast<BoundedCall*>(call)->gaveUp_ = true;
            return G_SOURCE_REMOVE;
        });
    }

    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    ~BoundedCall()
    {
        g_source_destroy(limitSource_);
        g_source_unref(limitSource_);
        g_source_destroy(grace_);
        g_source_unref(grace_);
        g_main_context_pop_thread_default(context_);
        g_object_unref(cancellable_);
    }

    bool ranOutOfTime() const { return g_cancellable_is_cancelled(cancellable_); }

    outcome::Unexpected<Error> noAnswer() const
    {
        return failed(Failure::NoAnswer, "no answer within " + std::to_string(limit_.count()) + " ms");
    }

    // Why a step failed, from the error it reported (none: it gave no reason).
    outcome::Unexpected<Error> errorOf(const GError* error) const
    {
        if (ranOutOfTime())
            return noAnswer();
        if (!error)
            return failed(Failure::Failed, "the Secret Service failed without a reason");
        return failed(failureOf(*error), error->message);
    }

    // Starts a step with start(cancellable, callback, data), waits for it and
    // ends it with finish(result, &error), which says whether it succeeded.
    template <typename Start, typename Finish>
    Step run(Start start, Finish finish)
    {
        const ObjectPtr<GAsyncResult> result = wait(start);
        if (!result)
            return noAnswer();
        GError* error = nullptr;
        const bool done = finish(result.get(), &error);
        const ErrorPtr failure(error);
        if (!done)
            return errorOf(failure.get());
        return {};
    }

private:
    // Null when the step was left behind.
    template <typename Start>
    ObjectPtr<GAsyncResult> wait(Start start)
    {
        if (gaveUp_)
            return nullptr;
        auto* pending = new Pending;
        start(cancellable_, &Pending::ready, pending);
        while (!pending->result && !gaveUp_)
            g_main_context_iteration(context_, TRUE);
        if (!pending->result) {
            pending->abandoned = true;  // freed by its late report, if one ever comes
            return nullptr;
        }
        ObjectPtr<GAsyncResult> result(pending->result);
        delete pending;
        return result;
    }

    struct Pending {
        GAsyncResult* result = nullptr;
        bool abandoned = false;

        static void ready(GObject*, GAsyncResult* result, gpointer data)
        {
            auto* pending = static_cast<Pending*>(data);
            if (pending->abandoned) {
                delete pending;
                return;
            }
            pending->result = G_ASYNC_RESULT(g_object_ref(result));
        }
    };

    GSource* addTimeout(guint milliseconds, GSourceFunc function)
    {
        GSource* source = g_timeout_source_new(milliseconds);
        g_source_set_callback(source, function, this, nullptr);
        g_source_attach(source, context_);
        return source;
    }

    GMainContext* context_;
    GCancellable* cancellable_;
    const std::chrono::milliseconds limit_;
    GSource* limitSource_ = nullptr;
    GSource* grace_ = nullptr;
    bool gaveUp_ = false;
};

// The session bus as the desktop names it, without starting one.
std::string sessionBusAddress()
{
    const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (named && *named)
        return named;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return {};
    const TextPtr escaped(g_dbus_address_escape_value(socket.c_str()));
    return std::string("unix:path=") + escaped.get();
}

bool isText(const std::string& text) { return g_utf8_validate(text.data(), gssize(text.size()), nullptr); }

// The attributes of an entry of the login, or, without one, of every entry
// of the schema (the schema itself adds "xdg:schema").
HashTablePtr loginAttributes(const std::string* login)
{
    HashTablePtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    if (login)
        g_hash_table_insert(attributes.get(), g_strdup("login"), g_strdup(login->c_str()));
    return attributes;
}

// The login an entry was stored for; empty when it has none.
std::optional<std::string> loginOf(SecretItem* item)
{
    const HashTablePtr attributes(secret_item_get_attributes(item));
    const auto* login =
        attributes ? static_cast<const gchar*>(g_hash_table_lookup(attributes.get(), "login")) : nullptr;
    if (!login)
        return std::nullopt;
    return std::string(login);
}

// --- The connection to the Secret Service ---------------------------------------

// A connection of its own to the bus and the Secret Service on it, with the
// main context its steps run on. Opened by the first call that needs it; the
// encrypted session that carries secrets is opened by the first step that
// sends or fetches one.
class ServiceConnection {
public:
    ServiceConnection(const std::string& schema, const std::string& busAddress)
        : context_(g_main_context_new()),
          busAddress_(busAddress),
          schema_(
              secret_schema_new(schema.c_str(), SECRET_SCHEMA_NONE, "login", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr))
    {}

    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    ~ServiceConnection()
    {
        g_main_context_push_thread_default(context_);
        service_.reset();
        if (bus_)
            g_dbus_connection_close(bus_.get(), nullptr, nullptr, nullptr);
        bus_.reset();
        // What the finished steps left queued (signals, closing the connection).
        for (int i = 0; i < 100 && g_main_context_iteration(context_, FALSE); ++i) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    GMainContext* context() const { return context_; }
    SecretService* service() const { return service_.get(); }
    const SecretSchema* schema() const { return schema_.get(); }

    // Once per connection: a connection that could not be made is not tried
    // again by the calls that share it.
    Step open(BoundedCall& call)
    {
        if (!opened_)
            opened_ = connect(call);
        return *opened_;
    }

private:
    Step connect(BoundedCall& call)
    {
        const std::string address = busAddress_.empty() ? sessionBusAddress() : busAddress_;
        if (address.empty())
            return failed(Failure::NoService,
                          "no session bus: neither DBUS_SESSION_BUS_ADDRESS nor $XDG_RUNTIME_DIR/bus");
        const Step connected = call.run(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                g_dbus_connection_new_for_address(
                    address.c_str(),
                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                         | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, cancellable, ready, data);
            },
            [&](GAsyncResult* result, GError** error) {
                bus_.reset(g_dbus_connection_new_for_address_finish(result, error));
                return bus_ != nullptr;
            });
        if (!connected) {
            return connected.error().failure == Failure::NoAnswer
                ? connected
                : failed(Failure::NoService, "cannot connect to the session bus: " + connected.error().detail);
        }
        // A bus that goes away must not end the program.
        g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
        return call.run(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                g_async_initable_new_async(brovanta_quiet_service_get_type(), G_PRIORITY_DEFAULT, cancellable, ready,
                                           data, "g-connection", bus_.get(), "flags", SECRET_SERVICE_NONE, nullptr);
            },
            [&](GAsyncResult* result, GError** error) {
                const ObjectPtr<GObject> source(g_async_result_get_source_object(result));
                service_.reset(
                    SECRET_SERVICE(g_async_initable_new_finish(G_ASYNC_INITABLE(source.get()), result, error)));
                return service_ != nullptr;
            });
    }

    GMainContext* const context_;
    const std::string& busAddress_;
    const SchemaPtr schema_;
    ObjectPtr<GDBusConnection> bus_;
    ObjectPtr<SecretService> service_;
    std::optional<Step> opened_;
};

// One call on a connection, each of its steps under the call's time limit.
class ServiceCall {
public:
    ServiceCall(ServiceConnection& connection, std::chrono::milliseconds limit)
        : connection_(connection),
          call_(connection.context(), limit)
    {}

    Step open() { return connection_.open(call_); }

    // The entries of the schema matching `attributes`: with SECRET_SEARCH_ALL
    // every one, else the first, an unlocked one before a locked one. Never
    // unlocks, and carries no secret.
    Step search(GHashTable* attributes, SecretSearchFlags flags, ItemList& items)
    {
        return call_.run(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                secret_service_search(service(), connection_.schema(), attributes, flags, cancellable, ready, data);
            },
            [&](GAsyncResult* result, GError** error) {
                items.reset(secret_service_search_finish(service(), result, error));
                return *error == nullptr;
            });
    }

    Step secretOf(SecretItem* item, std::string& secret)
    {
        const Step loaded = call_.run(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                secret_item_load_secret(item, cancellable, ready, data);
            },
            [&](GAsyncResult* result, GError** error) { return secret_item_load_secret_finish(item, result, error); });
        if (!loaded)
            return loaded;
        const SecretValuePtr value(secret_item_get_secret(item));
        if (!value)
            return call_.errorOf(nullptr);
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        wipe(secret);
        secret.assign(bytes, length);
        return {};
    }

    // Whether the collection new entries go to is locked; false when there
    // is none.
    Step defaultCollectionLocked(bool& locked)
    {
        ObjectPtr<SecretCollection> collection;
        const Step found = call_.run(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                secret_collection_for_alias(service(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable,
                                            ready, data);
            },
            [&](GAsyncResult* result, GError** error) {
                collection.reset(secret_collection_for_alias_finish(result, error));
                return *error == nullptr;
            });
        locked = collection && secret_collection_get_locked(collection.get());
        return found;
    }

    // Creates the entry in the default collection, or replaces the one with
    // the same attributes there. A locked collection, or none, fails at the
    // refused prompt.
    Step store(GHashTable* attributes, const std::string& label, const std::string& secret)
    {
        // Copied into libsecret's locked memory.
        const SecretValuePtr value(secret_value_new(secret.data(), gssize(secret.size()), "text/plain"));
        return call_.run(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                secret_service_store(service(), connection_.schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                     label.c_str(), value.get(), cancellable, ready, data);
            },
            [&](GAsyncResult* result, GError** error) {
                return secret_service_store_finish(service(), result, error);
            });
    }

    Step remove(SecretItem* item)
    {
        return call_.run(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                secret_item_delete(item, cancellable, ready, data);
            },
            [&](GAsyncResult* result, GError** error) { return secret_item_delete_finish(item, result, error); });
    }

private:
    SecretService* service() const { return connection_.service(); }

    ServiceConnection& connection_;
    BoundedCall call_;
};

// The entry of the login: the first one found, an unlocked one before a
// locked one, held in `found`.
outcome::Expected<SecretItem*, Error> entryOf(ServiceCall& service, const std::string& login, ItemList& found)
{
    // No entry can be stored for a login that is no text.
    if (!isText(login))
        return failed(Failure::NotFound, "the login is not UTF-8 text, so no entry can be stored for it");
    if (const Step opened = service.open(); !opened)
        return outcome::Unexpected(opened.error());
    if (const Step searched = service.search(loginAttributes(&login).get(), SECRET_SEARCH_NONE, found); !searched)
        return outcome::Unexpected(searched.error());
    if (found) {
        auto* item = static_cast<SecretItem*>(found->data);
        if (secret_item_get_locked(item))
            return failed(Failure::Locked, "the entry of the login is locked");
        return item;
    }
    // Not every Secret Service finds the entries of a locked collection.
    bool locked = false;
    if (const Step checked = service.defaultCollectionLocked(locked); !checked)
        return outcome::Unexpected(checked.error());
    if (locked)
        return failed(Failure::Locked, "the default collection is locked");
    return failed(Failure::NotFound, "the keyring holds no entry of the login");
}

// Removes the unlocked entries of other logins: the settings hold one login,
// so the program needs one entry. What cannot be removed now (in a locked
// collection) is tried again at the next save.
void removeOtherLogins(ServiceCall& service, const ItemList& entries, const std::string& login)
{
    for (GList* entry = entries.get(); entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (secret_item_get_locked(item) || loginOf(item) == login)
            continue;
        const Step removed = service.remove(item);
        if (!removed && removed.error().failure == Failure::NoAnswer)
            return;
    }
}

// Whether `entries` hold an unlocked entry of the login.
bool holdsUnlockedEntryOf(const ItemList& entries, const std::string& login)
{
    for (GList* entry = entries.get(); entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (!secret_item_get_locked(item) && loginOf(item) == login)
            return true;
    }
    return false;
}

// `known`: the keyring was given (or gave) this very password of this login,
// so it is stored again only when its entry is gone or locked.
Step storeIn(ServiceCall& service, const std::string& login, const std::string& secret, bool known)
{
    if (!isText(login))
        return failed(Failure::Failed, "the login is not UTF-8 text, which the keyring cannot hold");
    if (const Step opened = service.open(); !opened)
        return opened;
    const HashTablePtr everyEntry = loginAttributes(nullptr);
    ItemList entries;
    bool stored = known;
    if (known) {
        const Step searched = service.search(everyEntry.get(), SECRET_SEARCH_ALL, entries);
        if (!searched && searched.error().failure == Failure::NoAnswer)
            return searched;
        stored = holdsUnlockedEntryOf(entries, login);
    }
    if (!stored) {
        const Step made = service.store(loginAttributes(&login).get(), "Brovanta Site Monitor: " + login, secret);
        if (!made)
            return made;
        if (!known)
            static_cast<void>(service.search(everyEntry.get(), SECRET_SEARCH_ALL, entries));
    }
    removeOtherLogins(service, entries, login);
    return {};
}

}  // namespace

// --- The keyring ------------------------------------------------------------------

// What a HeldConnection keeps for the calls made while it lives.
class SecretServiceKeyring::Connection {
public:
    Connection(const std::string& schema, const std::string& busAddress) : service(schema, busAddress) {}
    ServiceConnection service;
};

SecretServiceKeyring::SecretServiceKeyring(std::string schema, std::string busAddress,
                                           std::chrono::milliseconds timeLimit)
    : schema_(std::move(schema)),
      busAddress_(std::move(busAddress)),
      timeLimit_(timeLimit)
{
    if (sodium_init() >= 0)
        randombytes_buf(digestKey_.data(), digestKey_.size());
}

SecretServiceKeyring::~SecretServiceKeyring() { sodium_memzero(digestKey_.data(), digestKey_.size()); }

SecretServiceKeyring::HeldConnection::HeldConnection(SecretServiceKeyring& keyring) : keyring_(keyring)
{
    if (!keyring_.held_)
        keyring_.held_ = std::make_unique<Connection>(keyring_.schema_, keyring_.busAddress_);
}

SecretServiceKeyring::HeldConnection::~HeldConnection() { keyring_.held_.reset(); }

// Runs steps(ServiceCall&) on the held connection, or on one of its own.
template <typename Steps>
outcome::Expected<void, SecretServiceKeyring::Error> SecretServiceKeyring::call(Steps steps)
{
    if (gaveNoAnswer_)
        return failed(Failure::NoAnswer, "gave no answer in time earlier in this run");
    std::optional<ServiceConnection> own;
    ServiceConnection& connection = held_ ? held_->service : own.emplace(schema_, busAddress_);
    Step done;
    {
        ServiceCall service(connection, timeLimit_);
        done = steps(service);
    }
    gaveNoAnswer_ = !done && done.error().failure == Failure::NoAnswer;
    return done;
}

std::optional<SecretServiceKeyring::Digest> SecretServiceKeyring::digestOf(const std::string& login,
                                                                           const std::string& secret) const
{
    if (sodium_init() < 0)
        return std::nullopt;
    crypto_generichash_state state;
    crypto_generichash_init(&state, digestKey_.data(), digestKey_.size(), std::tuple_size_v<Digest>);
    // The login's length first, so that no other login and password run together the same.
    const std::uint64_t loginSize = login.size();
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&loginSize), sizeof loginSize);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(login.data()), login.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
    Digest digest;
    crypto_generichash_final(&state, digest.data(), digest.size());
    sodium_memzero(&state, sizeof state);
    return digest;
}

outcome::Expected<std::string, SecretServiceKeyring::Error> SecretServiceKeyring::lookup(const std::string& login)
{
    std::string secret;
    const Step found = call([&](ServiceCall& service) -> Step {
        ItemList holder;
        const auto entry = entryOf(service, login, holder);
        if (!entry)
            return outcome::Unexpected(entry.error());
        return service.secretOf(*entry, secret);
    });
    if (!found) {
        wipe(secret);
        return outcome::Unexpected(found.error());
    }
    knownEntry_ = digestOf(login, secret);
    return secret;  // moved: the buffer goes along, no copy is made
}

outcome::Expected<void, SecretServiceKeyring::Error> SecretServiceKeyring::find(const std::string& login)
{
    return call([&](ServiceCall& service) -> Step {
        ItemList holder;
        const auto entry = entryOf(service, login, holder);
        if (!entry)
            return outcome::Unexpected(entry.error());
        return {};
    });
}

outcome::Expected<void, SecretServiceKeyring::Error> SecretServiceKeyring::store(const std::string& login,
                                                                                 const std::string& secret)
{
    const std::optional<Digest> digest = digestOf(login, secret);
    const bool known = digest && digest == knownEntry_;
    knownEntry_.reset();
    const Step stored = call([&](ServiceCall& service) { return storeIn(service, login, secret, known); });
    if (stored)
        knownEntry_ = digest;
    return stored;
}

}  // namespace settings
