// The tray icon over GDBus: org.kde.StatusNotifierItem on the name
// org.kde.StatusNotifierItem-<pid>-<n>, object /StatusNotifierItem, and its
// menu through libdbusmenu-glib's server at /MenuBar on the same bus.
//
// Hosts never poll: every change of the tooltip is announced with NewToolTip,
// and menu changes go out as dbusmenu's property updates.

#include "platform/status_notifier_tray.hpp"

#include <unistd.h>

#include <atomic>
#include <map>
#include <string>

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

namespace quorvel::platform {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
// Used twice and has to agree: build_menu puts the dbusmenu server at this path, and the Menu
// property tells hosts to look for it there.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemId = "com.quorvel.apps";
constexpr const char* kItemTitle = "Quorvel Apps";

// The contract with the host. GDBus checks calls and property reads against it, so a property
// declared here needs a branch in on_get_property that returns exactly the declared type.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// One item per process is the rule; the counter keeps two apart where a
// process makes more (tests).
std::atomic<int> item_count{0};

}  // namespace

// Every GDBus and GObject callback gets this object's address as its user data, so it has to stay
// in one place from the first registration until the destructor has undone the last.
struct StatusNotifierTray::Impl {
    TrayView view;
    TrayEvents events;
    std::string bus_name;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    GCancellable* cancellable = nullptr;
    // For this id and the three after it, 0 means nothing was registered, and the destructor then
    // skips that step.
    guint object_id = 0;
    guint own_id = 0;
    guint watch_id = 0;
    guint host_signal_id = 0;
    DbusmenuServer* server = nullptr;
    DbusmenuMenuitem* root = nullptr;
    // Borrowed pointers: root holds the references, so they are valid only as long as root is.
    std::vector<DbusmenuMenuitem*> items;  // aligned with view.menu
    // Has only the entries with a non-empty id, which are also exactly the items with an
    // activation handler; the destructor relies on that to disconnect them.
    std::map<DbusmenuMenuitem*, std::string> ids;

    void report_host(bool present) {
        if (events.host_changed) events.host_changed(present);
    }

    // Builds a new a(iiay) value on each read. Without icon data the array is empty but still has
    // the declared type.
    GVariant* icon_pixmap() const {
        GVariantBuilder pixmaps;
        g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
        if (!view.icon_argb.empty()) {
            // The element size is 1, so size() has to be a count of bytes; they are copied into
            // the variant and go out in the order the view holds them.
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, view.icon_argb.data(),
                                                        view.icon_argb.size(), 1);
            // The @ takes the finished byte array as it is, and its floating reference with it, so
            // there is nothing to unref here.
            g_variant_builder_add(&pixmaps, "(ii@ay)", view.icon_width, view.icon_height, bytes);
        }
        return g_variant_builder_end(&pixmaps);
    }

    // The four fields are icon name, icon pixmaps, title and description; the first two stay
    // empty. g_variant_new copies the strings, so the locals may end with the call.
    GVariant* tooltip() const {
        std::string title = tooltip_markup_text(view.tooltip.title);
        std::string description = tooltip_markup_text(view.tooltip.description);
        return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                             title.c_str(), description.c_str());
    }

    // A null destination broadcasts the signal to whoever listens. Without a session bus this does
    // nothing, which lets set_tooltip run on a tray that never got a connection.
    void emit(const char* signal, GVariant* args = nullptr) {
        if (bus) g_dbus_connection_emit_signal(bus, nullptr, kItemPath, kItemInterface, signal, args, nullptr);
    }

    // Shared by build_menu for new items and set_menu for changed ones. It sets only what may
    // change later: label, enabled and check state. What makes an item a separator or a check box
    // is set once, in build_menu.
    static void apply(DbusmenuMenuitem* item, const TrayMenuEntry& entry) {
        if (entry.kind == TrayEntryKind::Separator) return;
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, menu_label_text(entry.text).c_str());
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
        if (entry.kind == TrayEntryKind::Check) {
            dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                               entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                             : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
        }
    }

    void build_menu() {
        root = dbusmenu_menuitem_new();
        for (const TrayMenuEntry& entry : view.menu) {
            DbusmenuMenuitem* item = dbusmenu_menuitem_new();
            if (entry.kind == TrayEntryKind::Separator) {
                dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
            } else if (entry.kind == TrayEntryKind::Check) {
                dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
            }
            apply(item, entry);
            // An entry without an id gets no handler, so choosing it reports nothing.
            if (!entry.id.empty()) {
                ids.emplace(item, entry.id);
                g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&Impl::on_item_activated),
                                 this);
            }
            dbusmenu_menuitem_child_append(root, item);
            items.push_back(item);
            g_object_unref(item);  // the root holds it
        }
        // The server gets the root only after all children are attached and filled in, so the
        // first layout a host reads is the whole menu.
        server = dbusmenu_server_new(kMenuPath);
        dbusmenu_server_set_root(server, root);
    }

    // Runs each time a watcher appears, so a restarted watcher learns of the item again. Only the
    // bus name is sent, which is why it has to be owned by then. A timeout of -1 means GDBus's
    // default.
    void register_with_watcher() {
        g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
                               &Impl::on_registered, this);
    }

    // Asked after each successful registration and each time a host registers. The expected reply
    // type (v) turns any other shape into an error, so on_host_answer can unpack the reply without
    // checking it first.
    void ask_for_host() {
        g_dbus_connection_call(bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &Impl::on_host_answer,
                               this);
    }

    // ---- callbacks -------------------------------------------------------------

    static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        auto it = self->ids.find(item);
        if (it != self->ids.end() && self->events.clicked) self->events.clicked(it->second);
    }

    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                          GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // The reply goes out before the handler runs, so the host does not wait for whatever
        // activation does. All four methods declare no results, hence the empty reply to each.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // The menu opens from the host itself; scrolling and the middle
        // button mean nothing here.
        if (std::string_view(method) == "Activate" && self->events.activated) self->events.activated();
    }

    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                     GError**, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::string_view p(name);
        if (p == "Category") return g_variant_new_string("ApplicationStatus");
        if (p == "Id") return g_variant_new_string(kItemId);
        if (p == "Title") return g_variant_new_string(kItemTitle);
        if (p == "Status") return g_variant_new_string("Active");
        if (p == "WindowId") return g_variant_new_int32(0);
        // An empty name leaves IconPixmap as the only source of the icon.
        if (p == "IconName") return g_variant_new_string("");
        if (p == "IconPixmap") return self->icon_pixmap();
        if (p == "ToolTip") return self->tooltip();
        // False tells the host that the item handles Activate itself and is more than a menu.
        if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (p == "Menu") return g_variant_new_object_path(kMenuPath);
        return nullptr;
    }

    // The watch starts only now because on_watcher_appeared registers the item by its bus name.
    // The check keeps it to one watch, since the destructor ends only the one whose id is stored.
    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->watch_id) return;
        self->watch_id = g_bus_watch_name_on_connection(self->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                        &Impl::on_watcher_appeared, &Impl::on_watcher_vanished, self,
                                                        nullptr);
    }

    // GDBus also calls this when the name could not be acquired at all or the connection closed,
    // so those cases report no host too.
    static void on_name_lost(GDBusConnection*, const gchar*, gpointer data) {
        static_cast<Impl*>(data)->report_host(false);
    }

    // Also called when a watcher was already running as the watch began, so both cases register by
    // the same route.
    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        static_cast<Impl*>(data)->register_with_watcher();
    }

    // Also called at the start of the watch when no watcher is running, so a desktop without one
    // is reported rather than left unanswered.
    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
        static_cast<Impl*>(data)->report_host(false);
    }

    // The watcher's answer, or none; a watcher that fails to answer is no host.
    // A cancelled call belongs to an item going away and reports nothing.
    static GVariant* watcher_reply(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
            bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_error_free(error);
            // The order matters: data may be used only when the call was not cancelled. The
            // destructor cancels and then frees the Impl, while this callback comes later from the
            // main loop, when the pointer may already dangle.
            if (!cancelled) static_cast<Impl*>(data)->report_host(false);
        }
        return reply;
    }

    static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
        GVariant* reply = watcher_reply(source, result, data);
        if (!reply) return;
        g_variant_unref(reply);
        // Being registered does not mean that anything draws the icon, so success reports nothing
        // yet and leads to the question about a host.
        static_cast<Impl*>(data)->ask_for_host();
    }

    static void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
        GVariant* reply = watcher_reply(source, result, data);
        if (!reply) return;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // A value of another type counts as no host; the type test has to come first, since
        // g_variant_get_boolean accepts only booleans. The result is taken before both references
        // are dropped.
        bool present = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
        static_cast<Impl*>(data)->report_host(present);
    }

    static void on_host_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                   gpointer data) {
        // Reads the property again instead of taking the signal as the answer, so a true report
        // has one source, on_host_answer.
        static_cast<Impl*>(data)->ask_for_host();
    }
};

StatusNotifierTray::StatusNotifierTray(TrayView view, TrayEvents events) : impl_(std::make_unique<Impl>()) {
    Impl& t = *impl_;
    t.view = std::move(view);
    t.events = std::move(events);
    // With process id 4321 the first item is org.kde.StatusNotifierItem-4321-1 and the second ends
    // in -2.
    t.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++item_count);

    GError* error = nullptr;
    t.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!t.bus) {
        g_error_free(error);
        // Runs host_changed inside the constructor, before the caller has the finished object. All
        // handles stay null or 0 and items stays empty, so set_menu, set_tooltip and the
        // destructor still work and do nothing on the bus.
        t.report_host(false);
        return;
    }
    t.cancellable = g_cancellable_new();
    t.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // The empty third slot is the property setter; every declared property is read-only.
    static const GDBusInterfaceVTable vtable{&Impl::on_method, &Impl::on_get_property, nullptr, {}};
    t.object_id = g_dbus_connection_register_object(t.bus, kItemPath, t.node->interfaces[0], &vtable, &t, nullptr,
                                                    nullptr);
    t.build_menu();
    t.host_signal_id = g_dbus_connection_signal_subscribe(t.bus, kWatcherName, kWatcherInterface,
                                                          "StatusNotifierHostRegistered", kWatcherPath, nullptr,
                                                          G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_host_registered, &t,
                                                          nullptr);
    // Comes last because owning the name starts the chain of name, watcher, registration and host
    // query. By then the object and the menu are in place to answer a host. If the name is taken,
    // the request fails at once instead of queueing.
    t.own_id = g_bus_own_name_on_connection(t.bus, t.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                            &Impl::on_name_acquired, &Impl::on_name_lost, &t, nullptr);
}

StatusNotifierTray::~StatusNotifierTray() {
    Impl& t = *impl_;
    // Cancelling comes first so that pending watcher calls end as cancelled and leave the Impl
    // alone. The sources of further callbacks follow, and the references go last, the bus at the
    // very end because the steps before it use it.
    if (t.cancellable) g_cancellable_cancel(t.cancellable);
    if (t.watch_id) g_bus_unwatch_name(t.watch_id);
    if (t.own_id) g_bus_unown_name(t.own_id);
    if (t.host_signal_id) g_dbus_connection_signal_unsubscribe(t.bus, t.host_signal_id);
    if (t.object_id) g_dbus_connection_unregister_object(t.bus, t.object_id);
    // Has to come before root is released, since the item pointers are borrowed. A menu item may
    // be kept alive by another reference, and its handler would then still point at this Impl.
    for (auto& [item, id] : t.ids) g_signal_handlers_disconnect_by_data(item, &t);
    if (t.server) g_object_unref(t.server);
    if (t.root) g_object_unref(t.root);
    if (t.node) g_dbus_node_info_unref(t.node);
    if (t.cancellable) g_object_unref(t.cancellable);
    if (t.bus) g_object_unref(t.bus);
}

void StatusNotifierTray::set_menu(const std::vector<TrayMenuEntry>& entries) {
    Impl& t = *impl_;
    // Entries are matched by position, and the number of items stays as built. With 5 items, a
    // list of 7 updates the first 5, and a list of 3 leaves the last two as they were.
    for (std::size_t i = 0; i < entries.size() && i < t.items.size() && i < t.view.menu.size(); ++i) {
        // Only what changed, so that hosts hear of nothing else.
        if (entries[i] == t.view.menu[i]) continue;
        t.view.menu[i] = entries[i];
        Impl::apply(t.items[i], entries[i]);
    }
}

void StatusNotifierTray::set_tooltip(const TrayTooltip& tooltip) {
    Impl& t = *impl_;
    if (tooltip == t.view.tooltip) return;
    // Stored before the signal, because NewToolTip carries no text: the host answers it by reading
    // the ToolTip property, which is built from view.
    t.view.tooltip = tooltip;
    t.emit("NewToolTip");
}

}  // namespace quorvel::platform
