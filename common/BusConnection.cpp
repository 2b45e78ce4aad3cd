/*
 * Loads libdbus-1 at run time, builds and reads D-Bus messages through it, and runs a private bus
 * connection on JUCE's event loop. libdbus passes its watches and timeouts to static callbacks,
 * which turn them into file descriptor callbacks and timers; when a descriptor is ready, libdbus
 * reads or writes, and the queued messages are then dispatched. Dispatching leads to the filter
 * for signals and a lost bus, to an object handler for method calls, or to a stored reply
 * callback. The closing flag ends dispatching once the bus is gone or the connection is being
 * destroyed.
 */
#include "BusConnection.h"

#if JUCE_LINUX
    #include <dlfcn.h>
    #include <poll.h>

namespace KAVO_Plumeda
{
const DBusLibrary* DBusLibrary::load()
{
    // The static is initialised once, so a failed load is remembered too: later calls return null
    // without trying again.
    static const auto library = []() -> std::unique_ptr<DBusLibrary>
    {
        // Kept loaded for the rest of the run: libdbus keeps global state of its own.
        auto* handle = ::dlopen ("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return nullptr;

        auto loaded = std::make_unique<DBusLibrary>();
        // One missing function makes the whole load fail, so code that holds a DBusLibrary can
        // call its pointers without checking them.
        bool complete = true;

    // The member name is the libdbus name without its first prefix: connection_close is looked up
    // as dbus_connection_close, and bus_add_match as dbus_bus_add_match.
    #define PLUMEDA_DBUS_LOAD(name)                                                                 \
        loaded->name = reinterpret_cast<decltype (loaded->name)> (::dlsym (handle, "dbus_" #name)); \
        complete = complete && loaded->name != nullptr;
        PLUMEDA_DBUS_FUNCTIONS (PLUMEDA_DBUS_LOAD)
    #undef PLUMEDA_DBUS_LOAD

        return complete ? std::move (loaded) : nullptr;
    }();

    return library.get();
}

//==============================================================================
DBusMessageWriter::DBusMessageWriter (const DBusLibrary& library, DBusMessage* message)
    : dbus (library)
{
    dbus.message_iter_init_append (message, &iter);
}

// Copies the iterator, so appending through this writer does not move the caller's own one;
// container() depends on that when it closes.
DBusMessageWriter::DBusMessageWriter (const DBusLibrary& library, DBusMessageIter& parent)
    : dbus (library)
    , iter (parent)
{
}

void DBusMessageWriter::basic (int type, const void* value)
{
    dbus.message_iter_append_basic (&iter, type, value);
}

DBusMessageWriter& DBusMessageWriter::string (const juce::String& text)
{
    // libdbus wants the address of the char pointer, not the pointer itself. The text is copied
    // into the message, so it only has to live through this call.
    const char* utf8 = text.toRawUTF8();
    basic (DBUS_TYPE_STRING, &utf8);
    return *this;
}

DBusMessageWriter& DBusMessageWriter::objectPath (const juce::String& path)
{
    const char* utf8 = path.toRawUTF8();
    basic (DBUS_TYPE_OBJECT_PATH, &utf8);
    return *this;
}

DBusMessageWriter& DBusMessageWriter::int32 (int value)
{
    const dbus_int32_t v = value;
    basic (DBUS_TYPE_INT32, &v);
    return *this;
}

DBusMessageWriter& DBusMessageWriter::uint32 (juce::uint32 value)
{
    const dbus_uint32_t v = value;
    basic (DBUS_TYPE_UINT32, &v);
    return *this;
}

DBusMessageWriter& DBusMessageWriter::int16 (int value)
{
    // The cast keeps 16 bits, so callers must stay within -32768 to 32767; 40000 would be sent as
    // -25536.
    const dbus_int16_t v = (dbus_int16_t) value;
    basic (DBUS_TYPE_INT16, &v);
    return *this;
}

DBusMessageWriter& DBusMessageWriter::boolean (bool value)
{
    // A D-Bus boolean is passed as a 32-bit dbus_bool_t. The address of a one-byte C++ bool would
    // make libdbus read past it.
    const dbus_bool_t v = value ? TRUE : FALSE;
    basic (DBUS_TYPE_BOOLEAN, &v);
    return *this;
}

DBusMessageWriter& DBusMessageWriter::real (double value)
{
    basic (DBUS_TYPE_DOUBLE, &value);
    return *this;
}

// The signature describes the contents of an array or variant, such as "s" for strings, and is
// null for a struct or dict entry. Until fill returns, append only through the writer it is given,
// not through this one.
DBusMessageWriter& DBusMessageWriter::container (int type, const char* signature, const std::function<void (DBusMessageWriter&)>& fill)
{
    DBusMessageIter inner;
    dbus.message_iter_open_container (&iter, type, signature, &inner);
    DBusMessageWriter writer (dbus, inner);
    fill (writer);
    // Closes with the writer's iterator, not with inner: the writer works on a copy, and only that
    // copy knows what fill appended.
    dbus.message_iter_close_container (&iter, &writer.iter);
    return *this;
}

//==============================================================================
DBusMessageReader::DBusMessageReader (const DBusLibrary& library, DBusMessage* message)
    : dbus (&library)
{
    // message_iter_init also returns false for a message without arguments, so ok() is false for
    // an empty reply just as for a null one.
    valid = message != nullptr && dbus->message_iter_init (message, &iter);
}

DBusMessageReader::DBusMessageReader (const DBusLibrary& library, DBusMessageIter& inner)
    : dbus (&library)
    , iter (inner)
{
}

int DBusMessageReader::type() const
{
    return valid ? dbus->message_iter_get_arg_type (const_cast<DBusMessageIter*> (&iter)) : DBUS_TYPE_INVALID;
}

// Also true once a read has failed, because type() then reports DBUS_TYPE_INVALID; a loop that
// runs until atEnd() therefore stops on malformed input.
bool DBusMessageReader::atEnd() const
{
    return type() == DBUS_TYPE_INVALID;
}

// A mismatch clears valid for good. Later reads then return 0, false or an empty string without
// moving, so callers can read several arguments and check ok() once at the end.
bool DBusMessageReader::expect (int wanted)
{
    valid = valid && type() == wanted;
    return valid;
}

juce::String DBusMessageReader::string()
{
    if (! valid || (type() != DBUS_TYPE_STRING && type() != DBUS_TYPE_OBJECT_PATH))
    {
        valid = false;
        return {};
    }

    const char* value = nullptr;
    // The pointer refers to memory inside the message, so the text is copied into a juce::String
    // before returning.
    dbus->message_iter_get_basic (&iter, &value);
    dbus->message_iter_next (&iter);
    return juce::String::fromUTF8 (value);
}

int DBusMessageReader::int32()
{
    dbus_int32_t value = 0;

    if (expect (DBUS_TYPE_INT32))
    {
        dbus->message_iter_get_basic (&iter, &value);
        dbus->message_iter_next (&iter);
    }

    return value;
}

juce::uint32 DBusMessageReader::uint32()
{
    dbus_uint32_t value = 0;

    if (expect (DBUS_TYPE_UINT32))
    {
        dbus->message_iter_get_basic (&iter, &value);
        dbus->message_iter_next (&iter);
    }

    return value;
}

bool DBusMessageReader::boolean()
{
    dbus_bool_t value = FALSE;

    if (expect (DBUS_TYPE_BOOLEAN))
    {
        dbus->message_iter_get_basic (&iter, &value);
        dbus->message_iter_next (&iter);
    }

    return value != FALSE;
}

DBusMessageReader DBusMessageReader::recurse()
{
    const auto kind = type();

    if (kind != DBUS_TYPE_STRUCT && kind != DBUS_TYPE_ARRAY && kind != DBUS_TYPE_VARIANT && kind != DBUS_TYPE_DICT_ENTRY)
    {
        // Both readers fail: this one, so that the caller's final ok() shows the error, and the
        // returned one, so that reads through it give default values.
        valid = false;
        DBusMessageReader failed (*dbus, iter);
        failed.valid = false;
        return failed;
    }

    DBusMessageIter inner;
    // The inner iterator is taken before this one steps over the container; the two then advance
    // independently.
    dbus->message_iter_recurse (&iter, &inner);
    dbus->message_iter_next (&iter);
    return { *dbus, inner };
}

//==============================================================================
struct BusConnection::Timeout final : private juce::Timer
{
    Timeout (const DBusLibrary& library, DBusTimeout* t)
        : dbus (library)
        , timeout (t)
    {
        update();
    }

    ~Timeout() override { stopTimer(); }

    void update()
    {
        // An interval of 0 becomes 1 ms, while 25000 stays as it is. Calling this on a running
        // timer restarts its countdown.
        if (dbus.timeout_get_enabled (timeout))
            startTimer (juce::jmax (1, dbus.timeout_get_interval (timeout)));
        else
            stopTimer();
    }

    void timerCallback() override
    {
        // libdbus may remove (and so delete) this timeout while handling it.
        stopTimer();
        auto* t = timeout;
        // Nothing of this object may be used after this call. The timer stays stopped unless
        // update() starts it again.
        dbus.timeout_handle (t);
    }

    const DBusLibrary& dbus;
    DBusTimeout* timeout;
};

std::unique_ptr<BusConnection> BusConnection::open (const DBusLibrary& dbus, const juce::String& address, std::function<void()> onNamed, std::function<void()> onDisconnected)
{
    DBusError error;
    dbus.error_init (&error);
    // A private connection is shared with no other libdbus user in the process, so it can have its
    // own watch functions and be closed here.
    auto* raw = dbus.connection_open_private (address.toRawUTF8(), &error);
    dbus.error_free (&error);

    if (raw == nullptr)
        return nullptr;

    // With this setting on, libdbus ends the whole process when the bus goes away; here the loss
    // is reported through onDisconnected instead.
    dbus.connection_set_exit_on_disconnect (raw, FALSE);
    std::unique_ptr<BusConnection> bus (new BusConnection (dbus, raw, std::move (onDisconnected)));

    // Hello must be the first message on a bus. It is sent as an ordinary asynchronous call, since
    // libdbus's own registration function would block until the reply.
    bus->call (dbus.message_new_method_call (DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"),
               DBUS_TIMEOUT_USE_DEFAULT,
               [&dbus, connection = raw, named = std::move (onNamed)] (DBusMessage* reply)
               {
                   DBusMessageReader reader (dbus, reply);
                   const auto name = reader.string();

                   // The type check matters because an error reply usually starts with a string as
                   // well, which would be taken for the name. A null reply already fails ok(), so
                   // its type is not asked for.
                   if (reader.ok() && dbus.message_get_type (reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN)
                   {
                       // As Hello was sent by hand, libdbus has to be told the name; this comes
                       // before named() so that uniqueName() already works inside it.
                       dbus.bus_set_unique_name (connection, name.toRawUTF8());
                       named();
                   }
               });
    return bus;
}

BusConnection::BusConnection (const DBusLibrary& library, ::DBusConnection* raw, std::function<void()> onDisconnected)
    : dbus (library)
    , connection (raw)
    , disconnected (std::move (onDisconnected))
{
    // libdbus calls addWatch at once for watches that already exist, so the maps must be
    // constructed by now.
    dbus.connection_set_watch_functions (connection, addWatch, removeWatch, toggleWatch, this, nullptr);
    dbus.connection_set_timeout_functions (connection, addTimeout, removeTimeout, toggleTimeout, this, nullptr);
    // libdbus forbids dispatching from inside this callback, so it only schedules
    // handleAsyncUpdate(). This also picks up messages that were read outside a descriptor
    // callback.
    dbus.connection_set_dispatch_status_function (
        connection,
        [] (::DBusConnection*, DBusDispatchStatus status, void* self)
        {
            if (status == DBUS_DISPATCH_DATA_REMAINS)
                static_cast<BusConnection*> (self)->triggerAsyncUpdate();
        },
        this,
        nullptr);
    dbus.connection_add_filter (connection, filter, this, nullptr);
}

BusConnection::~BusConnection()
{
    // From here on dispatchAll() does nothing and filter() posts no disconnect notice.
    closing = true;
    cancelPendingUpdate();

    // Cancelled calls never reach replyArrived(); their callbacks are dropped without being run,
    // so callers get no answer for them.
    for (auto& [call, callback] : pending)
    {
        dbus.pending_call_cancel (call);
        dbus.pending_call_unref (call);
    }

    pending.clear();
    // Writes out messages that are still queued, which closing would lose. A private connection
    // must be closed before its last reference is released.
    dbus.connection_flush (connection);
    dbus.connection_close (connection);
    // Removes the watches and timeouts, while this object still serves them.
    dbus.connection_set_watch_functions (connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus.connection_set_timeout_functions (connection, nullptr, nullptr, nullptr, nullptr, nullptr);

    for (auto fd : registeredFds)
        juce::LinuxEventLoop::unregisterFdCallback (fd);

    dbus.connection_unref (connection);
}

juce::String BusConnection::uniqueName() const
{
    return juce::String::fromUTF8 (dbus.bus_get_unique_name (connection));
}

// When sending fails, the callback runs with null before this function returns, so callers must be
// ready for that. A call that times out gets an error reply made by libdbus instead.
void BusConnection::call (DBusMessage* message, int timeoutMs, ReplyCallback callback)
{
    DBusPendingCall* call = nullptr;

    if (message == nullptr || ! dbus.connection_send_with_reply (connection, message, &call, timeoutMs) || call == nullptr)
    {
        if (message != nullptr)
            dbus.message_unref (message);

        callback (nullptr);
        return;
    }

    dbus.message_unref (message);
    // The callback is stored under the call's pointer before the notification is set, because
    // replyArrived() finds it by that key.
    pending[call] = std::move (callback);
    dbus.pending_call_set_notify (call, replyArrived, this, nullptr);
}

// The caller owns the returned reply and must unreference it; it may be an error reply. Such a
// call is not entered in pending, so replyArrived() plays no part.
DBusMessage* BusConnection::callAndWait (DBusMessage* message, int timeoutMs)
{
    if (message == nullptr)
        return nullptr;

    DBusPendingCall* call = nullptr;
    const auto sent = dbus.connection_send_with_reply (connection, message, &call, timeoutMs);
    dbus.message_unref (message);

    if (! sent || call == nullptr)
        return nullptr;

    // Whoever answers may first call back into this program: Orca asks about the focus and the
    // window while it handles a key it is offered. Those calls are served while waiting, as GTK's
    // bridge serves them; otherwise both sides would wait until the timeout.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! closing && ! dbus.pending_call_get_completed (call))
    {
        // The remaining time is worked out anew each round: with a 100 ms limit, a request served
        // after 30 ms leaves 70. The limit is kept here because juce::Timers cannot fire while the
        // message thread waits.
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadline || ! dbus.connection_read_write_dispatch (connection, (int) (deadline - now)))
            break;
    }

    auto* reply = dbus.pending_call_get_completed (call) ? dbus.pending_call_steal_reply (call) : nullptr;

    // Cancelling makes libdbus discard a reply that comes too late.
    if (reply == nullptr)
        dbus.pending_call_cancel (call);

    dbus.pending_call_unref (call);
    return reply;
}

void BusConnection::send (DBusMessage* message)
{
    if (message == nullptr)
        return;

    dbus.connection_send (connection, message, nullptr);
    dbus.message_unref (message);
}

void BusConnection::addMatch (const juce::String& rule)
{
    // Without an error to fill in, libdbus sends the rule and does not wait for the bus.
    dbus.bus_add_match (connection, rule.toRawUTF8(), nullptr);
}

void BusConnection::setSignalHandler (MessageHandler handler)
{
    signalHandler = std::move (handler);
}

bool BusConnection::registerFallback (const char* path, MessageHandler handler)
{
    static const DBusObjectPathVTable vtable { nullptr, objectMessage, nullptr, nullptr, nullptr, nullptr };
    // libdbus keeps the raw handler pointer, so each handler has its own heap allocation: growing
    // the vector moves the unique_ptrs but not the handlers.
    objectHandlers.push_back (std::make_unique<MessageHandler> (std::move (handler)));
    return dbus.connection_try_register_fallback (connection, path, &vtable, objectHandlers.back().get(), nullptr);
}

void BusConnection::replyArrived (DBusPendingCall* call, void* self)
{
    auto& bus = *static_cast<BusConnection*> (self);
    auto found = bus.pending.find (call);

    if (found == bus.pending.end())
        return;

    // The callback is moved out and its entry erased before it runs, since it may start another
    // call and so change the map. It must not delete the connection, which is still used
    // afterwards, nor keep the reply without taking a reference.
    auto callback = std::move (found->second);
    bus.pending.erase (found);
    auto* reply = bus.dbus.pending_call_steal_reply (call);
    bus.dbus.pending_call_unref (call);
    callback (reply);

    if (reply != nullptr)
        bus.dbus.message_unref (reply);
}

DBusHandlerResult BusConnection::filter (::DBusConnection*, DBusMessage* message, void* self)
{
    auto& bus = *static_cast<BusConnection*> (self);

    if (bus.dbus.message_is_signal (message, DBUS_INTERFACE_LOCAL, "Disconnected"))
    {
        // The owner may delete this connection: not while libdbus is dispatching on it.
        if (! bus.closing && bus.disconnected)
            juce::MessageManager::callAsync ([weak = juce::WeakReference<BusConnection> (&bus)]
                                             {
                                                 if (auto* connection = weak.get())
                                                     connection->disconnected(); });

        // Ends the loops in dispatchAll() and callAndWait(), and keeps a second notice from being
        // posted.
        bus.closing = true;
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    if (bus.dbus.message_get_type (message) == DBUS_MESSAGE_TYPE_SIGNAL && bus.signalHandler)
        return bus.signalHandler (message);

    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

DBusHandlerResult BusConnection::objectMessage (::DBusConnection*, DBusMessage* message, void* handler)
{
    return (*static_cast<MessageHandler*> (handler)) (message);
}

void BusConnection::dispatchAll()
{
    // Each connection_dispatch handles at most one message, so it is repeated until the queue is
    // empty or a message sets closing.
    while (! closing && dbus.connection_dispatch (connection) == DBUS_DISPATCH_DATA_REMAINS)
    {
    }
}

void BusConnection::handleAsyncUpdate()
{
    dispatchAll();
}

// Merges all enabled watches of a descriptor into one registration, as libdbus commonly has
// separate watches for reading and writing. With only reading enabled the mask is POLLIN; when
// output is waiting, the write watch is enabled and it becomes POLLIN | POLLOUT.
void BusConnection::updateFd (int fd)
{
    short events = 0;

    for (auto* watch : watches[fd])
    {
        if (! dbus.watch_get_enabled (watch))
            continue;

        const auto flags = dbus.watch_get_flags (watch);

        if ((flags & DBUS_WATCH_READABLE) != 0)
            events |= POLLIN;

        if ((flags & DBUS_WATCH_WRITABLE) != 0)
            events |= POLLOUT;
    }

    // The event mask is fixed at registration, so a change means unregistering and registering
    // again. With no events left, the descriptor stays unregistered.
    if (registeredFds.erase (fd) > 0)
        juce::LinuxEventLoop::unregisterFdCallback (fd);

    if (events == 0)
        return;

    registeredFds.insert (fd);
    juce::LinuxEventLoop::registerFdCallback (
        fd,
        [this] (int readyFd)
        {
            // JUCE does not say which of the events came: libdbus reads and writes without blocking.
            const auto current = watches[readyFd];

            // Runs over a copy, because watch_handle can lead libdbus to add or remove watches and
            // so change the stored list.
            for (auto* watch : current)
                if (dbus.watch_get_enabled (watch))
                    dbus.watch_handle (watch, dbus.watch_get_flags (watch));

            // watch_handle only moves bytes and queues messages; this delivers them to the
            // handlers.
            dispatchAll();
        },
        events);
}

dbus_bool_t BusConnection::addWatch (DBusWatch* watch, void* self)
{
    auto& bus = *static_cast<BusConnection*> (self);
    const auto fd = bus.dbus.watch_get_unix_fd (watch);
    // The watch must be in the list before updateFd(), which works out the events from it.
    bus.watches[fd].push_back (watch);
    bus.updateFd (fd);
    return TRUE;
}

void BusConnection::removeWatch (DBusWatch* watch, void* self)
{
    auto& bus = *static_cast<BusConnection*> (self);

    // Searches by pointer, so the watch need not be asked for its descriptor. An emptied list
    // stays in the map, and updateFd() then registers nothing for it.
    for (auto& [fd, list] : bus.watches)
    {
        const auto found = std::find (list.begin(), list.end(), watch);

        if (found != list.end())
        {
            list.erase (found);
            bus.updateFd (fd);
            return;
        }
    }
}

void BusConnection::toggleWatch (DBusWatch* watch, void* self)
{
    auto& bus = *static_cast<BusConnection*> (self);
    bus.updateFd (bus.dbus.watch_get_unix_fd (watch));
}

dbus_bool_t BusConnection::addTimeout (DBusTimeout* timeout, void* self)
{
    auto& bus = *static_cast<BusConnection*> (self);
    // The Timeout's constructor starts the timer if libdbus has the timeout enabled; erasing the
    // entry in removeTimeout() stops it.
    bus.timeouts[timeout] = std::make_unique<Timeout> (bus.dbus, timeout);
    return TRUE;
}

void BusConnection::removeTimeout (DBusTimeout* timeout, void* self)
{
    static_cast<BusConnection*> (self)->timeouts.erase (timeout);
}

void BusConnection::toggleTimeout (DBusTimeout* timeout, void* self)
{
    auto& bus = *static_cast<BusConnection*> (self);

    if (auto found = bus.timeouts.find (timeout); found != bus.timeouts.end())
        found->second->update();
}
} // namespace KAVO_Plumeda
#endif
