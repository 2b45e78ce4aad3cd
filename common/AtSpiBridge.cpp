// JUCE declares its X11 types and its loader of libX11 only when asked to.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "AtSpiBridge.h"

#if PLUMEDA_HAS_ATSPI_BRIDGE
    #include "BusConnection.h"

    #include <atspi/atspi-constants.h>
    #include <cstdlib>
    #include <dlfcn.h>

namespace KAVO_Plumeda
{
namespace
{
    using Handler = juce::AccessibilityHandler;

    const char* const kAccessiblePath = "/org/a11y/atspi/accessible";
    const char* const kRootPath = "/org/a11y/atspi/accessible/root";
    const char* const kNullPath = "/org/a11y/atspi/null";
    const char* const kRegistryName = "org.a11y.atspi.Registry";
    const char* const kA11yBusName = "org.a11y.Bus";
    const char* const kA11yBusPath = "/org/a11y/bus";
    const char* const kStatusInterface = "org.a11y.Status";
    const char* const kAccessibleInterface = "org.a11y.atspi.Accessible";
    const char* const kApplicationInterface = "org.a11y.atspi.Application";
    const char* const kComponentInterface = "org.a11y.atspi.Component";
    const char* const kActionInterface = "org.a11y.atspi.Action";
    const char* const kTextInterface = "org.a11y.atspi.Text";
    const char* const kValueInterface = "org.a11y.atspi.Value";
    const char* const kSelectionInterface = "org.a11y.atspi.Selection";
    const char* const kPropertiesInterface = "org.freedesktop.DBus.Properties";
    const char* const kIntrospectableInterface = "org.freedesktop.DBus.Introspectable";

    // Bounds of every call that waits: the session bus's answers at start, and a key offered to
    // the screen reader before the program handles it (the message thread waits for that one).
    constexpr int kBusCallTimeoutMs = 3000;
    constexpr int kKeyTimeoutMs = 500;

    struct RoleName
    {
        juce::AccessibilityRole role;
        AtspiRole atspi;
        const char* name;
    };

    const RoleName kRoles[] {
        { juce::AccessibilityRole::button, ATSPI_ROLE_PUSH_BUTTON, "push button" },
        { juce::AccessibilityRole::toggleButton, ATSPI_ROLE_TOGGLE_BUTTON, "toggle button" },
        { juce::AccessibilityRole::radioButton, ATSPI_ROLE_RADIO_BUTTON, "radio button" },
        { juce::AccessibilityRole::comboBox, ATSPI_ROLE_COMBO_BOX, "combo box" },
        { juce::AccessibilityRole::image, ATSPI_ROLE_IMAGE, "image" },
        { juce::AccessibilityRole::slider, ATSPI_ROLE_SLIDER, "slider" },
        { juce::AccessibilityRole::label, ATSPI_ROLE_LABEL, "label" },
        { juce::AccessibilityRole::staticText, ATSPI_ROLE_STATIC, "static" },
        { juce::AccessibilityRole::editableText, ATSPI_ROLE_ENTRY, "entry" },
        { juce::AccessibilityRole::menuItem, ATSPI_ROLE_MENU_ITEM, "menu item" },
        { juce::AccessibilityRole::menuBar, ATSPI_ROLE_MENU_BAR, "menu bar" },
        { juce::AccessibilityRole::popupMenu, ATSPI_ROLE_MENU, "menu" },
        { juce::AccessibilityRole::table, ATSPI_ROLE_TABLE, "table" },
        { juce::AccessibilityRole::tableHeader, ATSPI_ROLE_TABLE_COLUMN_HEADER, "table column header" },
        { juce::AccessibilityRole::column, ATSPI_ROLE_COLUMN_HEADER, "column header" },
        { juce::AccessibilityRole::row, ATSPI_ROLE_TABLE_ROW, "table row" },
        { juce::AccessibilityRole::cell, ATSPI_ROLE_TABLE_CELL, "table cell" },
        { juce::AccessibilityRole::hyperlink, ATSPI_ROLE_LINK, "link" },
        { juce::AccessibilityRole::list, ATSPI_ROLE_LIST, "list" },
        { juce::AccessibilityRole::listItem, ATSPI_ROLE_LIST_ITEM, "list item" },
        { juce::AccessibilityRole::tree, ATSPI_ROLE_TREE, "tree" },
        { juce::AccessibilityRole::treeItem, ATSPI_ROLE_TREE_ITEM, "tree item" },
        { juce::AccessibilityRole::progressBar, ATSPI_ROLE_PROGRESS_BAR, "progress bar" },
        { juce::AccessibilityRole::group, ATSPI_ROLE_PANEL, "panel" },
        { juce::AccessibilityRole::dialogWindow, ATSPI_ROLE_DIALOG, "dialog" },
        { juce::AccessibilityRole::window, ATSPI_ROLE_FRAME, "frame" },
        { juce::AccessibilityRole::scrollBar, ATSPI_ROLE_SCROLL_BAR, "scroll bar" },
        { juce::AccessibilityRole::tooltip, ATSPI_ROLE_TOOL_TIP, "tool tip" },
        { juce::AccessibilityRole::splashScreen, ATSPI_ROLE_WINDOW, "window" },
        { juce::AccessibilityRole::ignored, ATSPI_ROLE_REDUNDANT_OBJECT, "redundant object" },
        { juce::AccessibilityRole::unspecified, ATSPI_ROLE_PANEL, "panel" },
    };

    const RoleName kAlertRole { juce::AccessibilityRole::dialogWindow, ATSPI_ROLE_ALERT, "alert" };
    const RoleName kApplicationRole { juce::AccessibilityRole::unspecified, ATSPI_ROLE_APPLICATION, "application" };

    const RoleName& roleOf (const Handler& handler)
    {
        // An alert: JUCE gives its message boxes the role of any dialog.
        if (handler.getRole() == juce::AccessibilityRole::dialogWindow && dynamic_cast<const juce::AlertWindow*> (&handler.getComponent()) != nullptr)
            return kAlertRole;

        for (auto& entry : kRoles)
            if (entry.role == handler.getRole())
                return entry;

        return kRoles[std::size (kRoles) - 1];
    }

    bool isTopLevel (const Handler& handler)
    {
        return handler.getComponent().isOnDesktop();
    }

    juce::String nameOf (const Handler& handler)
    {
        auto title = handler.getTitle();

        // JUCE's windows (and alerts) carry their title as the component's name.
        if (title.isEmpty() && isTopLevel (handler))
            title = handler.getComponent().getName();

        return title;
    }

    // A value shown as text (a box's choice) is exposed as Text; a number in a range as Value.
    bool hasNumericValue (const Handler& handler)
    {
        auto* value = handler.getValueInterface();
        return value != nullptr && value->getRange().isValid();
    }

    bool hasTextValue (const Handler& handler)
    {
        return handler.getTextInterface() != nullptr || (handler.getValueInterface() != nullptr && ! hasNumericValue (handler));
    }

    juce::String textOf (const Handler& handler)
    {
        if (auto* text = handler.getTextInterface())
            return text->getText ({ 0, text->getTotalNumCharacters() });

        if (auto* value = handler.getValueInterface())
            return value->getCurrentValueAsString();

        return {};
    }

    // A box's shown choice is a child of its own, selected, as GTK's boxes have their menu's item:
    // Orca reads a box's new choice from the selection change that moves to it.
    bool showsChoice (const Handler& handler)
    {
        return handler.getRole() == juce::AccessibilityRole::comboBox && textOf (handler).isNotEmpty();
    }

    const char* const kChoiceName = "choice";

    // The methods answered, with the arguments each takes: any other call is refused before it
    // is read.
    struct Method
    {
        const char* interface;
        const char* member;
        const char* signature;
    };

    const Method kMethods[] {
        { kPropertiesInterface, "Get", "ss" },
        { kPropertiesInterface, "GetAll", "s" },
        { kPropertiesInterface, "Set", "ssv" },
        { kIntrospectableInterface, "Introspect", "" },
        { kAccessibleInterface, "GetChildAtIndex", "i" },
        { kAccessibleInterface, "GetChildren", "" },
        { kAccessibleInterface, "GetIndexInParent", "" },
        { kAccessibleInterface, "GetRelationSet", "" },
        { kAccessibleInterface, "GetRole", "" },
        { kAccessibleInterface, "GetRoleName", "" },
        { kAccessibleInterface, "GetLocalizedRoleName", "" },
        { kAccessibleInterface, "GetState", "" },
        { kAccessibleInterface, "GetAttributes", "" },
        { kAccessibleInterface, "GetApplication", "" },
        { kAccessibleInterface, "GetInterfaces", "" },
        { kApplicationInterface, "GetLocale", "u" },
        { kComponentInterface, "Contains", "iiu" },
        { kComponentInterface, "GetAccessibleAtPoint", "iiu" },
        { kComponentInterface, "GetExtents", "u" },
        { kComponentInterface, "GetPosition", "u" },
        { kComponentInterface, "GetSize", "" },
        { kComponentInterface, "GetLayer", "" },
        { kComponentInterface, "GetMDIZOrder", "" },
        { kComponentInterface, "GetAlpha", "" },
        { kComponentInterface, "GrabFocus", "" },
        { kActionInterface, "GetActions", "" },
        { kActionInterface, "DoAction", "i" },
        { kActionInterface, "GetName", "i" },
        { kActionInterface, "GetLocalizedName", "i" },
        { kActionInterface, "GetDescription", "i" },
        { kActionInterface, "GetKeyBinding", "i" },
        { kTextInterface, "GetText", "ii" },
        { kTextInterface, "GetTextAtOffset", "iu" },
        { kTextInterface, "GetStringAtOffset", "iu" },
        { kTextInterface, "GetCharacterAtOffset", "i" },
        { kTextInterface, "GetNSelections", "" },
        { kTextInterface, "GetDefaultAttributes", "" },
        { kTextInterface, "GetAttributes", "i" },
        { kSelectionInterface, "GetSelectedChild", "i" },
        { kSelectionInterface, "IsChildSelected", "i" },
        { kSelectionInterface, "SelectChild", "i" },
        { kSelectionInterface, "DeselectSelectedChild", "i" },
        { kSelectionInterface, "DeselectChild", "i" },
        { kSelectionInterface, "SelectAll", "" },
        { kSelectionInterface, "ClearSelection", "" },
    };

    /** Null when the call may go on; otherwise the name of the D-Bus error it gets. */
    const char* refusalOf (const juce::String& interface, const juce::String& member, const juce::String& signature)
    {
        for (auto& method : kMethods)
            if (interface == method.interface && member == method.member)
                return signature == method.signature ? nullptr : "InvalidArgs";

        return "UnknownMethod";
    }

    struct ActionName
    {
        juce::AccessibilityActionType type;
        const char* name;
    };

    const ActionName kActions[] {
        { juce::AccessibilityActionType::press, "press" },
        { juce::AccessibilityActionType::toggle, "toggle" },
        { juce::AccessibilityActionType::focus, "focus" },
        { juce::AccessibilityActionType::showMenu, "show menu" },
    };

    std::vector<ActionName> actionsOf (const Handler& handler)
    {
        std::vector<ActionName> result;

        for (auto& action : kActions)
            if (handler.getActions().contains (action.type))
                result.push_back (action);

        return result;
    }

    using StateBits = juce::uint64;

    // The states a handler tells of itself, as AT-SPI names them.
    using StateTest = bool (juce::AccessibleState::*)() const noexcept;

    const std::pair<StateTest, AtspiStateType> kHandlerStates[] {
        { &juce::AccessibleState::isExpandable, ATSPI_STATE_EXPANDABLE },
        { &juce::AccessibleState::isExpanded, ATSPI_STATE_EXPANDED },
        { &juce::AccessibleState::isCollapsed, ATSPI_STATE_COLLAPSED },
        { &juce::AccessibleState::isCheckable, ATSPI_STATE_CHECKABLE },
        { &juce::AccessibleState::isChecked, ATSPI_STATE_CHECKED },
        { &juce::AccessibleState::isSelectable, ATSPI_STATE_SELECTABLE },
        { &juce::AccessibleState::isSelected, ATSPI_STATE_SELECTED },
        { &juce::AccessibleState::isMultiSelectable, ATSPI_STATE_MULTISELECTABLE },
    };

    StateBits stateOf (const Handler& handler, bool focused)
    {
        StateBits bits = 0;
        const auto set = [&bits] (AtspiStateType state)
        { bits |= StateBits { 1 } << state; };
        const auto& component = handler.getComponent();
        const auto state = handler.getCurrentState();

        if (component.isEnabled())
        {
            set (ATSPI_STATE_ENABLED);
            set (ATSPI_STATE_SENSITIVE);
        }

        if (component.isVisible())
            set (ATSPI_STATE_VISIBLE);

        if (component.isShowing())
            set (ATSPI_STATE_SHOWING);

        // JUCE calls everything focusable for its screen readers' own navigation; AT-SPI means
        // the keyboard focus (or, in a menu, the highlight).
        if (state.isFocusable() && (component.getWantsKeyboardFocus() || handler.getRole() == juce::AccessibilityRole::menuItem))
            set (ATSPI_STATE_FOCUSABLE);

        if (focused)
            set (ATSPI_STATE_FOCUSED);

        for (auto& [isSet, atspiState] : kHandlerStates)
            if ((state.*isSet)())
                set (atspiState);

        if (isTopLevel (handler))
        {
            if (auto* peer = component.getPeer(); peer != nullptr && peer->isFocused())
                set (ATSPI_STATE_ACTIVE);

            if (component.isCurrentlyModal())
                set (ATSPI_STATE_MODAL);
        }

        return bits;
    }

    const char* stateName (int state)
    {
        switch (state)
        {
            case ATSPI_STATE_ACTIVE:
                return "active";
            case ATSPI_STATE_CHECKED:
                return "checked";
            case ATSPI_STATE_COLLAPSED:
                return "collapsed";
            case ATSPI_STATE_ENABLED:
                return "enabled";
            case ATSPI_STATE_EXPANDABLE:
                return "expandable";
            case ATSPI_STATE_EXPANDED:
                return "expanded";
            case ATSPI_STATE_FOCUSABLE:
                return "focusable";
            case ATSPI_STATE_FOCUSED:
                return "focused";
            case ATSPI_STATE_MODAL:
                return "modal";
            case ATSPI_STATE_MULTISELECTABLE:
                return "multiselectable";
            case ATSPI_STATE_SELECTABLE:
                return "selectable";
            case ATSPI_STATE_SELECTED:
                return "selected";
            case ATSPI_STATE_SENSITIVE:
                return "sensitive";
            case ATSPI_STATE_SHOWING:
                return "showing";
            case ATSPI_STATE_VISIBLE:
                return "visible";
            case ATSPI_STATE_CHECKABLE:
                return "checkable";
            default:
                return nullptr;
        }
    }

    juce::Rectangle<int> screenBoundsOf (const Handler& handler)
    {
        return handler.getComponent().getScreenBounds();
    }

    // The tree as the components nest, through those whose handlers are ignored. JUCE's own
    // getChildren() lists only what its focus traverser visits, which leaves out disabled controls
    // (a disabled SUBMIT): a screen reader must still find them, greyed.
    void addShownChildren (const juce::Component& component, std::vector<const Handler*>& result)
    {
        for (auto* child : component.getChildren())
        {
            if (! child->isVisible())
                continue;

            if (auto* handler = child->getAccessibilityHandler())
            {
                if (handler->isIgnored())
                    addShownChildren (*child, result);
                else
                    result.push_back (handler);
            }
        }
    }

    std::vector<const Handler*> shownChildren (const juce::Component& component)
    {
        std::vector<const Handler*> result;
        addShownChildren (component, result);
        return result;
    }

    const Handler* parentOf (const Handler& handler)
    {
        for (auto* parent = handler.getComponent().getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
            if (auto* parentHandler = parent->getAccessibilityHandler(); parentHandler != nullptr && ! parentHandler->isIgnored())
                return parentHandler;

        return nullptr;
    }

    // The focus as a screen reader follows it: JUCE's accessibility focus (on a highlighted row of
    // a pop-up list, say), or else the keyboard focus, which it does not announce again when a
    // pop-up list closes.
    const Handler* focusedHandler (const Handler* accessibilityFocus)
    {
        if (accessibilityFocus != nullptr && accessibilityFocus->hasFocus (false))
            return accessibilityFocus;

        for (auto* component = juce::Component::getCurrentlyFocusedComponent(); component != nullptr; component = component->getParentComponent())
            if (auto* handler = component->getAccessibilityHandler(); handler != nullptr && ! handler->isIgnored())
                return handler;

        return nullptr;
    }

    const Handler* topLevelOf (const Handler* handler)
    {
        while (handler != nullptr && ! isTopLevel (*handler))
            handler = parentOf (*handler);

        return handler;
    }

    // The origin of AT-SPI's coordinate types: the screen, the object's window, its parent.
    juce::Point<int> originFor (const Handler& handler, juce::uint32 coordType)
    {
        if (coordType == ATSPI_COORD_TYPE_WINDOW)
            if (auto* window = topLevelOf (&handler))
                return screenBoundsOf (*window).getPosition();

        if (coordType == ATSPI_COORD_TYPE_PARENT)
            if (auto* parent = parentOf (handler))
                return screenBoundsOf (*parent).getPosition();

        return {};
    }

    juce::String errorName (const char* name)
    {
        return juce::String ("org.freedesktop.DBus.Error.") + name;
    }

    // The label a control is named by: one attached to it, or one beside it showing its title.
    const juce::Label* labelOf (const juce::Component& control)
    {
        auto* parent = control.getParentComponent();
        const auto title = control.getTitle();

        if (parent == nullptr || dynamic_cast<const juce::Label*> (&control) != nullptr)
            return nullptr;

        for (auto* sibling : parent->getChildren())
            if (auto* label = dynamic_cast<const juce::Label*> (sibling))
                if (label->getAttachedComponent() == &control || (title.isNotEmpty() && label->getText() == title))
                    return label;

        return nullptr;
    }

    std::vector<const juce::Component*> controlsNamedBy (const juce::Label& label)
    {
        std::vector<const juce::Component*> result;

        if (auto* parent = label.getParentComponent())
            for (auto* sibling : parent->getChildren())
                if (sibling != &label && labelOf (*sibling) == &label)
                    result.push_back (sibling);

        return result;
    }
} // namespace

//==============================================================================
class AtSpiBridge::Impl final : public Handler::LinuxBridge
    , private juce::AsyncUpdater
    , private juce::FocusChangeListener
{
public:
    Impl()
    {
        Handler::setLinuxBridge (this);
        juce::Desktop::getInstance().addFocusChangeListener (this);
        // After the window is up: nothing here delays the start.
        juce::MessageManager::callAsync ([weak = juce::WeakReference<Impl> (this)]
                                         {
                                             if (auto* self = weak.get())
                                                 self->start(); });
    }

    ~Impl() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        Handler::setLinuxBridge (nullptr);
        closeAccessibilityBus();
        session.reset();
    }

    //==============================================================================
    void handlerEvent (const Handler& handler, juce::AccessibilityEvent event) override
    {
        if (event == juce::AccessibilityEvent::structureChanged || idOf (handler) != 0)
            triggerAsyncUpdate();
    }

    void internalEvent (const Handler& handler, InternalEvent event) override
    {
        // JUCE replaces a component's handler now and then (a window's, made while its component
        // was still being built; a label's as its text changes): the object is the component, and
        // goes when the component does.
        if (event == InternalEvent::elementDestroyed || event == InternalEvent::elementCreated)
        {
            triggerAsyncUpdate();
            return;
        }

        if (! isConnected())
            return;

        if (event == InternalEvent::windowOpened || event == InternalEvent::windowClosed)
            windowOpenedOrClosed (handler, event == InternalEvent::windowOpened);
        else if (event == InternalEvent::focusChanged && handler.hasFocus (false))
            focusMovedTo (handler);

        triggerAsyncUpdate();
    }

    void announcement (const juce::String& text, Handler::AnnouncementPriority priority) override
    {
        if (! isConnected())
            return;

        // As AT-SPI 2.46 has it: an announcement from the application, polite or assertive.
        emit (kRootPath, "org.a11y.atspi.Event.Object", "Announcement", "", priority == Handler::AnnouncementPriority::high ? 2 : 1, 0, [&text] (DBusMessageWriter& v)
              { v.string (text); });
    }

    bool keyEvent (bool isPress, int keySym, int keyCode, int modifiers, juce::uint32 time, const juce::String& text) override
    {
        if (! isConnected() || ! embedded)
            return false;

        // What the desktop's key listeners (Orca) get from any toolkit: printable text as typed,
        // any other key by its keysym's name. The registry reads the event as "(uiiiisb)", whatever
        // its introspection data says.
        const auto printable = text.isNotEmpty() && text[0] >= 0x20 && text[0] != 0x7f;
        const auto eventString = printable ? text : keysymName (keySym);
        auto* message = dbus->message_new_method_call (kRegistryName, "/org/a11y/atspi/registry/deviceeventcontroller", "org.a11y.atspi.DeviceEventController", "NotifyListenersSync");

        if (message == nullptr)
            return false;

        DBusMessageWriter (*dbus, message).container (DBUS_TYPE_STRUCT, nullptr, [&] (DBusMessageWriter& event)
                                                      { event.uint32 (isPress ? ATSPI_KEY_PRESSED_EVENT : ATSPI_KEY_RELEASED_EVENT)
                                                            .int32 (keySym)
                                                            .int32 (keyCode)
                                                            .int32 (modifiers)
                                                            .int32 ((int) time)
                                                            .string (eventString)
                                                            .boolean (printable); });

        auto* reply = accessibilityBus->callAndWait (message, kKeyTimeoutMs);
        DBusMessageReader reader (*dbus, reply);
        const auto consumed = reply != nullptr && dbus->message_get_type (reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN && reader.boolean() && reader.ok();

        if (reply != nullptr)
            dbus->message_unref (reply);

        return consumed;
    }

private:
    //==============================================================================
    // Connecting: session bus, org.a11y.Status, the accessibility bus, the registry.
    void start()
    {
        const auto* sessionAddress = std::getenv ("DBUS_SESSION_BUS_ADDRESS");

        if (sessionAddress != nullptr && *sessionAddress != 0)
        {
            if ((dbus = DBusLibrary::load()) == nullptr)
                return;

            session = BusConnection::open (
                *dbus,
                sessionAddress,
                [this]
                { askWhetherEnabled(); },
                [this]
                { session.reset(); });

            if (session == nullptr)
                return;

            session->addMatch ("type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',path='/org/a11y/bus',arg0='org.a11y.Status'");
            session->addMatch ("type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.a11y.Bus'");
            session->setSignalHandler ([this] (DBusMessage* message)
                                       { return sessionSignal (message); });
            return;
        }

        // No session bus: the accessibility bus may be named on the X root window.
        const auto address = accessibilityBusFromRootWindow();

        if (address.isNotEmpty() && (dbus = DBusLibrary::load()) != nullptr)
            openAccessibilityBus (address);
    }

    void askWhetherEnabled()
    {
        auto* message = dbus->message_new_method_call (kA11yBusName, kA11yBusPath, kPropertiesInterface, "GetAll");

        if (message != nullptr)
            DBusMessageWriter (*dbus, message).string (kStatusInterface);

        session->call (message, kBusCallTimeoutMs, [this] (DBusMessage* reply)
                       {
                           if (reply == nullptr || dbus->message_get_type (reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN)
                               return;

                           DBusMessageReader reader (*dbus, reply);
                           readStatus (reader.recurse()); });
    }

    // A dictionary of org.a11y.Status's properties, whole or only those that changed.
    void readStatus (DBusMessageReader dictionary)
    {
        while (dictionary.ok() && ! dictionary.atEnd())
        {
            auto entry = dictionary.recurse();
            const auto name = entry.string();
            auto value = entry.recurse();
            const auto on = value.boolean();

            if (! entry.ok() || ! value.ok())
                return;

            if (name == "IsEnabled")
                isEnabled = on;
            else if (name == "ScreenReaderEnabled")
                screenReaderEnabled = on;
        }

        enabledChanged();
    }

    DBusHandlerResult sessionSignal (DBusMessage* message)
    {
        DBusMessageReader reader (*dbus, message);

        if (dbus->message_is_signal (message, kPropertiesInterface, "PropertiesChanged"))
        {
            if (reader.string() == kStatusInterface)
                readStatus (reader.recurse());
        }
        else if (dbus->message_is_signal (message, "org.freedesktop.DBus", "NameOwnerChanged"))
        {
            // The accessibility bus's launcher came (back): ask again.
            reader.string();
            reader.string();

            if (reader.string().isNotEmpty() && reader.ok())
                askWhetherEnabled();
        }

        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }

    void enabledChanged()
    {
        const auto wanted = isEnabled || screenReaderEnabled;

        if (! wanted)
        {
            closeAccessibilityBus();
            return;
        }

        if (accessibilityBus != nullptr || askingForAddress)
            return;

        askingForAddress = true;
        session->call (dbus->message_new_method_call (kA11yBusName, kA11yBusPath, kA11yBusName, "GetAddress"), kBusCallTimeoutMs, [this] (DBusMessage* reply)
                       {
                           askingForAddress = false;
                           DBusMessageReader reader (*dbus, reply);
                           const auto address = reader.string();

                           if (reader.ok() && dbus->message_get_type (reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN && (isEnabled || screenReaderEnabled) && accessibilityBus == nullptr)
                               openAccessibilityBus (address); });
    }

    juce::String accessibilityBusFromRootWindow() const
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

        if (display == nullptr)
            return {};

        auto* x11 = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        const auto atom = x11->xInternAtom (display, "AT_SPI_BUS", True);

        if (atom == None)
            return {};

        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        juce::String address;

        if (x11->xGetWindowProperty (display, x11->xRootWindow (display, x11->xDefaultScreen (display)), atom, 0, 1024, False, XA_STRING, &type, &format, &items, &after, &data) == Success
            && data != nullptr && format == 8)
            address = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) items);

        if (data != nullptr)
            x11->xFree (data);

        return address;
    }

    void openAccessibilityBus (const juce::String& address)
    {
        // The registry calls the program back by the name the bus gives it: registered once named.
        accessibilityBus = BusConnection::open (
            *dbus,
            address,
            [this]
            { embed(); },
            [this]
            { closeAccessibilityBus(); });

        if (accessibilityBus == nullptr)
            return;

        accessibilityBus->registerFallback (kAccessiblePath, [this] (DBusMessage* message)
                                            { return objectCall (message); });
        accessibilityBus->addMatch ("type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.a11y.atspi.Registry'");
        accessibilityBus->setSignalHandler ([this] (DBusMessage* message)
                                            {
                                                DBusMessageReader reader (*dbus, message);

                                                // The registry (re)started: register with it again.
                                                if (dbus->message_is_signal (message, "org.freedesktop.DBus", "NameOwnerChanged") && reader.string() == kRegistryName)
                                                {
                                                    reader.string();
                                                    embedded = false;

                                                    if (reader.string().isNotEmpty() && reader.ok())
                                                        embed();
                                                }

                                                return DBUS_HANDLER_RESULT_NOT_YET_HANDLED; });
    }

    void embed()
    {
        auto* message = dbus->message_new_method_call (kRegistryName, kRootPath, "org.a11y.atspi.Socket", "Embed");

        if (message != nullptr)
            DBusMessageWriter (*dbus, message).container (DBUS_TYPE_STRUCT, nullptr, [this] (DBusMessageWriter& plug)
                                                          { plug.string (accessibilityBus->uniqueName()).objectPath (kRootPath); });

        accessibilityBus->call (message, kBusCallTimeoutMs, [this] (DBusMessage* reply)
                                {
                                    DBusMessageReader reader (*dbus, reply);
                                    auto socket = reader.recurse();
                                    const auto name = socket.string();
                                    const auto path = socket.string();

                                    if (dbus->message_get_type (reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN || ! socket.ok())
                                        return;

                                    desktopName = name;
                                    desktopPath = path;
                                    embedded = true;
                                    // What a screen reader heard before the registry knew the
                                    // program is lost to it: the active window and its focus are
                                    // told again.
                                    activeWindow = 0;
                                    triggerAsyncUpdate(); });
    }

    void closeAccessibilityBus()
    {
        if (accessibilityBus == nullptr)
            return;

        if (embedded)
        {
            auto* message = dbus->message_new_method_call (kRegistryName, kRootPath, "org.a11y.atspi.Socket", "Unembed");

            if (message != nullptr)
            {
                DBusMessageWriter (*dbus, message).container (DBUS_TYPE_STRUCT, nullptr, [this] (DBusMessageWriter& plug)
                                                              { plug.string (accessibilityBus->uniqueName()).objectPath (kRootPath); });
                dbus->message_set_no_reply (message, TRUE);
                accessibilityBus->send (message);
            }
        }

        embedded = false;
        accessibilityBus.reset();
        ids.clear();
        components.clear();
        known.clear();
        lastFocus = 0;
    }

    bool isConnected() const override { return accessibilityBus != nullptr; }

    static juce::String keysymName (int keySym)
    {
        using KeysymToString = char* (*) (unsigned long);
        static const auto toString = []() -> KeysymToString
        {
            auto* xlib = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
            auto function = xlib != nullptr ? reinterpret_cast<KeysymToString> (::dlsym (xlib, "XKeysymToString")) : nullptr;

            if (xlib != nullptr)
                ::dlclose (xlib); // JUCE keeps the library loaded

            return function;
        }();

        const char* name = toString != nullptr ? toString ((unsigned long) keySym) : nullptr;
        return name != nullptr ? juce::String (name) : juce::String();
    }

    //==============================================================================
    // The objects: the application at kRootPath, each component shown (through its handler) at
    // kAccessiblePath/<id>.
    int idOf (const Handler& handler) const
    {
        const auto found = ids.find (&handler.getComponent());
        return found != ids.end() && handlerOf (found->second) != nullptr ? found->second : 0;
    }

    /** The handler of the object, or null once its component is gone or no longer shown. */
    Handler* handlerOf (int id) const
    {
        const auto found = components.find (id);

        if (found == components.end() || found->second == nullptr)
            return nullptr;

        auto* handler = found->second->getAccessibilityHandler();
        return handler != nullptr && ! handler->isIgnored() ? handler : nullptr;
    }

    int expose (const Handler& handler)
    {
        if (auto id = idOf (handler))
            return id;

        // A component at the address of one gone gets an object of its own.
        auto& component = const_cast<juce::Component&> (handler.getComponent());
        const auto id = nextId++;
        ids[&component] = id;
        components[id] = &component;
        known[id] = snapshotOf (handler, {});
        known[id].choice = nextChoice++;
        return id;
    }

    void forget (int id)
    {
        components.erase (id);
        known.erase (id);

        for (auto it = ids.begin(); it != ids.end();)
            it = it->second == id ? ids.erase (it) : std::next (it);

        if (lastFocus == id)
            lastFocus = 0;
    }

    juce::String pathOf (int id) const
    {
        return juce::String (kAccessiblePath) + "/" + juce::String (id);
    }

    juce::String pathOf (const Handler& handler)
    {
        return pathOf (expose (handler));
    }

    std::vector<const Handler*> topLevelWindows() const
    {
        std::vector<const Handler*> result;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* component = desktop.getComponent (i); component != nullptr && component->isVisible())
                if (auto* handler = component->getAccessibilityHandler(); handler != nullptr && ! handler->isIgnored())
                    result.push_back (handler);

        return result;
    }

    std::vector<const Handler*> childrenOf (const Handler* handler) const
    {
        return handler != nullptr ? shownChildren (handler->getComponent()) : topLevelWindows();
    }

    void writeReference (DBusMessageWriter& writer, const Handler* handler)
    {
        writer.container (DBUS_TYPE_STRUCT, nullptr, [&] (DBusMessageWriter& reference)
                          { reference.string (accessibilityBus->uniqueName()).objectPath (handler != nullptr ? pathOf (*handler) : juce::String (kRootPath)); });
    }

    void writeChoice (DBusMessageWriter& writer, const Handler& box)
    {
        writer.container (DBUS_TYPE_STRUCT, nullptr, [&] (DBusMessageWriter& reference)
                          { reference.string (accessibilityBus->uniqueName()).objectPath (choicePath (box)); });
    }

    void writeNullReference (DBusMessageWriter& writer)
    {
        writer.container (DBUS_TYPE_STRUCT, nullptr, [] (DBusMessageWriter& reference)
                          { reference.string ("").objectPath (kNullPath); });
    }

    void writeParent (DBusMessageWriter& writer, const Handler* handler)
    {
        if (handler != nullptr)
        {
            writeReference (writer, parentOf (*handler));
            return;
        }

        if (desktopName.isEmpty())
        {
            writeNullReference (writer);
            return;
        }

        writer.container (DBUS_TYPE_STRUCT, nullptr, [this] (DBusMessageWriter& reference)
                          { reference.string (desktopName).objectPath (desktopPath); });
    }

    //==============================================================================
    // Events, sent as the desktop's toolkits send them: detail, two numbers, a value, no properties.
    void emit (const juce::String& path, const char* interface, const char* member, const juce::String& detail, int detail1, int detail2, const std::function<void (DBusMessageWriter&)>& value, const char* valueSignature = "s")
    {
        if (! isConnected())
            return;

        auto* message = dbus->message_new_signal (path.toRawUTF8(), interface, member);

        if (message == nullptr)
            return;

        DBusMessageWriter writer (*dbus, message);
        writer.string (detail).int32 (detail1).int32 (detail2);
        writer.container (DBUS_TYPE_VARIANT, valueSignature, value);
        writer.container (DBUS_TYPE_ARRAY, "{sv}", [] (DBusMessageWriter&) {});
        accessibilityBus->send (message);
    }

    void emitSimple (const juce::String& path, const char* interface, const char* member, const juce::String& detail, int detail1 = 0, int detail2 = 0)
    {
        emit (
            path,
            interface,
            member,
            detail,
            detail1,
            detail2,
            [] (DBusMessageWriter& v)
            { v.int32 (0); },
            "i");
    }

    void emitState (int id, int state, bool on)
    {
        if (auto* name = stateName (state))
            emitSimple (pathOf (id), "org.a11y.atspi.Event.Object", "StateChanged", name, on ? 1 : 0);
    }

    void emitChildChange (const juce::String& parentPath, bool added, int index, const juce::String& childPath)
    {
        emit (
            parentPath,
            "org.a11y.atspi.Event.Object",
            "ChildrenChanged",
            added ? "add" : "remove",
            index,
            0,
            [&] (DBusMessageWriter& v)
            { v.container (DBUS_TYPE_STRUCT, nullptr, [&] (DBusMessageWriter& reference)
                           { reference.string (accessibilityBus->uniqueName()).objectPath (childPath); }); },
            "(so)");
    }

    void windowOpenedOrClosed (const Handler& window, bool opened)
    {
        const auto path = pathOf (window);
        const auto windows = topLevelWindows();
        const auto index = (int) (std::find (windows.begin(), windows.end(), &window) - windows.begin());

        if (opened)
        {
            emitChildChange (kRootPath, true, index, path);
            emitSimple (path, "org.a11y.atspi.Event.Window", "Create", "");
        }
        else
        {
            emitSimple (path, "org.a11y.atspi.Event.Window", "Destroy", "");
            emitChildChange (kRootPath, false, index, path);
        }

        syncActiveWindow();
    }

    void focusMovedTo (const Handler& handler)
    {
        const auto id = expose (handler);

        if (id == lastFocus)
            return;

        syncActiveWindow();

        if (auto previous = known.find (lastFocus); previous != known.end() && handlerOf (lastFocus) != nullptr)
        {
            previous->second.states &= ~(StateBits { 1 } << ATSPI_STATE_FOCUSED);
            emitState (lastFocus, ATSPI_STATE_FOCUSED, false);
        }

        lastFocus = id;
        announceFocus (id);
    }

    void announceFocus (int id)
    {
        known[id].states |= StateBits { 1 } << ATSPI_STATE_FOCUSED;
        emitState (id, ATSPI_STATE_FOCUSED, true);
        emitSimple (pathOf (id), "org.a11y.atspi.Event.Focus", "Focus", "");
    }

    // The window that has the keyboard: Window:Activate and Deactivate as it changes.
    void syncActiveWindow()
    {
        const Handler* active = nullptr;

        for (auto* window : topLevelWindows())
            if (auto* peer = window->getComponent().getPeer(); peer != nullptr && peer->isFocused())
                active = window;

        const auto activeId = active != nullptr ? expose (*active) : 0;

        if (activeId == activeWindow)
            return;

        if (handlerOf (activeWindow) != nullptr)
        {
            known[activeWindow].states &= ~(StateBits { 1 } << ATSPI_STATE_ACTIVE);
            emitState (activeWindow, ATSPI_STATE_ACTIVE, false);
            emitSimple (pathOf (activeWindow), "org.a11y.atspi.Event.Window", "Deactivate", "");
        }

        activeWindow = activeId;

        if (activeId != 0)
        {
            known[activeId].states |= StateBits { 1 } << ATSPI_STATE_ACTIVE;
            emitState (activeId, ATSPI_STATE_ACTIVE, true);
            emitSimple (pathOf (activeId), "org.a11y.atspi.Event.Window", "Activate", "");

            // A screen reader reads the focus of a window it is told is active from the focus
            // event that follows, as GTK sends it. The focus may have come before the window was
            // active (at start-up, before the registry knew the program): it is told again.
            if (auto* focus = focusNow(); focus != nullptr && topLevelOf (focus) == active)
            {
                if (expose (*focus) == lastFocus)
                    announceFocus (lastFocus);
                else
                    focusMovedTo (*focus);
            }
        }
    }

    // What was last told about each object; what differs now is sent as events.
    struct Snapshot
    {
        juce::String name, description, text;
        StateBits states = 0;
        bool childrenReported = false;
        int choice = 0; // the number of the box's choice object, new for each choice

        std::vector<int> children;
    };

    const Handler* focusNow() const
    {
        return focusedHandler (handlerOf (lastFocus));
    }

    Snapshot snapshotOf (const Handler& handler, const Snapshot& before) const
    {
        Snapshot now;
        now.name = nameOf (handler);
        now.description = handler.getDescription();
        now.text = textOf (handler);
        now.states = stateOf (handler, &handler == focusNow());
        now.childrenReported = before.childrenReported;
        now.choice = before.choice;
        return now;
    }

    void handleAsyncUpdate() override
    {
        if (! isConnected())
            return;

        syncActiveWindow();

        if (auto* focus = focusNow(); focus != nullptr && idOf (*focus) != lastFocus)
            focusMovedTo (*focus);

        for (auto& [id, before] : std::map<int, Snapshot> (known))
        {
            auto* current = handlerOf (id);

            if (current == nullptr)
            {
                forget (id);
                continue;
            }

            const auto& handler = *current;
            auto now = snapshotOf (handler, before);
            const auto path = pathOf (id);

            if (now.name != before.name)
                emit (path, "org.a11y.atspi.Event.Object", "PropertyChange", "accessible-name", 0, 0, [&] (DBusMessageWriter& v)
                      { v.string (now.name); });

            if (now.description != before.description)
                emit (path, "org.a11y.atspi.Event.Object", "PropertyChange", "accessible-description", 0, 0, [&] (DBusMessageWriter& v)
                      { v.string (now.description); });

            if (now.text != before.text)
            {
                textChanged (handler, path, before.text, now.text);

                if (handler.getRole() == juce::AccessibilityRole::comboBox)
                    now.choice = choiceChanged (handler, id, before);
            }

            for (int state = 0; state < ATSPI_STATE_LAST_DEFINED; ++state)
            {
                const auto bit = StateBits { 1 } << state;

                if ((now.states & bit) != (before.states & bit) && state != ATSPI_STATE_FOCUSED && state != ATSPI_STATE_ACTIVE)
                    emitState (id, state, (now.states & bit) != 0);
            }

            // Focus and activity are sent as they happen; keep what was sent.
            const auto sentBits = (StateBits { 1 } << ATSPI_STATE_FOCUSED) | (StateBits { 1 } << ATSPI_STATE_ACTIVE);
            now.states = (now.states & ~sentBits) | (before.states & sentBits);

            if (before.childrenReported)
                now.children = childrenChanged (path, before.children, childrenOf (&handler));

            known[id] = now;
        }
    }

    void textChanged (const Handler& handler, const juce::String& path, const juce::String& before, const juce::String& now)
    {
        emit (path, "org.a11y.atspi.Event.Object", "TextChanged", "delete", 0, before.length(), [&] (DBusMessageWriter& v)
              { v.string (before); });
        emit (path, "org.a11y.atspi.Event.Object", "TextChanged", "insert", 0, now.length(), [&] (DBusMessageWriter& v)
              { v.string (now); });

        if (hasNumericValue (handler))
            emit (
                path,
                "org.a11y.atspi.Event.Object",
                "PropertyChange",
                "accessible-value",
                0,
                0,
                [&] (DBusMessageWriter& v)
                { v.real (handler.getValueInterface()->getCurrentValue()); },
                "d");
    }

    juce::String choicePath (int boxId, int choice) const
    {
        return pathOf (boxId) + "/" + kChoiceName + juce::String (choice);
    }

    juce::String choicePath (const Handler& box)
    {
        const auto id = expose (box);
        return choicePath (id, known[id].choice);
    }

    /** The new choice's number. Only the focused box tells of its selection: Orca's default
        script moves its focus to what any box selects (a box another changed, say). */
    int choiceChanged (const Handler& box, int id, const Snapshot& before)
    {
        const auto choice = nextChoice++;
        const auto index = (int) childrenOf (&box).size();
        const auto path = pathOf (id);

        if (before.text.isNotEmpty())
            emitChildChange (path, false, index, choicePath (id, before.choice));

        if (showsChoice (box))
        {
            emitChildChange (path, true, index, choicePath (id, choice));

            if (&box == focusNow())
                emitSimple (path, "org.a11y.atspi.Event.Object", "SelectionChanged", "");
        }

        return choice;
    }

    std::vector<int> childrenChanged (const juce::String& path, const std::vector<int>& before, const std::vector<const Handler*>& children)
    {
        std::vector<int> now;

        for (auto* child : children)
            now.push_back (expose (*child));

        for (size_t i = before.size(); i-- > 0;)
            if (std::find (now.begin(), now.end(), before[i]) == now.end())
                emitChildChange (path, false, (int) i, pathOf (before[i]));

        for (size_t i = 0; i < now.size(); ++i)
            if (std::find (before.begin(), before.end(), now[i]) == before.end())
                emitChildChange (path, true, (int) i, pathOf (now[i]));

        return now;
    }

    void globalFocusChanged (juce::Component*) override
    {
        if (isConnected())
            triggerAsyncUpdate();
    }

    //==============================================================================
    // Method calls on the objects.
    DBusHandlerResult objectCall (DBusMessage* message)
    {
        if (dbus->message_get_type (message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;

        const juce::String path (juce::String::fromUTF8 (dbus->message_get_path (message)));
        const Handler* handler = nullptr;
        const auto isRoot = path == kRootPath;

        // A box's choice: <box's path>/choice<number>, only while the box shows it.
        const auto choiceText = path.fromLastOccurrenceOf (juce::String ("/") + kChoiceName, false, false);
        const auto isChoice = ! isRoot && path.contains (juce::String ("/") + kChoiceName) && choiceText.containsOnly ("0123456789") && choiceText.isNotEmpty();
        const auto objectPath = isChoice ? path.upToLastOccurrenceOf ("/", false, false) : path;

        if (! isRoot)
        {
            const auto idText = objectPath.fromLastOccurrenceOf ("/", false, false);
            handler = idText.containsOnly ("0123456789") && idText.isNotEmpty() ? handlerOf (idText.getIntValue()) : nullptr;

            if (isChoice && handler != nullptr && (! showsChoice (*handler) || known[idOf (*handler)].choice != choiceText.getIntValue()))
                handler = nullptr;

            if (handler == nullptr)
                return replyError (message, errorName ("UnknownObject"), "The object does not exist (any more).");
        }

        const auto* interfaceName = dbus->message_get_interface (message);
        const auto* memberName = dbus->message_get_member (message);
        const juce::String interface (juce::String::fromUTF8 (interfaceName != nullptr ? interfaceName : ""));
        const juce::String member (juce::String::fromUTF8 (memberName != nullptr ? memberName : ""));
        const juce::String signature (juce::String::fromUTF8 (dbus->message_get_signature (message)));
        auto* reply = dbus->message_new_method_return (message);

        if (reply == nullptr)
            return DBUS_HANDLER_RESULT_NEED_MEMORY;

        DBusMessageReader args (*dbus, message);
        DBusMessageWriter out (*dbus, reply);
        const auto answered = isChoice ? answerChoice (*handler, interface, member, signature, args, out)
                                       : answer (handler, interface, member, signature, args, out);

        if (answered.isNotEmpty())
        {
            dbus->message_unref (reply);
            return replyError (message, errorName (answered.toRawUTF8()), "Unknown method, interface, property or arguments for this object.");
        }

        accessibilityBus->send (reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    DBusHandlerResult replyError (DBusMessage* message, const juce::String& name, const char* text)
    {
        accessibilityBus->send (dbus->message_new_error (message, name.toRawUTF8(), text));
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    juce::StringArray interfacesOf (const Handler* handler) const
    {
        if (handler == nullptr)
            return { kAccessibleInterface, kApplicationInterface };

        juce::StringArray result { kAccessibleInterface, kComponentInterface };

        if (! actionsOf (*handler).empty())
            result.add (kActionInterface);

        if (hasTextValue (*handler))
            result.add (kTextInterface);

        if (hasNumericValue (*handler))
            result.add (kValueInterface);

        if (handler->getRole() == juce::AccessibilityRole::comboBox)
            result.add (kSelectionInterface);

        return result;
    }

    /** Writes the reply's arguments; returns the D-Bus error's name when the call has none. */
    juce::String answer (const Handler* handler, const juce::String& interface, const juce::String& member, const juce::String& signature, DBusMessageReader& args, DBusMessageWriter& out)
    {
        if (auto* refusal = refusalOf (interface, member, signature))
            return refusal;

        if (interface == kPropertiesInterface)
            return answerProperties (handler, member, args, out);

        if (interface == kIntrospectableInterface)
        {
            juce::String xml ("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n");

            for (auto& name : interfacesOf (handler))
                xml << "  <interface name=\"" << name << "\"/>\n";

            out.string (xml + "</node>\n");
            return {};
        }

        if (! interfacesOf (handler).contains (interface))
            return "UnknownInterface";

        if (interface == kAccessibleInterface)
            return answerAccessible (handler, member, args, out);

        if (handler == nullptr) // the application's GetLocale
        {
            out.string (juce::SystemStats::getUserLanguage());
            return {};
        }

        if (interface == kComponentInterface)
            return answerComponent (*handler, member, args, out);

        if (interface == kActionInterface)
            return answerAction (*handler, member, args, out);

        if (interface == kSelectionInterface)
            return answerSelection (*handler, member, args, out);

        return answerText (*handler, member, args, out);
    }

    juce::String answerAccessible (const Handler* handler, const juce::String& member, DBusMessageReader& args, DBusMessageWriter& out)
    {
        if (member == "GetChildAtIndex")
        {
            const auto children = reportChildren (handler);
            const auto index = args.int32();

            if (index == (int) children.size() && handler != nullptr && showsChoice (*handler))
                writeChoice (out, *handler);
            else if (index < 0 || index >= (int) children.size())
                return "InvalidArgs";
            else
                writeReference (out, children[(size_t) index]);
        }
        else if (member == "GetChildren")
        {
            const auto children = reportChildren (handler);
            out.container (DBUS_TYPE_ARRAY, "(so)", [&] (DBusMessageWriter& list)
                           {
                               for (auto* child : children)
                                   writeReference (list, child);

                               if (handler != nullptr && showsChoice (*handler))
                                   writeChoice (list, *handler); });
        }
        else if (member == "GetIndexInParent")
        {
            const auto siblings = handler != nullptr ? childrenOf (parentOf (*handler)) : std::vector<const Handler*>();
            const auto found = std::find (siblings.begin(), siblings.end(), handler);
            out.int32 (found != siblings.end() ? (int) (found - siblings.begin()) : -1);
        }
        else if (member == "GetRelationSet")
        {
            out.container (DBUS_TYPE_ARRAY, "(ua(so))", [&] (DBusMessageWriter& relations)
                           { writeRelations (relations, handler); });
        }
        else if (member == "GetRole")
        {
            out.uint32 ((juce::uint32) (handler != nullptr ? roleOf (*handler) : kApplicationRole).atspi);
        }
        else if (member == "GetRoleName" || member == "GetLocalizedRoleName")
        {
            out.string ((handler != nullptr ? roleOf (*handler) : kApplicationRole).name);
        }
        else if (member == "GetState")
        {
            const auto bits = handler != nullptr ? stateOf (*handler, handler == focusNow()) : StateBits { 0 };
            out.container (DBUS_TYPE_ARRAY, "u", [bits] (DBusMessageWriter& words)
                           { words.uint32 ((juce::uint32) (bits & 0xffffffffu)).uint32 ((juce::uint32) (bits >> 32)); });
        }
        else if (member == "GetAttributes")
        {
            // Orca 48 reads a combo box's choice from "valuetext", as web browsers give it; with
            // no such attribute it takes the box's name for its choice.
            const auto valueText = handler != nullptr && handler->getRole() == juce::AccessibilityRole::comboBox ? textOf (*handler) : juce::String();
            out.container (DBUS_TYPE_ARRAY, "{ss}", [&valueText] (DBusMessageWriter& attributes)
                           {
                               attributes.container (DBUS_TYPE_DICT_ENTRY, nullptr, [] (DBusMessageWriter& entry)
                                                     { entry.string ("toolkit").string ("JUCE"); });

                               if (valueText.isNotEmpty())
                                   attributes.container (DBUS_TYPE_DICT_ENTRY, nullptr, [&valueText] (DBusMessageWriter& entry)
                                                         { entry.string ("valuetext").string (valueText); }); });
        }
        else if (member == "GetApplication")
        {
            writeReference (out, nullptr);
        }
        else // GetInterfaces
        {
            out.container (DBUS_TYPE_ARRAY, "s", [&] (DBusMessageWriter& names)
                           {
                               for (auto& name : interfacesOf (handler))
                                   names.string (name); });
        }

        return {};
    }

    std::vector<const Handler*> reportChildren (const Handler* handler)
    {
        auto children = childrenOf (handler);
        std::vector<int> childIds;

        for (auto* child : children)
            childIds.push_back (expose (*child));

        // The application's children (its windows) are told of as they open and close.
        if (handler != nullptr)
        {
            auto& snapshot = known[expose (*handler)];
            snapshot.childrenReported = true;
            snapshot.children = childIds;
        }

        return children;
    }

    void writeRelations (DBusMessageWriter& relations, const Handler* handler)
    {
        if (handler == nullptr)
            return;

        const auto writeRelation = [&] (AtspiRelationType type, const std::vector<const juce::Component*>& targets)
        {
            std::vector<const Handler*> targetHandlers;

            for (auto* target : targets)
                if (auto* targetHandler = target != nullptr ? const_cast<juce::Component*> (target)->getAccessibilityHandler() : nullptr)
                    targetHandlers.push_back (targetHandler);

            if (targetHandlers.empty())
                return;

            relations.container (DBUS_TYPE_STRUCT, nullptr, [&] (DBusMessageWriter& relation)
                                 {
                                     relation.uint32 ((juce::uint32) type);
                                     relation.container (DBUS_TYPE_ARRAY, "(so)", [&] (DBusMessageWriter& list)
                                                         {
                                                             for (auto* target : targetHandlers)
                                                                 writeReference (list, target);
                                                         }); });
        };

        const auto& component = handler->getComponent();

        if (auto* label = dynamic_cast<const juce::Label*> (&component))
            writeRelation (ATSPI_RELATION_LABEL_FOR, controlsNamedBy (*label));
        else if (auto* namedBy = labelOf (component))
            writeRelation (ATSPI_RELATION_LABELLED_BY, { namedBy });
    }

    juce::String answerComponent (const Handler& handler, const juce::String& member, DBusMessageReader& args, DBusMessageWriter& out)
    {
        const auto bounds = screenBoundsOf (handler);

        if (member == "Contains" || member == "GetAccessibleAtPoint")
        {
            const auto x = args.int32();
            const auto y = args.int32();
            const auto point = juce::Point<int> (x, y) + originFor (handler, args.uint32());

            if (member == "Contains")
            {
                out.boolean (bounds.contains (point));
                return {};
            }

            for (auto* child : childrenOf (&handler))
            {
                if (screenBoundsOf (*child).contains (point))
                {
                    writeReference (out, child);
                    return {};
                }
            }

            writeNullReference (out);
            return {};
        }

        if (member == "GetExtents" || member == "GetPosition")
        {
            const auto shown = bounds - originFor (handler, args.uint32());

            if (member == "GetExtents")
                out.container (DBUS_TYPE_STRUCT, nullptr, [shown] (DBusMessageWriter& box)
                               { box.int32 (shown.getX()).int32 (shown.getY()).int32 (shown.getWidth()).int32 (shown.getHeight()); });
            else
                out.int32 (shown.getX()).int32 (shown.getY());

            return {};
        }

        if (member == "GetSize")
            out.int32 (bounds.getWidth()).int32 (bounds.getHeight());
        else if (member == "GetLayer")
            out.uint32 (isTopLevel (handler) ? ATSPI_LAYER_WINDOW : ATSPI_LAYER_WIDGET);
        else if (member == "GetMDIZOrder")
            out.int16 (0);
        else if (member == "GetAlpha")
            out.real (1.0);
        else // GrabFocus
        {
            const auto focusable = handler.getCurrentState().isFocusable();

            if (focusable)
                const_cast<Handler&> (handler).grabFocus();

            out.boolean (focusable);
        }

        return {};
    }

    juce::String answerAction (const Handler& handler, const juce::String& member, DBusMessageReader& args, DBusMessageWriter& out)
    {
        const auto actions = actionsOf (handler);

        if (member == "GetActions")
        {
            out.container (DBUS_TYPE_ARRAY, "(sss)", [&] (DBusMessageWriter& list)
                           {
                               for (auto& action : actions)
                                   list.container (DBUS_TYPE_STRUCT, nullptr, [&] (DBusMessageWriter& entry)
                                                   { entry.string (action.name).string (action.name).string (""); }); });
            return {};
        }

        const auto index = args.int32();

        if (index < 0 || index >= (int) actions.size())
            return "InvalidArgs";

        const auto& action = actions[(size_t) index];

        if (member == "DoAction")
        {
            // After the reply: an action may open a modal loop (an alert), which must not run
            // inside the bus's dispatch. The object may be gone by then.
            juce::MessageManager::callAsync ([weak = juce::WeakReference<Impl> (this), id = idOf (handler), type = action.type]
                                             {
                                                 if (auto* self = weak.get())
                                                     if (auto* target = self->handlerOf (id))
                                                         target->getActions().invoke (type); });
            out.boolean (true);
        }
        else if (member == "GetKeyBinding")
            out.string ("");
        else
            out.string (action.name);

        return {};
    }

    // A box's selection: its one choice, which the box's own keys change.
    juce::String answerSelection (const Handler& box, const juce::String& member, DBusMessageReader& args, DBusMessageWriter& out)
    {
        const auto index = member == "SelectAll" || member == "ClearSelection" ? -1 : args.int32();

        if (member == "GetSelectedChild")
        {
            if (index == 0 && showsChoice (box))
                writeChoice (out, box);
            else
                writeNullReference (out);
        }
        else if (member == "IsChildSelected")
            out.boolean (showsChoice (box) && index == (int) childrenOf (&box).size());
        else
            out.boolean (false);

        return {};
    }

    // The object of a box's choice: a selected menu item named by it, a leaf.
    juce::String answerChoice (const Handler& box, const juce::String& interface, const juce::String& member, const juce::String& signature, DBusMessageReader& args, DBusMessageWriter& out)
    {
        if (auto* refusal = refusalOf (interface, member, signature))
            return refusal;

        if (interface == kIntrospectableInterface)
        {
            out.string (juce::String ("<node>\n  <interface name=\"") + kAccessibleInterface + "\"/>\n</node>\n");
            return {};
        }

        const auto requested = interface == kPropertiesInterface ? args.string() : interface;

        if (requested != kAccessibleInterface)
            return "UnknownInterface";

        const auto properties = [&] (const PropertyWriter& property)
        {
            property ("Name", "s", [&] (DBusMessageWriter& v)
                      { v.string (textOf (box)); });
            property ("Description", "s", [] (DBusMessageWriter& v)
                      { v.string (""); });
            property ("Parent", "(so)", [&] (DBusMessageWriter& v)
                      { writeReference (v, &box); });
            property ("ChildCount", "i", [] (DBusMessageWriter& v)
                      { v.int32 (0); });
            property ("Locale", "s", [] (DBusMessageWriter& v)
                      { v.string (juce::SystemStats::getUserLanguage()); });
            property ("AccessibleId", "s", [] (DBusMessageWriter& v)
                      { v.string (""); });
        };

        if (member == "Get")
        {
            const auto name = args.string();
            bool found = false;
            properties ([&] (const char* propertyName, const char* type, const std::function<void (DBusMessageWriter&)>& value)
                        {
                            if (! found && name == propertyName)
                            {
                                found = true;
                                out.container (DBUS_TYPE_VARIANT, type, value);
                            } });
            return found ? juce::String() : juce::String ("UnknownProperty");
        }

        if (member == "GetAll")
        {
            out.container (DBUS_TYPE_ARRAY, "{sv}", [&] (DBusMessageWriter& all)
                           { properties ([&] (const char* name, const char* type, const std::function<void (DBusMessageWriter&)>& value)
                                         { all.container (DBUS_TYPE_DICT_ENTRY, nullptr, [&] (DBusMessageWriter& entry)
                                                          {
                                                              entry.string (name);
                                                              entry.container (DBUS_TYPE_VARIANT, type, value); }); }); });
            return {};
        }

        if (member == "Set")
            return "PropertyReadOnly";

        if (member == "GetChildAtIndex")
            return "InvalidArgs";

        if (member == "GetChildren" || member == "GetRelationSet" || member == "GetAttributes")
            out.container (DBUS_TYPE_ARRAY, member == "GetChildren" ? "(so)" : (member == "GetAttributes" ? "{ss}" : "(ua(so))"), [] (DBusMessageWriter&) {});
        else if (member == "GetIndexInParent")
            out.int32 ((int) childrenOf (&box).size());
        else if (member == "GetRole")
            out.uint32 ((juce::uint32) ATSPI_ROLE_MENU_ITEM);
        else if (member == "GetRoleName" || member == "GetLocalizedRoleName")
            out.string ("menu item");
        else if (member == "GetState")
        {
            const auto shown = (StateBits { 1 } << ATSPI_STATE_ENABLED) | (StateBits { 1 } << ATSPI_STATE_SENSITIVE) | (StateBits { 1 } << ATSPI_STATE_VISIBLE) | (StateBits { 1 } << ATSPI_STATE_SHOWING);
            const auto bits = (stateOf (box, false) & shown) | (StateBits { 1 } << ATSPI_STATE_SELECTABLE) | (StateBits { 1 } << ATSPI_STATE_SELECTED);
            out.container (DBUS_TYPE_ARRAY, "u", [bits] (DBusMessageWriter& words)
                           { words.uint32 ((juce::uint32) (bits & 0xffffffffu)).uint32 ((juce::uint32) (bits >> 32)); });
        }
        else if (member == "GetApplication")
            writeReference (out, nullptr);
        else // GetInterfaces
            out.container (DBUS_TYPE_ARRAY, "s", [] (DBusMessageWriter& names)
                           { names.string (kAccessibleInterface); });

        return {};
    }

    juce::String answerText (const Handler& handler, const juce::String& member, DBusMessageReader& args, DBusMessageWriter& out)
    {
        const auto text = textOf (handler);
        const auto length = text.length();
        const auto clamp = [length] (int offset)
        { return offset < 0 || offset > length ? length : offset; };

        if (member == "GetText")
        {
            const auto start = juce::jlimit (0, length, args.int32());
            out.string (text.substring (start, clamp (args.int32())));
        }
        else if (member == "GetTextAtOffset" || member == "GetStringAtOffset")
        {
            // The whole text is one line: a box's choice, a label.
            out.string (text).int32 (0).int32 (length);
        }
        else if (member == "GetCharacterAtOffset")
        {
            const auto offset = args.int32();
            out.int32 (offset >= 0 && offset < length ? (int) text[offset] : 0);
        }
        else if (member == "GetNSelections")
            out.int32 (0);
        else if (member == "GetDefaultAttributes")
            out.container (DBUS_TYPE_ARRAY, "{ss}", [] (DBusMessageWriter&) {});
        else // GetAttributes
        {
            out.container (DBUS_TYPE_ARRAY, "{ss}", [] (DBusMessageWriter&) {});
            out.int32 (0).int32 (length);
        }

        return {};
    }

    //==============================================================================
    // org.freedesktop.DBus.Properties
    juce::String answerProperties (const Handler* handler, const juce::String& member, DBusMessageReader& args, DBusMessageWriter& out)
    {
        if (member == "Get")
        {
            const auto interface = args.string();
            const auto property = args.string();
            bool found = false;
            writeProperties (handler, interface, [&] (const char* name, const char* type, const std::function<void (DBusMessageWriter&)>& value)
                             {
                                 if (found || property != name)
                                     return;

                                 found = true;
                                 out.container (DBUS_TYPE_VARIANT, type, value); });
            return found ? juce::String() : juce::String ("UnknownProperty");
        }

        if (member == "GetAll")
        {
            const auto interface = args.string();

            if (! interfacesOf (handler).contains (interface))
                return "UnknownInterface";

            out.container (DBUS_TYPE_ARRAY, "{sv}", [&] (DBusMessageWriter& all)
                           { writeProperties (handler, interface, [&] (const char* name, const char* type, const std::function<void (DBusMessageWriter&)>& value)
                                              { all.container (DBUS_TYPE_DICT_ENTRY, nullptr, [&] (DBusMessageWriter& entry)
                                                               {
                                                                   entry.string (name);
                                                                   entry.container (DBUS_TYPE_VARIANT, type, value); }); }); });
            return {};
        }

        // Set: the registry numbers the applications it knows.
        const auto interface = args.string();
        const auto property = args.string();
        auto value = args.recurse();

        if (handler == nullptr && interface == kApplicationInterface && property == "Id" && value.type() == DBUS_TYPE_INT32)
        {
            applicationId = value.int32();
            return {};
        }

        return "PropertyReadOnly";
    }

    using PropertyWriter = std::function<void (const char* name, const char* type, const std::function<void (DBusMessageWriter&)>& value)>;

    void writeProperties (const Handler* handler, const juce::String& interface, const PropertyWriter& property)
    {
        if (! interfacesOf (handler).contains (interface))
            return;

        if (interface == kAccessibleInterface)
        {
            const auto name = handler != nullptr ? nameOf (*handler) : juce::String (JUCE_APPLICATION_NAME_STRING);
            const auto description = handler != nullptr ? handler->getDescription() : juce::String();
            property ("Name", "s", [&] (DBusMessageWriter& v)
                      { v.string (name); });
            property ("Description", "s", [&] (DBusMessageWriter& v)
                      { v.string (description); });
            property ("Parent", "(so)", [&] (DBusMessageWriter& v)
                      { writeParent (v, handler); });
            property ("ChildCount", "i", [&] (DBusMessageWriter& v)
                      { v.int32 ((int) reportChildren (handler).size() + (handler != nullptr && showsChoice (*handler) ? 1 : 0)); });
            property ("Locale", "s", [] (DBusMessageWriter& v)
                      { v.string (juce::SystemStats::getUserLanguage()); });
            property ("AccessibleId", "s", [&] (DBusMessageWriter& v)
                      { v.string (handler != nullptr ? handler->getComponent().getComponentID() : juce::String()); });
        }
        else if (interface == kApplicationInterface)
        {
            property ("ToolkitName", "s", [] (DBusMessageWriter& v)
                      { v.string ("JUCE"); });
            property ("Version", "s", [] (DBusMessageWriter& v)
                      { v.string (juce::SystemStats::getJUCEVersion()); });
            property ("AtspiVersion", "s", [] (DBusMessageWriter& v)
                      { v.string ("2.1"); });
            property ("Id", "i", [this] (DBusMessageWriter& v)
                      { v.int32 (applicationId); });
        }
        else if (interface == kActionInterface)
        {
            property ("NActions", "i", [&] (DBusMessageWriter& v)
                      { v.int32 ((int) actionsOf (*handler).size()); });
        }
        else if (interface == kTextInterface)
        {
            const auto length = textOf (*handler).length();
            property ("CharacterCount", "i", [length] (DBusMessageWriter& v)
                      { v.int32 (length); });
            property ("CaretOffset", "i", [] (DBusMessageWriter& v)
                      { v.int32 (0); });
        }
        else if (interface == kSelectionInterface)
        {
            property ("NSelectedChildren", "i", [&] (DBusMessageWriter& v)
                      { v.int32 (showsChoice (*handler) ? 1 : 0); });
        }
        else if (interface == kValueInterface)
        {
            auto* value = handler->getValueInterface();
            const auto range = value->getRange();
            property ("MinimumValue", "d", [range] (DBusMessageWriter& v)
                      { v.real (range.getMinimumValue()); });
            property ("MaximumValue", "d", [range] (DBusMessageWriter& v)
                      { v.real (range.getMaximumValue()); });
            property ("MinimumIncrement", "d", [range] (DBusMessageWriter& v)
                      { v.real (range.getInterval()); });
            property ("CurrentValue", "d", [value] (DBusMessageWriter& v)
                      { v.real (value->getCurrentValue()); });
            property ("Text", "s", [value] (DBusMessageWriter& v)
                      { v.string (value->getCurrentValueAsString()); });
        }
    }

    //==============================================================================
    const DBusLibrary* dbus = nullptr;
    std::unique_ptr<BusConnection> session;
    std::unique_ptr<BusConnection> accessibilityBus;
    bool isEnabled = false, screenReaderEnabled = false, askingForAddress = false, embedded = false;
    juce::String desktopName, desktopPath;
    int applicationId = 0;

    std::map<const juce::Component*, int> ids;
    std::map<int, juce::Component::SafePointer<juce::Component>> components;
    std::map<int, Snapshot> known;
    int nextId = 1, lastFocus = 0, activeWindow = 0, nextChoice = 1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Impl)
};

AtSpiBridge::AtSpiBridge()
    : impl (std::make_unique<Impl>())
{
}

AtSpiBridge::~AtSpiBridge() = default;
} // namespace KAVO_Plumeda
#endif
