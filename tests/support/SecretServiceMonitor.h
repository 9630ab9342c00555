// What is said to the Secret Service on a bus, seen as a D-Bus monitor sees
// it (org.freedesktop.DBus.Monitoring.BecomeMonitor), so that a test can
// count what a load or a save costs the keyring: the connections made, the
// encrypted sessions opened (a key exchange each) and the secrets stored.
#pragma once

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

class SecretServiceMonitor {
public:
    struct Calls {
        int connections = 0;  // of the client's, each a connection of its own to the bus
        int sessions = 0;     // OpenSession: a key exchange each
        int stored = 0;       // CreateItem: a secret sent to be kept
        bool operator==(const Calls& other) const
        {
            return connections == other.connections && sessions == other.sessions && stored == other.stored;
        }
    };

    explicit SecretServiceMonitor(const std::string& bus)
        : monitor_(connect(bus)),
          marker_(connect(bus)),
          unique_(g_dbus_connection_get_unique_name(monitor_))
    {
        filter_ = g_dbus_connection_add_filter(monitor_, &SecretServiceMonitor::see, this, nullptr);
        GVariantBuilder rules;
        g_variant_builder_init(&rules, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&rules, "s", "type='method_call',destination='org.freedesktop.secrets'");
        g_variant_builder_add(&rules, "s", ("type='signal',interface='" + std::string(kMarkInterface) + "'").c_str());
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(monitor_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                                      g_variant_new("(asu)", &rules, 0u), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (!reply) {
            const std::string why = error ? error->message : "no reply";
            g_clear_error(&error);
            close();
            throw std::runtime_error("cannot monitor the bus: " + why);
        }
        g_variant_unref(reply);
    }

    ~SecretServiceMonitor() { close(); }

    SecretServiceMonitor(const SecretServiceMonitor&) = delete;
    SecretServiceMonitor& operator=(const SecretServiceMonitor&) = delete;

    // What the client's connections asked since the last time: those that
    // named `schema` in a call (each load and save searches its entries).
    // Waits until the bus has shown the monitor everything said before.
    Calls takeCalls(const std::string& schema)
    {
        const unsigned mark = ++marks_;
        g_dbus_connection_emit_signal(marker_, nullptr, "/", kMarkInterface, "Mark", g_variant_new("(u)", mark),
                                      nullptr);
        g_dbus_connection_flush_sync(marker_, nullptr, nullptr);
        std::unique_lock<std::mutex> lock(mutex_);
        if (!seen_.wait_for(lock, std::chrono::seconds(10), [&] { return markSeen_ >= mark; }))
            throw std::runtime_error("the monitor did not see its own mark");

        std::set<std::string> client;
        for (const Message& m : messages_)
            if (m.body.find("'" + schema + "'") != std::string::npos)
                client.insert(m.sender);
        Calls calls;
        calls.connections = int(client.size());
        for (const Message& m : messages_) {
            if (!client.count(m.sender))
                continue;
            calls.sessions += m.member == "OpenSession";
            calls.stored += m.member == "CreateItem";
        }
        messages_.clear();
        return calls;
    }

private:
    static constexpr const char* kMarkInterface = "com.brovanta.Test.SecretServiceMonitor";

    struct Message {
        std::string sender;
        std::string member;
        std::string body;
    };

    static GDBusConnection* connect(const std::string& bus)
    {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            bus.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection) {
            const std::string why = error ? error->message : "no connection";
            g_clear_error(&error);
            throw std::runtime_error("cannot connect to " + bus + ": " + why);
        }
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        return connection;
    }

    // On GDBus's own thread, for every message the monitor gets. What is
    // meant for the monitor itself (the reply to BecomeMonitor) goes on; the
    // copies of other clients' messages stop here, since a monitor never
    // answers.
    static GDBusMessage* see(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
    {
        auto* self = static_cast<SecretServiceMonitor*>(data);
        const char* destination = g_dbus_message_get_destination(message);
        if (!incoming || (destination && self->unique_ == destination))
            return message;
        const char* interface = g_dbus_message_get_interface(message);
        const char* member = g_dbus_message_get_member(message);
        GVariant* body = g_dbus_message_get_body(message);
        {
            const std::lock_guard<std::mutex> lock(self->mutex_);
            if (interface && self->kMarkInterface == std::string(interface)) {
                guint32 mark = 0;
                if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")))
                    g_variant_get(body, "(u)", &mark);
                self->markSeen_ = std::max(self->markSeen_, unsigned(mark));
            } else {
                gchar* text = body ? g_variant_print(body, TRUE) : nullptr;
                const char* sender = g_dbus_message_get_sender(message);
                self->messages_.push_back({sender ? sender : "", member ? member : "", text ? text : ""});
                g_free(text);
            }
        }
        self->seen_.notify_all();
        g_object_unref(message);
        return nullptr;
    }

    void close()
    {
        for (GDBusConnection* connection : {monitor_, marker_}) {
            if (!connection)
                continue;
            // Closed first: the filter runs on GDBus's thread until then.
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            if (connection == monitor_ && filter_)
                g_dbus_connection_remove_filter(connection, filter_);
            g_object_unref(connection);
        }
        monitor_ = nullptr;
        marker_ = nullptr;
    }

    GDBusConnection* monitor_;
    GDBusConnection* marker_;
    const std::string unique_;
    guint filter_ = 0;
    unsigned marks_ = 0;
    std::mutex mutex_;
    std::condition_variable seen_;
    unsigned markSeen_ = 0;
    std::vector<Message> messages_;
};

inline void PrintTo(const SecretServiceMonitor::Calls& calls, std::ostream* os)
{
    *os << "{" << calls.connections << " connections, " << calls.sessions << " encrypted sessions, " << calls.stored
        << " secrets stored}";
}

}  // namespace testing_support
