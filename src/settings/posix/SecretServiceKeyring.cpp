#include "settings/posix/SecretServiceKeyring.h"

#include "settings/Secret.h"

// The calls on D-Bus object paths let each step be bounded and checked for a
// locked keyring before anything could prompt.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace settings {

namespace {

// --- Owning pointers for what GLib hands out -----------------------------------

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct TextFree {
    void operator()(gchar* text) const { g_free(text); }
};
using TextPtr = std::unique_ptr<gchar, TextFree>;

struct TextListFree {
    void operator()(gchar** list) const { g_strfreev(list); }
};
using TextListPtr = std::unique_ptr<gchar*, TextListFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// libsecret keeps the secret in its own locked memory and wipes it on release.
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemLabel = "org.freedesktop.Secret.Item.Label";
constexpr const char* kItemAttributes = "org.freedesktop.Secret.Item.Attributes";
// After the time limit, how long a step may still take to report that it was
// cancelled before it is left to finish on its own.
constexpr guint kGraceMilliseconds = 500;

// --- A Secret Service proxy that never prompts ---------------------------------

// A prompt would show a dialog (unlock the keyring, create one) and wait for
// the user: the keyring is treated as locked instead.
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

    GCancellable* cancellable() const { return cancellable_; }
    bool ranOutOfTime() const { return g_cancellable_is_cancelled(cancellable_); }

    // Starts a step with start(callback, data) and waits for its result; null
    // when it was left behind.
    template <typename Start>
    ObjectPtr<GAsyncResult> wait(Start start)
    {
        if (gaveUp_)
            return nullptr;
        auto* pending = new Pending;
        start(&Pending::ready, pending);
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

private:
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

using Outcome = SecretServiceKeyring::Outcome;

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

Outcome outcomeOf(const GError* error, const BoundedCall& call)
{
    if (call.ranOutOfTime())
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

// The attributes of the program's entries: the schema, and the login when given.
HashTablePtr entryAttributes(const std::string& schema, const std::string* login)
{
    HashTablePtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("xdg:schema"), g_strdup(schema.c_str()));
    if (login)
        g_hash_table_insert(attributes.get(), g_strdup("login"), g_strdup(login->c_str()));
    return attributes;
}

// One call: a connection of its own to the bus, the Secret Service with an
// encrypted session for the secrets, and the steps of the call.
class ServiceCall {
public:
    ServiceCall(const std::string& busAddress, std::chrono::milliseconds limit) : call_(limit), busAddress_(busAddress)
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
        const auto connected = call_.wait([&](GAsyncReadyCallback ready, gpointer data) {
            g_dbus_connection_new_for_address(address.c_str(),
                                              GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                                   | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                              nullptr, call_.cancellable(), ready, data);
        });
        if (!connected)
            return Outcome::NoAnswer;
        GError* error = nullptr;
        connection_.reset(g_dbus_connection_new_for_address_finish(connected.get(), &error));
        const ErrorPtr connectionError(error);
        if (!connection_)
            return call_.ranOutOfTime() ? Outcome::NoAnswer : Outcome::NoService;
        // A bus that goes away must not end the program.
        g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);

        const auto opened = call_.wait([&](GAsyncReadyCallback ready, gpointer data) {
            g_async_initable_new_async(
                brovanta_quiet_service_get_type(), G_PRIORITY_DEFAULT, call_.cancellable(), ready, data, "g-flags",
                G_DBUS_PROXY_FLAGS_NONE, "g-name", kServiceName, "g-connection", connection_.get(), "g-object-path",
                kServicePath, "g-interface-name", kServiceInterface, "flags", SECRET_SERVICE_OPEN_SESSION, nullptr);
        });
        if (!opened)
            return Outcome::NoAnswer;
        const ObjectPtr<GObject> source(g_async_result_get_source_object(opened.get()));
        GObject* service = g_async_initable_new_finish(G_ASYNC_INITABLE(source.get()), opened.get(), &error);
        const ErrorPtr serviceError(error);
        if (!service)
            return outcomeOf(serviceError.get(), call_);
        service_.reset(SECRET_SERVICE(service));
        return Outcome::Done;
    }

    // The entries matching `attributes`, unlocked and locked.
    Outcome search(GHashTable* attributes, TextListPtr& unlocked, TextListPtr& locked)
    {
        const auto searched = call_.wait([&](GAsyncReadyCallback ready, gpointer data) {
            secret_service_search_for_dbus_paths(service_.get(), nullptr, attributes, call_.cancellable(), ready, data);
        });
        if (!searched)
            return Outcome::NoAnswer;
        gchar** unlockedPaths = nullptr;
        gchar** lockedPaths = nullptr;
        GError* error = nullptr;
        const bool found = secret_service_search_for_dbus_paths_finish(service_.get(), searched.get(), &unlockedPaths,
                                                                       &lockedPaths, &error);
        const ErrorPtr searchError(error);
        unlocked.reset(unlockedPaths);
        locked.reset(lockedPaths);
        return found ? Outcome::Done : outcomeOf(searchError.get(), call_);
    }

    Outcome secretOf(const gchar* itemPath, std::string& secret)
    {
        const auto got = call_.wait([&](GAsyncReadyCallback ready, gpointer data) {
            secret_service_get_secret_for_dbus_path(service_.get(), itemPath, call_.cancellable(), ready, data);
        });
        if (!got)
            return Outcome::NoAnswer;
        GError* error = nullptr;
        const SecretValuePtr value(secret_service_get_secret_for_dbus_path_finish(service_.get(), got.get(), &error));
        const ErrorPtr valueError(error);
        if (!value)
            return valueError ? outcomeOf(valueError.get(), call_) : Outcome::NotFound;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        wipe(secret);
        secret.assign(bytes, length);
        return Outcome::Done;
    }

    // The collection new entries go to; empty when there is none, since
    // making one would prompt for its password.
    Outcome defaultCollection(std::string& path)
    {
        const auto read = call_.wait([&](GAsyncReadyCallback ready, gpointer data) {
            secret_service_read_alias_dbus_path(service_.get(), "default", call_.cancellable(), ready, data);
        });
        if (!read)
            return Outcome::NoAnswer;
        GError* error = nullptr;
        const TextPtr found(secret_service_read_alias_dbus_path_finish(service_.get(), read.get(), &error));
        const ErrorPtr aliasError(error);
        if (aliasError)
            return outcomeOf(aliasError.get(), call_);
        path = found ? found.get() : "";
        return Outcome::Done;
    }

    Outcome isLocked(const std::string& collectionPath, bool& locked)
    {
        const auto got = call_.wait([&](GAsyncReadyCallback ready, gpointer data) {
            g_dbus_connection_call(connection_.get(), g_dbus_proxy_get_name(G_DBUS_PROXY(service_.get())),
                                   collectionPath.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", kCollectionInterface, "Locked"), G_VARIANT_TYPE("(v)"),
                                   G_DBUS_CALL_FLAGS_NONE, -1, call_.cancellable(), ready, data);
        });
        if (!got)
            return Outcome::NoAnswer;
        GError* error = nullptr;
        const VariantPtr reply(g_dbus_connection_call_finish(connection_.get(), got.get(), &error));
        const ErrorPtr replyError(error);
        if (!reply)
            return outcomeOf(replyError.get(), call_);
        GVariant* boxed = nullptr;
        g_variant_get(reply.get(), "(v)", &boxed);
        const VariantPtr value(boxed);
        if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN))
            return Outcome::Failed;
        locked = g_variant_get_boolean(value.get());
        return Outcome::Done;
    }

    // Creates the entry, or replaces the one with the same attributes.
    Outcome createEntry(const std::string& collectionPath, const std::string& schema, const std::string& login,
                        const std::string& secret, std::string& itemPath)
    {
        HashTablePtr properties(
            g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref)));
        const std::string label = "Brovanta Site Monitor: " + login;
        g_hash_table_insert(properties.get(), const_cast<char*>(kItemLabel),
                            g_variant_ref_sink(g_variant_new_string(label.c_str())));
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&attributes, "{ss}", "xdg:schema", schema.c_str());
        g_variant_builder_add(&attributes, "{ss}", "login", login.c_str());
        g_hash_table_insert(properties.get(), const_cast<char*>(kItemAttributes),
                            g_variant_ref_sink(g_variant_builder_end(&attributes)));
        // Copied into libsecret's locked memory.
        const SecretValuePtr value(secret_value_new(secret.data(), gssize(secret.size()), "text/plain"));

        const auto created = call_.wait([&](GAsyncReadyCallback ready, gpointer data) {
            secret_service_create_item_dbus_path(service_.get(), collectionPath.c_str(), properties.get(), value.get(),
                                                 SECRET_ITEM_CREATE_REPLACE, call_.cancellable(), ready, data);
        });
        if (!created)
            return Outcome::NoAnswer;
        GError* error = nullptr;
        const TextPtr path(secret_service_create_item_dbus_path_finish(service_.get(), created.get(), &error));
        const ErrorPtr createError(error);
        if (!path)
            return outcomeOf(createError.get(), call_);
        itemPath = path.get();
        return Outcome::Done;
    }

    Outcome remove(const gchar* itemPath)
    {
        const auto removed = call_.wait([&](GAsyncReadyCallback ready, gpointer data) {
            secret_service_delete_item_dbus_path(service_.get(), itemPath, call_.cancellable(), ready, data);
        });
        if (!removed)
            return Outcome::NoAnswer;
        GError* error = nullptr;
        const bool done = secret_service_delete_item_dbus_path_finish(service_.get(), removed.get(), &error);
        const ErrorPtr removeError(error);
        return done ? Outcome::Done : outcomeOf(removeError.get(), call_);
    }

private:
    BoundedCall call_;
    const std::string& busAddress_;
    ObjectPtr<GDBusConnection> connection_;
    ObjectPtr<SecretService> service_;
};

Outcome lookupIn(ServiceCall& service, const std::string& schema, const std::string& login, std::string& secret)
{
    Outcome step = service.open();
    if (step != Outcome::Done)
        return step;
    TextListPtr unlocked;
    TextListPtr locked;
    step = service.search(entryAttributes(schema, &login).get(), unlocked, locked);
    if (step != Outcome::Done)
        return step;
    if (unlocked && unlocked.get()[0])
        return service.secretOf(unlocked.get()[0], secret);
    if (locked && locked.get()[0])
        return Outcome::Locked;
    // Not every Secret Service finds the entries of a locked collection.
    std::string collection;
    step = service.defaultCollection(collection);
    if (step != Outcome::Done || collection.empty())
        return step == Outcome::Done ? Outcome::NotFound : step;
    bool collectionLocked = false;
    step = service.isLocked(collection, collectionLocked);
    if (step != Outcome::Done)
        return step;
    return collectionLocked ? Outcome::Locked : Outcome::NotFound;
}

Outcome storeIn(ServiceCall& service, const std::string& schema, const std::string& login, const std::string& secret)
{
    Outcome step = service.open();
    if (step != Outcome::Done)
        return step;
    // Unlocking the collection, or making one where there is none, would prompt.
    std::string collection;
    step = service.defaultCollection(collection);
    if (step != Outcome::Done)
        return step;
    if (collection.empty())
        return Outcome::Locked;
    bool collectionLocked = false;
    step = service.isLocked(collection, collectionLocked);
    if (step != Outcome::Done)
        return step;
    if (collectionLocked)
        return Outcome::Locked;
    std::string created;
    step = service.createEntry(collection, schema, login, secret, created);
    if (step != Outcome::Done)
        return step;

    // The entries of other logins (and copies elsewhere): the settings hold
    // one login, so the program needs one entry. What cannot be removed now
    // (in a locked collection) is tried again at the next save.
    TextListPtr unlocked;
    TextListPtr locked;
    if (service.search(entryAttributes(schema, nullptr).get(), unlocked, locked) == Outcome::Done && unlocked)
        for (gchar** path = unlocked.get(); *path; ++path)
            if (created != *path && service.remove(*path) == Outcome::NoAnswer)
                break;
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
    ServiceCall service(busAddress_, timeLimit_);
    const Outcome outcome = lookupIn(service, schema_, login, secret);
    gaveNoAnswer_ = outcome == Outcome::NoAnswer;
    return outcome;
}

SecretServiceKeyring::Outcome SecretServiceKeyring::store(const std::string& login, const std::string& secret)
{
    if (gaveNoAnswer_)
        return Outcome::NoAnswer;
    ServiceCall service(busAddress_, timeLimit_);
    const Outcome outcome = storeIn(service, schema_, login, secret);
    gaveNoAnswer_ = outcome == Outcome::NoAnswer;
    return outcome;
}

}  // namespace settings
