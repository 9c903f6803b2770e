// The tray item on a private session bus: the shell's logic with its real
// StatusNotifierItem and dbusmenu menu, a fake StatusNotifierWatcher and a
// reader that talks to the item as a tray host would, and the stand-in core
// behind a loopback HTTPS subscription with the system proxy in a private
// GSettings keyfile.

#include <signal.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <tuple>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_shell_platform.hpp"
#include "gsettings_sandbox.hpp"
#include "log_capture.hpp"
#include "platform/status_notifier_tray.hpp"
#include "shell_app.hpp"
#include "stand_in_core.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"

namespace quorvel::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;


// Runs the main context and the shell's posted tasks until `done` holds. The
// bound only keeps a broken test from hanging.
class MainLoop {
public:
    // Takes tasks from other threads as well as the main one, so the queue is locked. The wakeup
    // concerns the default context, the one run_once() iterates.
    void post(std::function<void()> task) {
        std::lock_guard<std::mutex> l(m_);
        posted_.push_back(std::move(task));
        g_main_context_wakeup(nullptr);
    }
    bool run_until(const std::function<bool()>& done, int limit_ms = 15000) {
        // The clock counts microseconds: the default 15000 ms becomes 15,000,000. The cast comes
        // before the product, so a large limit does not overflow int.
        gint64 end = g_get_monotonic_time() + gint64(limit_ms) * 1000;
        // The condition is tested before the time, so one that already holds succeeds without
        // running anything. `done` may itself make bus calls, which nest another run_until()
        // inside this one.
        while (!done()) {
            if (g_get_monotonic_time() > end) return false;
            run_once();
        }
        return true;
    }
    void run_once() {
        // Bounded, so that a source that is always ready cannot keep the
        // posted tasks and the test's own bound from their turn.
        for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
        // The queue is swapped out under the lock and run after it is released. A task may
        // therefore call post() or run the loop again without deadlocking on the mutex; what it
        // posts waits for the next round.
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> l(m_);
            tasks.swap(posted_);
        }
        for (auto& task : tasks) task();
        // The iteration above does not block, so an idle round sleeps 2 ms instead of spinning.
        if (tasks.empty()) g_usleep(2000);
    }

private:
    std::mutex m_;
    std::deque<std::function<void()>> posted_;
};

// The windowing seam with the real tray item; the windows are models.
class BusPlatform final : public FakeShellPlatform {
public:
    BusPlatform(MainLoop& loop, fs::path data) : FakeShellPlatform(std::move(data)), loop_(loop) {}
    ~BusPlatform() override { tray.reset(); }

    void post_to_main(std::function<void()> task) override { loop_.post(std::move(task)); }
    void create_tray(TrayView view, TrayEvents events) override {
        tray = std::make_unique<platform::StatusNotifierTray>(std::move(view), std::move(events));
    }
    // The tray is dereferenced unchecked, here and for the tooltip, so create_tray() has to come
    // first.
    void set_tray_menu(const std::vector<TrayMenuEntry>& entries) override { tray->set_menu(entries); }
    void set_tray_tooltip(const TrayTooltip& tooltip) override { tray->set_tooltip(tooltip); }

    // The events delivered to the page, by name.
    std::vector<std::string> events() const {
        // One name for each script that carries an event, in delivery order and with repeats kept,
        // so a test can compare the whole list.
        std::vector<std::string> names;
        for (const std::string& script : scripts) {
            auto at = script.find(R"({"event":")");
            if (at == std::string::npos) continue;
            // The searched text is 10 characters long, so the name begins right after it and runs
            // to the next quote: a script with {"event":"core-toggle" yields core-toggle.
            at += 10;
            names.push_back(script.substr(at, script.find('"', at) - at));
        }
        return names;
    }

    std::unique_ptr<platform::StatusNotifierTray> tray;

private:
    MainLoop& loop_;
};

// A dbus-daemon of the test's own, the process's session bus. GIO keeps one
// session connection per process and ends the process when it closes, so each
// test runs in a process of its own (as ctest runs them).
class PrivateBus {
public:
    PrivateBus() {
        GError* error = nullptr;
        // --nofork keeps the daemon in the very process started here, so the destructor can end
        // it. --print-address=1 sends the address to standard output, which is the pipe read
        // below.
        daemon_ = g_subprocess_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error, "dbus-daemon", "--session", "--nofork",
                                   "--print-address=1", nullptr);
        if (!daemon_) {
            ADD_FAILURE() << "dbus-daemon: " << error->message;
            g_error_free(error);
            return;
        }
        GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
        // Blocks until the daemon has printed its address, which also serves as the wait for its
        // start.
        char* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
        g_object_unref(out);
        address_ = line ? line : "";
        g_free(line);
        // GIO reads this variable when it first opens the session bus, so it has to be set before
        // the shell creates its tray.
        g_setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
    }
    ~PrivateBus() {
        if (daemon_) {
            // The wait after the kill reaps the child, so no daemon outlives the fixture.
            g_subprocess_force_exit(daemon_);
            g_subprocess_wait(daemon_, nullptr, nullptr);
            g_object_unref(daemon_);
        }
    }
    const std::string& address() const { return address_; }

private:
    GSubprocess* daemon_ = nullptr;
    std::string address_;
};

// GDBus checks incoming calls and property reads against this description. start_watcher()
// registers interfaces[0], so the watcher interface must stay the first one.
constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// The desktop's side: a StatusNotifierWatcher that records registrations,
// and calls to the item as a tray host makes them, on a connection of its own.
class FakeHost {
public:
    explicit FakeHost(MainLoop& loop, const std::string& address) : loop_(loop) {
        GError* error = nullptr;
        // A separate connection gives the host a unique name of its own, so its traffic with the
        // item really crosses the bus although both live in one process. The message bus flag
        // makes GIO say Hello and obtain that name.
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus_) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        node_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        // The null sender accepts the signal from whichever connection the item uses. The callback
        // runs in the default main context, the one MainLoop iterates, so the counter needs no
        // lock.
        signal_ = g_dbus_connection_signal_subscribe(
            bus_, nullptr, "org.kde.StatusNotifierItem", "NewToolTip", "/StatusNotifierItem", nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
                ++static_cast<FakeHost*>(self)->new_tooltips;
            },
            this, nullptr);
    }
    // A failed constructor leaves the later handles at zero or null, so each is tested. The name,
    // object and subscription are given up while the connection is still open, and the connection
    // goes last.
    ~FakeHost() {
        if (owner_) g_bus_unown_name(owner_);
        if (object_) g_dbus_connection_unregister_object(bus_, object_);
        if (signal_) g_dbus_connection_signal_unsubscribe(bus_, signal_);
        if (node_) g_dbus_node_info_unref(node_);
        if (bus_) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
    }

    // The watcher comes onto the bus.
    void start_watcher(bool host) {
        // Set before the object is exported, so the first read of the host property already gets
        // the chosen answer.
        host_ = host;
        static const GDBusInterfaceVTable vtable{
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args,
               GDBusMethodInvocation* invocation, gpointer self) {
                const gchar* service = nullptr;
                // The format &s only borrows the text from the arguments; the vector keeps its own
                // copy, which outlives the call.
                g_variant_get(args, "(&s)", &service);
                static_cast<FakeHost*>(self)->registered.emplace_back(service);
                // The method has no output, so null stands for an empty reply. It still has to be
                // sent, or the caller would wait for its timeout.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
               gpointer self) -> GVariant* {
                // The XML declares two properties and GDBus turns away undeclared names, so
                // whatever is not ProtocolVersion is IsStatusNotifierHostRegistered.
                if (std::string_view(name) == "ProtocolVersion") return g_variant_new_int32(0);
                return g_variant_new_boolean(static_cast<FakeHost*>(self)->host_);
            },
            nullptr,
            {}};
        // The object is exported before the name is requested, so a client that reacts to the name
        // finds the interface already there.
        object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable,
                                                    this, nullptr, nullptr);
        owner_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              nullptr, nullptr, nullptr, nullptr);
    }

    // A call to the registered item; the reply, or null (with a failure).
    GVariant* call(const char* path, const char* interface, const char* method, GVariant* args,
                   const char* reply_type = nullptr) {
        // Filled in by the callback through a pointer to this stack variable. The call times out
        // after 5000 ms, well inside the 15000 ms that run_until() allows, so a silent item ends
        // in an error reply first.
        struct Pending {
            bool done = false;
            GVariant* reply = nullptr;
            std::string error;
        } pending;
        if (registered.empty()) {
            ADD_FAILURE() << "no item registered";
            // The arguments arrive as a floating reference that g_dbus_connection_call() would
            // have consumed. With no call made, sinking and dropping it frees them.
            if (args) g_variant_unref(g_variant_ref_sink(args));
            return nullptr;
        }
        // Asynchronous on purpose: the shell runs in this same process and thread, and a blocking
        // call would stop the loop it needs to answer. The latest registered name is the
        // destination, and a reply of another type than `reply_type` counts as an error.
        g_dbus_connection_call(
            bus_, registered.back().c_str(), path, interface, method, args,
            reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                GError* error = nullptr;
                p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (error) {
                    p->error = error->message;
                    g_error_free(error);
                }
                p->done = true;
            },
            &pending);
        loop_.run_until([&] { return pending.done; });
        if (!pending.reply) ADD_FAILURE() << method << ": " << pending.error;
        // The caller owns the reply and has to unref it.
        return pending.reply;
    }

    // The item's properties as JSON-like text values, for reading back.
    std::map<std::string, GVariant*> properties() {
        // The values are owned references that the caller has to unref one by one. The map is
        // empty when the call failed.
        std::map<std::string, GVariant*> out;
        GVariant* reply = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                               g_variant_new("(s)", "org.kde.StatusNotifierItem"), "(a{sv})");
        if (!reply) return out;
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(a{sv})", &iter);
        // The key is borrowed from the reply and copied into the map. g_variant_iter_next() hands
        // out a new reference for each value, so the values stay valid once the reply is released.
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(iter, "{&sv}", &key, &value)) out[key] = value;
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        return out;
    }

    // The defaults stand when the item leaves a property out: an entry is enabled, has no toggle,
    // and its type is empty unless the item names one, as it does for a separator.
    struct MenuEntry {
        int id = 0;
        std::string type;
        std::string label;
        bool enabled = true;
        std::string toggle_type;
        int toggle_state = -1;
    };

    std::vector<MenuEntry> menu() {
        std::vector<MenuEntry> entries;
        // Asks for the root (id 0), at unlimited depth (-1), with an empty name list meaning all
        // properties. The reply is a revision followed by the root as id, properties and children,
        // hence child 1 and then child 2 below.
        GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
        if (!reply) return entries;
        GVariant* layout = g_variant_get_child_value(reply, 1);
        GVariant* children = g_variant_get_child_value(layout, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            // The children form an array of variants, so each is unwrapped once before its id and
            // properties can be read.
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            MenuEntry e;
            GVariant* props = nullptr;
            g_variant_get_child(child, 0, "i", &e.id);
            props = g_variant_get_child_value(child, 1);
            GVariantDict dict;
            g_variant_dict_init(&dict, props);
            const gchar* text = nullptr;
            if (g_variant_dict_lookup(&dict, "type", "&s", &text)) e.type = text;
            if (g_variant_dict_lookup(&dict, "label", "&s", &text)) e.label = text;
            if (g_variant_dict_lookup(&dict, "toggle-type", "&s", &text)) e.toggle_type = text;
            // gboolean is an int, so the lookup cannot write straight into the bool field.
            gboolean enabled = TRUE;
            if (g_variant_dict_lookup(&dict, "enabled", "b", &enabled)) e.enabled = enabled;
            // Without the property the lookup writes nothing and the state stays -1, which tells a
            // plain entry from an unchecked one at 0.
            g_variant_dict_lookup(&dict, "toggle-state", "i", &e.toggle_state);
            g_variant_dict_clear(&dict);
            g_variant_unref(props);
            g_variant_unref(child);
            g_variant_unref(boxed);
            entries.push_back(e);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return entries;
    }

    // A click on the menu entry at `index`, as a host sends it.
    void click(int index) {
        // The layout is read anew for each click, because the event needs the entry's current id
        // and not its position. The index counts headings and separators too: in the full menu 2
        // is the connect toggle, 6 Global and 12 quit.
        auto entries = menu();
        // Also catches a layout that could not be read, which gives an empty list. The assertion
        // leaves only click(), not the test that called it.
        ASSERT_LT(static_cast<std::size_t>(index), entries.size());
        GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", entries[index].id, "clicked", g_variant_new_int32(0), 0u));
        if (reply) g_variant_unref(reply);
    }

    void item_method(const char* method) {
        // The two zeros are the screen position. Activate, SecondaryActivate and ContextMenu share
        // this signature, so one helper serves them all.
        GVariant* reply = call("/StatusNotifierItem", "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 0, 0));
        if (reply) g_variant_unref(reply);
    }

    std::vector<std::string> registered;
    // Counts from the host's construction and is not reset, so tests compare against the total.
    int new_tooltips = 0;

private:
    MainLoop& loop_;
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint object_ = 0;
    guint owner_ = 0;
    guint signal_ = 0;
    bool host_ = true;
};

// A missing or mistyped property yields a marker text, so it fails a comparison instead of
// crashing, and it cannot pass for an empty string.
std::string text_of(GVariant* v) { return v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "(not text)"; }

class TrayItem : public ::testing::Test {
protected:
    void SetUp() override {
        install_stand_in_core(resources_, scratch_.path());
        sandbox_.set_user_proxy();
        // Taken after the user's proxy is set and before the shell exists: this is the state that
        // quitting and a lost display have to restore.
        user_settings_ = proxy_settings();
    }
    void TearDown() override {
        // Shut down while the platform, bus and sandbox still exist. The pointer is null if the
        // test never got as far as creating the shell.
        if (app_) app_->shutdown();
    }

    // The shell set up; the watcher is there first unless told otherwise.
    void start(bool watcher = true, bool host = true, bool status_thread = false) {
        // The parameter hides the fixture's fake host, hence the explicit this.
        if (watcher) this->host.start_watcher(host);
        app_ = std::make_unique<ShellApp>(platform, ShellAppOptions{.status_thread = status_thread});
        // A failed setup ends start() here, before the runtime is touched. The next statement
        // makes downloads accept the test server's certificate.
        ASSERT_TRUE(app_->setup_app());
        (*app_->runtime()->lock())->download.ca_file = test_certificates().ca_file().string();
        // Subscribes as the page would to the three events that the tests look for in
        // platform.events().
        for (const char* event : {"core-toggle", "core-state", "core-tray-error"}) {
            call("plugin:event|listen", json{{"event", event}, {"target", nullptr}, {"handler", 1}});
        }
    }

    // Runs one page command and turns its answer into text: the JSON dump, "error: " with the
    // message, or "(no answer)" after 30 seconds. A command that returns nothing reads as "null".
    std::string call(const std::string& command, const json& args) {
        std::optional<std::string> answer;
        app_->invoke({"main", true, command, args, [&](Result<json> r) { answer = r ? r->dump() : "error: " + r.error(); }});
        loop.run_until([&] { return answer.has_value(); }, 30000);
        return answer.value_or("(no answer)");
    }

    // Prepared and connected through the system proxy, as the page does it.
    void connect() {
        // The core has to be ready before the network step. The assertions leave only connect(),
        // so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        std::string prepared =
            call("core_action", {{"op", "prepare"}, {"args", {{"url", server_.url("/sub")}, {"owner", "o"}}}});
        ASSERT_NE(prepared.find(R"("phase":"ready")"), std::string::npos) << prepared;
        std::string connected =
            call("core_action", {{"op", "network"}, {"args", {{"tun", "false"}, {"system_proxy", "true"}}}});
        ASSERT_NE(connected.find(R"("phase":"connected")"), std::string::npos) << connected;
    }

    std::vector<json> journal_entries() const {
        std::vector<json> entries;
        std::ifstream in(journal());
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) entries.push_back(json::parse(line));
        }
        return entries;
    }
    // The pid from the first start entry, or 0 without one. Callers must rule out 0 before using
    // kill(), where it means the whole process group.
    int core_pid() const {
        for (const json& e : journal_entries()) {
            if (e.value("kind", "") == "start") return e.value("pid", 0);
        }
        return 0;
    }

    // Separators are kept as empty strings, so positions here match those click() takes.
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const auto& e : host.menu()) out.push_back(e.label);
        return out;
    }

    fs::path journal() const { return scratch_ / "journal.jsonl"; }
    std::string proxy_settings() const { return sandbox_.gsettings("list-recursively org.gnome.system.proxy"); }
    fs::path data() const { return data_.path() / "com.quorvel.apps"; }

    GSettingsSandbox sandbox_;
    // Declaration order matters: the bus sets its address before the platform and host can
    // connect, and the loop precedes both because they hold references to it. Destruction runs in
    // reverse, so the shell goes first and the bus outlives the tray.
    PrivateBus bus_;
    TempDir data_;
    TempDir scratch_;
    fs::path resources_ = data_.path() / "com.quorvel.apps" / "resources";
    // The node is named with an underscore so that a test can see how the menu escapes it.
    TestServer server_{[](httplib::Server& s) {
        s.Get("/sub", [](const httplib::Request&, httplib::Response& res) { res.set_content(two_node_subscription("a_b"), "text/yaml"); });
    }};
    std::string user_settings_;
    MainLoop loop;
    BusPlatform platform{loop, data_.path() / "com.quorvel.apps"};
    FakeHost host{loop, bus_.address()};
    std::unique_ptr<ShellApp> app_;
};

TEST_F(TrayItem, RegistersAndReadsBackAsAHostSeesIt) {
    start();
    // Registration is a round trip over the bus, so it completes only while the loop runs.
    ASSERT_TRUE(loop.run_until([&] { return app_->has_tray_host(); }));
    ASSERT_EQ(host.registered.size(), 1u);
    EXPECT_EQ(host.registered[0], "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1");

    auto props = host.properties();
    EXPECT_EQ(text_of(props["Category"]), "ApplicationStatus");
    EXPECT_EQ(text_of(props["Id"]), "com.quorvel.apps");
    EXPECT_EQ(text_of(props["Title"]), "Quorvel Apps");
    EXPECT_EQ(text_of(props["Status"]), "Active");
    EXPECT_EQ(text_of(props["IconName"]), "");
    ASSERT_TRUE(props["ItemIsMenu"] && props["WindowId"] && props["Menu"] && props["ToolTip"] && props["IconPixmap"]);
    EXPECT_FALSE(g_variant_get_boolean(props["ItemIsMenu"]));
    EXPECT_EQ(g_variant_get_int32(props["WindowId"]), 0);
    // The type is checked apart from the value, because g_variant_get_string() accepts an object
    // path and a plain string alike.
    EXPECT_STREQ(g_variant_get_type_string(props["Menu"]), "o");
    EXPECT_STREQ(g_variant_get_string(props["Menu"], nullptr), "/MenuBar");
    const gchar* title = nullptr;
    const gchar* description = nullptr;
    // The tooltip is a tuple of icon name, pixmaps, title and description, so the texts are
    // children 2 and 3. They are borrowed and stay valid only until the properties are released.
    g_variant_get_child(props["ToolTip"], 2, "&s", &title);
    g_variant_get_child(props["ToolTip"], 3, "&s", &description);
    EXPECT_STREQ(title, "Quorvel Apps · Disconnected");
    EXPECT_STREQ(description, "");

    // The pixels are the embedded icon's, A R G B per pixel.
    ASSERT_EQ(g_variant_n_children(props["IconPixmap"]), 1u);
    GVariant* pixmap = g_variant_get_child_value(props["IconPixmap"], 0);
    gint32 width = 0, height = 0;
    g_variant_get_child(pixmap, 0, "i", &width);
    g_variant_get_child(pixmap, 1, "i", &height);
    GVariant* bytes = g_variant_get_child_value(pixmap, 2);
    gsize size = 0;
    // The array points into `bytes`, so that variant is released only after the comparison.
    auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    EXPECT_EQ(std::pair(width, height), std::pair(32, 32));
    std::ifstream raw(fs::path(QUORVEL_BINARY_DIR) / "app-icon-32.rgba", std::ios::binary);
    std::vector<char> rgba((std::istreambuf_iterator<char>(raw)), {});
    ASSERT_EQ(rgba.size(), 32u * 32u * 4u);
    ASSERT_EQ(size, rgba.size());
    for (std::size_t i = 0; i < size; i += 4) {
        // The file holds R G B A and the item sends A R G B, so for the first pixel argb[0]
        // matches rgba[3] and argb[1] matches rgba[0]. The cast matters where char is signed: 0xFF
        // would otherwise compare as -1.
        ASSERT_EQ(argb[i], std::uint8_t(rgba[i + 3])) << i;
        ASSERT_EQ(argb[i + 1], std::uint8_t(rgba[i])) << i;
        ASSERT_EQ(argb[i + 2], std::uint8_t(rgba[i + 1])) << i;
        ASSERT_EQ(argb[i + 3], std::uint8_t(rgba[i + 2])) << i;
    }
    g_variant_unref(bytes);
    g_variant_unref(pixmap);
    for (auto& [key, value] : props) g_variant_unref(value);

    auto menu = host.menu();
    // Type, label and whether the entry can be clicked. The positions in this list are the indices
    // that the other tests pass to click() and labels().
    std::vector<std::tuple<std::string, std::string, bool>> expected{
        {"", "Connection", false},        {"", "Disconnected", false}, {"", "Connect", true},
        {"separator", "", true},          {"", "Mode: Rules", false},  {"", "Rules", true},
        {"", "Global", true},             {"", "Direct", true},        {"separator", "", true},
        {"", "Application", false},       {"", "Show window", true},   {"", "Speed island", true},
        {"", "Disconnect and quit", true},
    };
    ASSERT_EQ(menu.size(), expected.size());
    for (std::size_t i = 0; i < menu.size(); ++i) {
        EXPECT_EQ(std::tuple(menu[i].type, menu[i].label, menu[i].enabled), expected[i]) << i;
    }
    EXPECT_EQ(menu[11].toggle_type, "checkmark");
    EXPECT_EQ(menu[11].toggle_state, 0);

    // The language follows the page: menu, tooltip and file.
    EXPECT_EQ(call("set_tray_locale", json{{"locale", "ru"}}), "null");
    // Exactly one: nothing announced a tooltip before the language changed, and the change
    // announces it once.
    ASSERT_TRUE(loop.run_until([&] { return host.new_tooltips == 1; }));
    EXPECT_EQ(labels()[2], "Подключить");
    EXPECT_EQ(labels()[12], "Отключить и выйти");
    props = host.properties();
    g_variant_get_child(props["ToolTip"], 2, "&s", &title);
    EXPECT_STREQ(title, "Quorvel Apps · Не подключено");
    for (auto& [key, value] : props) g_variant_unref(value);
    std::ifstream prefs(data() / "windows-desktop.json");
    // Compared as a whole, so key order and spacing count, as do the values of the two settings
    // that were not touched.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(prefs)), {}), R"({"locale":"ru","island":false,"position":null})");

    // A click on the icon shows the window; the other buttons do nothing.
    host.item_method("SecondaryActivate");
    host.item_method("ContextMenu");
    EXPECT_TRUE(platform.shown.empty());
    host.item_method("Activate");
    EXPECT_EQ(platform.shown, std::vector<std::string>{"main"});

    // A heading changes nothing; the toggle with nothing connected asks the
    // page to connect.
    host.click(0);
    host.click(9);
    host.click(2);
    ASSERT_TRUE(loop.run_until([&] { return !platform.events().empty(); }));
    EXPECT_EQ(platform.events(), std::vector<std::string>{"core-toggle"});
    // One showing came from Activate above and the other from these three clicks.
    EXPECT_EQ(platform.shown.size(), 2u);
}

TEST_F(TrayItem, ConnectedTheTooltipCarriesTheRatesAndTheItemsDriveTheCore) {
    // Written before the shell starts; the temporary stream closes the file at the end of the
    // statement. The core repeats 2048 bytes up and 10240 down every 50 ms, which the tooltip has
    // to show as 2.0 and 10 KB/s.
    std::ofstream(scratch_ / "control.json")
        << R"({"traffic":{"interval_ms":50,"then":"repeat","chunks":["{\"up\":2048,\"down\":10240,\"upTotal\":1,\"downTotal\":2}\n"]}})";
    start(true, true, /*status_thread=*/true);
    ASSERT_TRUE(loop.run_until([&] { return app_->has_tray_host(); }));
    ASSERT_NO_FATAL_FAILURE(connect());
    int pid = core_pid();
    ASSERT_GT(pid, 0);
    // Shows that connecting really changed the settings; without it the comparison after quitting
    // would prove nothing.
    EXPECT_NE(proxy_settings(), user_settings_);

    // The tooltip is polled over the bus until the rates appear. The description is borrowed, so
    // it is compared before the properties are released.
    ASSERT_TRUE(loop.run_until([&] {
        auto props = host.properties();
        const gchar* description = "";
        if (props["ToolTip"]) g_variant_get_child(props["ToolTip"], 3, "&s", &description);
        bool rates = std::string(description) == "↑ 2.0 KB/s    ↓ 10 KB/s";
        for (auto& [key, value] : props) g_variant_unref(value);
        return rates;
    }));
    // How many updates have arrived by now depends on timing, so only a lower bound is checked.
    EXPECT_GE(host.new_tooltips, 1);
    // The node's own underscore is not taken for a mnemonic.
    EXPECT_EQ(labels()[1], "a__b · System proxy");
    EXPECT_EQ(labels()[2], "Disconnect");

    host.click(6);  // Global
    // The menu is read again until the heading follows the core, since the click's reply does not
    // promise that the mode has changed.
    ASSERT_TRUE(loop.run_until([&] { return labels()[4] == "Mode: Global"; }));
    bool patched = false;
    for (const json& e : journal_entries()) {
        if (e.value("method", "") == "PATCH" && e.value("path", "") == "/configs" &&
            e.dump().find("global") != std::string::npos) {
            patched = true;
        }
    }
    EXPECT_TRUE(patched) << "the mode reached the core";
    EXPECT_NE(std::find(platform.events().begin(), platform.events().end(), "core-state"), platform.events().end());

    // Quit twice: one quit task, the core gone and the user's proxy back.
    host.click(12);
    host.click(12);
    ASSERT_TRUE(loop.run_until([&] { return !platform.exit_codes.empty(); }));
    // One more round gives a second quit the chance to show up before the exit codes are compared.
    loop.run_once();
    EXPECT_EQ(platform.exit_codes, std::vector<int>{0});
    EXPECT_EQ(proxy_settings(), user_settings_);
    // Signal 0 delivers nothing and only asks whether the process exists. An unreaped child would
    // still count as existing, so this also requires the core to have been waited for.
    EXPECT_NE(::kill(pid, 0), 0) << "the core is gone";
}

TEST_F(TrayItem, AFailingStopKeepsTheClientAndTellsThePage) {
    // Created before the shell, so nothing logged during setup or the quit is missed. The whole
    // list is compared at the end, so the failure has to be logged exactly once.
    test::LogCapture errors(LogLevel::Error, "app_lib::windows");
    start();
    ASSERT_TRUE(loop.run_until([&] { return app_->has_tray_host(); }));
    ASSERT_NO_FATAL_FAILURE(connect());
    // What the restore reads is damaged: putting the proxy back fails.
    std::ofstream(data() / "windows-core" / "proxy-recovery.json") << "{not json";
    host.click(12);
    ASSERT_TRUE(loop.run_until([&] {
        auto e = platform.events();
        return std::find(e.begin(), e.end(), "core-tray-error") != e.end();
    }));
    EXPECT_TRUE(platform.exit_codes.empty());
    EXPECT_FALSE(app_->quitting());
    EXPECT_EQ(errors.seen(), std::vector<std::string>{"Cannot quit Quorvel Apps: Windows proxy recovery is invalid"});
    EXPECT_EQ(labels()[2], "Disconnect") << "still connected, and the items work again";
}

TEST_F(TrayItem, AWatcherThatComesLaterGetsTheItem) {
    test::LogCapture notes(LogLevel::Info, "app_lib::windows::desktop");
    start(/*watcher=*/false);
    // The note is the sign that the shell has looked for a tray and found none; only then is the
    // missing host worth checking.
    ASSERT_TRUE(loop.run_until([&] { return !notes.seen().empty(); }));
    EXPECT_FALSE(app_->has_tray_host());
    host.start_watcher(true);
    ASSERT_TRUE(loop.run_until([&] { return app_->has_tray_host(); }));
    EXPECT_EQ(host.registered.size(), 1u);
    // The late arrival must not add a second note.
    EXPECT_EQ(notes.seen().size(), 1u);
    EXPECT_TRUE(app_->handle_window_event("main", WindowEvent::CloseRequested));
    EXPECT_EQ(platform.hidden, std::vector<std::string>{"main"}) << "with a tray the window only hides";
}

TEST_F(TrayItem, WithoutATrayHostClosingTheWindowQuitsCleanly) {
    test::LogCapture notes(LogLevel::Info, "app_lib::windows::desktop");
    // The watcher accepts the item but reports that no host is registered, so registration alone
    // must not count as having a tray.
    start(/*watcher=*/true, /*host=*/false);
    ASSERT_TRUE(loop.run_until([&] { return !host.registered.empty() && !notes.seen().empty(); }));
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_FALSE(app_->has_tray_host());
    // The event is reported as handled here as well as with a tray; the difference is that this
    // one leads to an exit code and leaves the hidden list empty.
    EXPECT_TRUE(app_->handle_window_event("main", WindowEvent::CloseRequested));
    ASSERT_TRUE(loop.run_until([&] { return !platform.exit_codes.empty(); }));
    EXPECT_EQ(platform.exit_codes, std::vector<int>{0});
    EXPECT_TRUE(platform.hidden.empty());
    EXPECT_EQ(proxy_settings(), user_settings_);
}

TEST_F(TrayItem, TheDisplayGoingAwayStopsTheCoreAndPutsTheProxyBack) {
    start();
    ASSERT_NO_FATAL_FAILURE(connect());
    int pid = core_pid();
    ASSERT_GT(pid, 0);
    EXPECT_NE(proxy_settings(), user_settings_);
    // What the X I/O error handler runs before the process ends.
    app_->display_lost();
    EXPECT_EQ(proxy_settings(), user_settings_);
    EXPECT_NE(::kill(pid, 0), 0) << "the core is gone";
}

}  // namespace
}  // namespace quorvel::test
