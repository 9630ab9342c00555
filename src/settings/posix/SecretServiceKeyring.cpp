#include "settings/posix/SecretServiceKeyring.h"

#include "settings/Secret.h"

#include <libsecret/secret.h>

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

struct BrovantaQuietService {
    SecretService parent;
};
struct BrovantaQuietServiceClass {
    SecretServiceClass parent_class;
};

G_DEFINE_TYPE(BrovantaQuietService, brovanta_quiet_service, SECRET_TYPE_SERVICE)

GVariant* refusePromptSync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*, GError** error)
{
    g_set_error_literal(error, wouldPromptQuark(), 0, "The keyring would prompt");
    return nullptr;
}

void refusePromptAsync(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable* cancellable,
                       GAsyncReadyCallback callback, gpointer data)
{
    GTask* task = g_task_new(self, cancellable, callback, data);
    g_task_return_new_error(task, wouldPromptQuark(), 0, "%s", "The keyring would prompt");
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

using Outcome = SecretServiceKeyring::Outcome;

Outcome outcomeOf(const GError* error, bool ranOutOfTime)
{
    if (ranOutOfTime)
        return Outcome::NoAnswer;
    if (!error)
        return Outcome::Failed;
    if (error->domain == wouldPromptQuark() || g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return Outcome::Locked;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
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
            return Outcome::NoService;
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_NO_REPLY:
            return Outcome::NoAnswer;
        default:
            break;
        }
    }
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CLOSED)
        return Outcome::NoService;
    return Outcome::Failed;
}

// --- One keyring call under one time limit ------------------------------------

// Runs the asynchronous steps of one call on a main context of its own, so
// that no event of the program (Qt's included) is handled while it waits.
// When the time limit passes, the steps under way are cancelled; a step that
// does not even report that within the grace period is left behind.
class BoundedCall {
public:
    explicit BoundedCall(std::chrono::milliseconds limit)
        : context_(g_main_context_new()),
          cancellable_(g_cancellable_new())
    {
        g_main_context_push_thread_default(context_);
        const auto limitMilliseconds = guint(limit.count() > 0 ? limit.count() : 0);
        limit_ = addTimeout(limitMilliseconds, [](gpointer call) {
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
        g_source_destroy(limit_);
        g_source_unref(limit_);
        g_source_destroy(grace_);
        g_source_unref(grace_);
        // What the finished steps left queued (signals, closing the connection).
        for (int i = 0; i < 100 && g_main_context_iteration(context_, FALSE); ++i) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
        g_object_unref(cancellable_);
    }

    bool ranOutOfTime() const { return g_cancellable_is_cancelled(cancellable_); }

    // Starts a step with start(cancellable, callback, data), waits for it and
    // ends it with finish(result, &error), which says whether it succeeded.
    template <typename Start, typename Finish>
    Outcome run(Start start, Finish finish)
    {
        const ObjectPtr<GAsyncResult> result = wait(start);
        if (!result)
            return Outcome::NoAnswer;
        GError* error = nullptr;
        const bool done = finish(result.get(), &error);
        const ErrorPtr failure(error);
        return done ? Outcome::Done : outcomeOf(failure.get(), ranOutOfTime());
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
    GSource* limit_ = nullptr;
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

// One call: a connection of its own to the bus, the Secret Service on it,
// and the steps of the call. The encrypted session that carries secrets is
// opened by the first step that sends or fetches one.
class ServiceCall {
public:
    ServiceCall(const std::string& schema, const std::string& busAddress, std::chrono::milliseconds limit)
        : call_(limit),
          busAddress_(busAddress),
          schema_(
              secret_schema_new(schema.c_str(), SECRET_SCHEMA_NONE, "login", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr))
    {}

    ServiceCall(const ServiceCall&) = delete;
    ServiceCall& operator=(const ServiceCall&) = delete;

    ~ServiceCall()
    {
        service_.reset();
        if (connection_)
            g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
        connection_.reset();
    }

    Outcome open()
    {
        const std::string address = busAddress_.empty() ? sessionBusAddress() : busAddress_;
        if (address.empty())
            return Outcome::NoService;
        const Outcome connected = call_.run(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                g_dbus_connection_new_for_address(
                    address.c_str(),
                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                         | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, cancellable, ready, data);
            },
            [&](GAsyncResult* result, GError** error) {
                connection_.reset(g_dbus_connection_new_for_address_finish(result, error));
                return connection_ != nullptr;
            });
        if (connected != Outcome::Done)
            return connected == Outcome::NoAnswer ? connected : Outcome::NoService;
        // A bus that goes away must not end the program.
        g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
        return call_.run(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                g_async_initable_new_async(brovanta_quiet_service_get_type(), G_PRIORITY_DEFAULT, cancellable, ready,
                                           data, "g-connection", connection_.get(), "flags", SECRET_SERVICE_NONE,
                                           nullptr);
            },
            [&](GAsyncResult* result, GError** error) {
                const ObjectPtr<GObject> source(g_async_result_get_source_object(result));
                service_.reset(
                    SECRET_SERVICE(g_async_initable_new_finish(G_ASYNC_INITABLE(source.get()), result, error)));
                return service_ != nullptr;
            });
    }

    // The entries of the schema matching `attributes`: with SECRET_SEARCH_ALL
    // every one, else the first, an unlocked one before a locked one. Never
    // unlocks, and carries no secret.
    Outcome search(GHashTable* attributes, SecretSearchFlags flags, ItemList& items)
    {
        return call_.run(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                secret_service_search(service_.get(), schema_.get(), attributes, flags, cancellable, ready, data);
            },
            [&](GAsyncResult* result, GError** error) {
                items.reset(secret_service_search_finish(service_.get(), result, error));
                return *error == nullptr;
            });
    }

    Outcome secretOf(SecretItem* item, std::string& secret)
    {
        const Outcome loaded = call_.run(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                secret_item_load_secret(item, cancellable, ready, data);
            },
            [&](GAsyncResult* result, GError** error) { return secret_item_load_secret_finish(item, result, error); });
        const SecretValuePtr value(loaded == Outcome::Done ? secret_item_get_secret(item) : nullptr);
        if (!value)
            return loaded == Outcome::Done ? Outcome::Failed : loaded;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        wipe(secret);
        secret.assign(bytes, length);
        return Outcome::Done;
    }

    // Whether the collection new entries go to is locked; false when there
    // is none.
    Outcome defaultCollectionLocked(bool& locked)
    {
        ObjectPtr<SecretCollection> collection;
        const Outcome found = call_.run(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                secret_collection_for_alias(service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                            cancellable, ready, data);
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
    Outcome store(GHashTable* attributes, const std::string& label, const std::string& secret)
    {
        // Copied into libsecret's locked memory.
        const SecretValuePtr value(secret_value_new(secret.data(), gssize(secret.size()), "text/plain"));
        return call_.run(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                secret_service_store(service_.get(), schema_.get(), attributes, SECRET_COLLECTION_DEFAULT,
                                     label.c_str(), value.get(), cancellable, ready, data);
            },
            [&](GAsyncResult* result, GError** error) {
                return secret_service_store_finish(service_.get(), result, error);
            });
    }

    Outcome remove(SecretItem* item)
    {
        return call_.run(
            [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                secret_item_delete(item, cancellable, ready, data);
            },
            [&](GAsyncResult* result, GError** error) { return secret_item_delete_finish(item, result, error); });
    }

private:
    BoundedCall call_;
    const std::string& busAddress_;
    const SchemaPtr schema_;
    ObjectPtr<GDBusConnection> connection_;
    ObjectPtr<SecretService> service_;
};

Outcome lookupIn(ServiceCall& service, const std::string& login, std::string& secret)
{
    // No entry can be stored for a login that is no text.
    if (!isText(login))
        return Outcome::NotFound;
    Outcome step = service.open();
    if (step != Outcome::Done)
        return step;
    ItemList found;
    step = service.search(loginAttributes(&login).get(), SECRET_SEARCH_NONE, found);
    if (step != Outcome::Done)
        return step;
    if (found) {
        auto* item = static_cast<SecretItem*>(found->data);
        return secret_item_get_locked(item) ? Outcome::Locked : service.secretOf(item, secret);
    }
    // Not every Secret Service finds the entries of a locked collection.
    bool locked = false;
    step = service.defaultCollectionLocked(locked);
    if (step != Outcome::Done)
        return step;
    return locked ? Outcome::Locked : Outcome::NotFound;
}

Outcome storeIn(ServiceCall& service, const std::string& login, const std::string& secret)
{
    if (!isText(login))
        return Outcome::Failed;
    Outcome step = service.open();
    if (step != Outcome::Done)
        return step;
    step = service.store(loginAttributes(&login).get(), "Brovanta Site Monitor: " + login, secret);
    if (step != Outcome::Done)
        return step;

    // The entries of other logins: the settings hold one login, so the
    // program needs one entry. What cannot be removed now (in a locked
    // collection) is tried again at the next save.
    ItemList entries;
    if (service.search(loginAttributes(nullptr).get(), SECRET_SEARCH_ALL, entries) == Outcome::Done)
        for (GList* entry = entries.get(); entry; entry = entry->next) {
            auto* item = static_cast<SecretItem*>(entry->data);
            if (!secret_item_get_locked(item) && loginOf(item) != login && service.remove(item) == Outcome::NoAnswer)
                break;
        }
    return Outcome::Done;
}

}  // namespace

SecretServiceKeyring::SecretServiceKeyring(std::string schema, std::string busAddress,
                                           std::chrono::milliseconds timeLimit)
    : schema_(std::move(schema)),
      busAddress_(std::move(busAddress)),
      timeLimit_(timeLimit)
{}

SecretServiceKeyring::Outcome SecretServiceKeyring::lookup(const std::string& login, std::string& secret)
{
    wipe(secret);
    if (gaveNoAnswer_)
        return Outcome::NoAnswer;
    ServiceCall service(schema_, busAddress_, timeLimit_);
    const Outcome outcome = lookupIn(service, login, secret);
    gaveNoAnswer_ = outcome == Outcome::NoAnswer;
    return outcome;
}

SecretServiceKeyring::Outcome SecretServiceKeyring::store(const std::string& login, const std::string& secret)
{
    if (gaveNoAnswer_)
        return Outcome::NoAnswer;
    ServiceCall service(schema_, busAddress_, timeLimit_);
    const Outcome outcome = storeIn(service, login, secret);
    gaveNoAnswer_ = outcome == Outcome::NoAnswer;
    return outcome;
}

}  // namespace settings
