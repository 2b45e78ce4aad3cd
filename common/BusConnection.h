#pragma once

#include <juce_events/juce_events.h>

#if JUCE_LINUX
    #include <dbus/dbus.h>
    #include <functional>
    #include <map>
    #include <memory>
    #include <set>
    #include <vector>

namespace KAVO_Plumeda
{
    // The functions of libdbus-1 the program calls. The library is loaded only when a desktop
    // session asks for it (see DBusLibrary::load), so a program that never needs it never maps it.
    #define PLUMEDA_DBUS_FUNCTIONS(X)               \
        X (bus_set_unique_name)                     \
        X (bus_get_unique_name)                     \
        X (bus_add_match)                           \
        X (connection_open_private)                 \
        X (connection_close)                        \
        X (connection_unref)                        \
        X (connection_set_watch_functions)          \
        X (connection_set_timeout_functions)        \
        X (connection_set_dispatch_status_function) \
        X (connection_get_dispatch_status)          \
        X (connection_dispatch)                     \
        X (connection_send)                         \
        X (connection_send_with_reply)              \
        X (connection_read_write_dispatch)          \
        X (connection_flush)                        \
        X (connection_try_register_fallback)        \
        X (connection_add_filter)                   \
        X (connection_set_exit_on_disconnect)       \
        X (watch_get_unix_fd)                       \
        X (watch_get_flags)                         \
        X (watch_get_enabled)                       \
        X (watch_handle)                            \
        X (timeout_get_interval)                    \
        X (timeout_get_enabled)                     \
        X (timeout_handle)                          \
        X (message_new_method_call)                 \
        X (message_new_method_return)               \
        X (message_new_error)                       \
        X (message_new_signal)                      \
        X (message_unref)                           \
        X (message_get_type)                        \
        X (message_get_path)                        \
        X (message_get_interface)                   \
        X (message_get_member)                      \
        X (message_get_signature)                   \
        X (message_is_signal)                       \
        X (message_iter_init)                       \
        X (message_iter_init_append)                \
        X (message_iter_get_arg_type)               \
        X (message_iter_get_basic)                  \
        X (message_iter_next)                       \
        X (message_iter_recurse)                    \
        X (message_iter_append_basic)               \
        X (message_iter_open_container)             \
        X (message_iter_close_container)            \
        X (message_set_no_reply)                    \
        X (pending_call_set_notify)                 \
        X (pending_call_get_completed)              \
        X (pending_call_steal_reply)                \
        X (pending_call_cancel)                     \
        X (pending_call_unref)                      \
        X (error_init)                              \
        X (error_free)

/** libdbus-1, opened at run time. */
struct DBusLibrary
{
    #define PLUMEDA_DBUS_MEMBER(name) decltype (&::dbus_##name) name = nullptr;
    PLUMEDA_DBUS_FUNCTIONS (PLUMEDA_DBUS_MEMBER)
    #undef PLUMEDA_DBUS_MEMBER

    /** The library with all its functions, loaded on the first call; null where it is missing. */
    static const DBusLibrary* load();
};

/** A message built or read through DBusLibrary: appends and reads arguments by their D-Bus types. */
class DBusMessageWriter
{
public:
    DBusMessageWriter (const DBusLibrary&, DBusMessage*);
    DBusMessageWriter (const DBusLibrary&, DBusMessageIter&);

    DBusMessageWriter& string (const juce::String&);
    DBusMessageWriter& objectPath (const juce::String&);
    DBusMessageWriter& int32 (int);
    DBusMessageWriter& uint32 (juce::uint32);
    DBusMessageWriter& int16 (int);
    DBusMessageWriter& boolean (bool);
    DBusMessageWriter& real (double);

    /** Opens a container (DBUS_TYPE_STRUCT, ARRAY, VARIANT, DICT_ENTRY), fills it, closes it. */
    DBusMessageWriter& container (int type, const char* signature, const std::function<void (DBusMessageWriter&)>& fill);

private:
    void basic (int type, const void* value);

    const DBusLibrary& dbus;
    DBusMessageIter iter;
};

/** Reads a message's arguments in order; any read of the wrong type fails the whole read. */
class DBusMessageReader
{
public:
    DBusMessageReader (const DBusLibrary&, DBusMessage*);
    DBusMessageReader (const DBusLibrary&, DBusMessageIter&);

    bool ok() const noexcept { return valid; }
    int type() const;
    juce::String string();
    int int32();
    juce::uint32 uint32();
    bool boolean();
    /** The reader of the container (struct, array, variant, dict entry) at this place; moves past it. */
    DBusMessageReader recurse();
    bool atEnd() const;

private:
    bool expect (int type);

    const DBusLibrary* dbus;
    DBusMessageIter iter;
    bool valid = true;
};

/** A private connection to a message bus, served on JUCE's message thread: its file descriptor
    through LinuxEventLoop::registerFdCallback, libdbus's timeouts as juce::Timers, messages
    dispatched when they are there. Nothing is polled and no thread is started.
*/
class BusConnection final : private juce::AsyncUpdater
{
public:
    using ReplyCallback = std::function<void (DBusMessage* reply)>;
    using MessageHandler = std::function<DBusHandlerResult (DBusMessage*)>;

    /** Connects to the bus at the address and says Hello, without waiting for the reply. Null when
        the address cannot be connected to. onNamed is called once the bus has named the connection
        (what others need to call it back); onDisconnected later, on the message thread, when the
        bus goes away: the connection may be deleted then. */
    static std::unique_ptr<BusConnection> open (const DBusLibrary&,
                                                const juce::String& address,
                                                std::function<void()> onNamed,
                                                std::function<void()> onDisconnected);
    ~BusConnection() override;

    const DBusLibrary& library() const noexcept { return dbus; }
    /** The name the bus gave this connection; empty until the bus answered Hello. */
    juce::String uniqueName() const;

    /** Sends the call; the callback gets the reply, an error reply, or null (never sent). The call
        ends at its timeout at the latest. Messages are taken over (unreferenced). */
    void call (DBusMessage*, int timeoutMs, ReplyCallback);
    /** Waits at most timeoutMs for the reply, or null; the message is taken over. Meanwhile the
        connection's other messages are dispatched, calls to this program among them. */
    DBusMessage* callAndWait (DBusMessage*, int timeoutMs);
    void send (DBusMessage*);
    void addMatch (const juce::String& rule);

    /** Called for signals and for method calls under the path (and the paths below it). */
    void setSignalHandler (MessageHandler);
    bool registerFallback (const char* path, MessageHandler);

    ::DBusConnection* raw() const noexcept { return connection; }

private:
    BusConnection (const DBusLibrary&, ::DBusConnection*, std::function<void()> onDisconnected);

    struct Timeout;
    void updateFd (int fd);
    void dispatchAll();
    void handleAsyncUpdate() override;

    static dbus_bool_t addWatch (DBusWatch*, void*);
    static void removeWatch (DBusWatch*, void*);
    static void toggleWatch (DBusWatch*, void*);
    static dbus_bool_t addTimeout (DBusTimeout*, void*);
    static void removeTimeout (DBusTimeout*, void*);
    static void toggleTimeout (DBusTimeout*, void*);
    static DBusHandlerResult filter (::DBusConnection*, DBusMessage*, void*);
    static DBusHandlerResult objectMessage (::DBusConnection*, DBusMessage*, void*);
    static void replyArrived (DBusPendingCall*, void*);

    const DBusLibrary& dbus;
    ::DBusConnection* connection;
    std::function<void()> disconnected;
    std::map<int, std::vector<DBusWatch*>> watches;
    std::set<int> registeredFds;
    std::map<DBusTimeout*, std::unique_ptr<Timeout>> timeouts;
    std::map<DBusPendingCall*, ReplyCallback> pending;
    MessageHandler signalHandler;
    std::vector<std::unique_ptr<MessageHandler>> objectHandlers;
    bool closing = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BusConnection)
    JUCE_DECLARE_NON_COPYABLE (BusConnection)
};
} // namespace KAVO_Plumeda
#endif
