#!/usr/bin/python3
# A desktop's tray host for the end-to-end test, on the session bus it is
# given: a StatusNotifierWatcher that takes registrations (and says a host
# shows them), and a host that talks to the registered item as a panel does.
# Run with Debian's own /usr/bin/python3, which has dbus and GObject.
#
# Commands, one a line on standard input; every answer is one line on
# standard output:
#   activate           the item's Activate (a left click on the icon) -> "activated"
#   menu <png>         the item's menu drawn as a panel opens it, the screen
#                      saved to <png> -> "menu <labels as JSON>"
#   click <index>      the menu entry at <index> clicked -> "clicked"
# and, unasked, "registered <service>" for each registration.
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self.items = []
        super().__init__(dbus.service.BusName(WATCHER, bus), "/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        self.items.append(service if service.startswith(":") or "." in service else sender)
        say("registered " + self.items[-1])

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if name == "IsStatusNotifierHostRegistered":
            return dbus.Boolean(True)
        if name == "ProtocolVersion":
            return dbus.Int32(0)
        if name == "RegisteredStatusNotifierItems":
            return dbus.Array(self.items, signature="s")
        raise dbus.exceptions.DBusException("no property " + name)


def layout(bus, service):
    menu = bus.get_object(service, "/MenuBar")
    _, (_, _, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"),
                                         dbus_interface="com.canonical.dbusmenu")
    return menu, [(int(c[0]), dict(c[1])) for c in children]


def draw_menu(bus, service, png):
    _, entries = layout(bus, service)
    gtk_menu = Gtk.Menu()
    labels = []
    for _, props in entries:
        if props.get("type") == "separator":
            item = Gtk.SeparatorMenuItem()
            labels.append("-")
        elif props.get("toggle-type") == "checkmark":
            item = Gtk.CheckMenuItem.new_with_mnemonic(str(props.get("label", "")))
            item.set_active(int(props.get("toggle-state", 0)) == 1)
            labels.append(str(props.get("label", "")))
        else:
            item = Gtk.MenuItem.new_with_mnemonic(str(props.get("label", "")))
            labels.append(str(props.get("label", "")))
        item.set_sensitive(bool(props.get("enabled", True)))
        gtk_menu.append(item)
    gtk_menu.show_all()
    # Where a panel at the bottom right would open it.
    anchor = Gtk.Window(type=Gtk.WindowType.POPUP)
    anchor.move(900, 300)
    anchor.resize(1, 1)
    anchor.show()

    def shoot():
        root = Gdk.get_default_root_window()
        shot = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
        shot.savev(png, "png", [], [])
        gtk_menu.popdown()
        anchor.destroy()
        say("menu " + json.dumps(labels, ensure_ascii=False))
        return False

    def show():
        gtk_menu.popup_at_widget(anchor, Gdk.Gravity.SOUTH_WEST, Gdk.Gravity.NORTH_WEST, None)
        GLib.timeout_add(600, shoot)
        return False

    GLib.idle_add(show)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if not words:
            return True
        service = watcher.items[-1] if watcher.items else None
        try:
            if words[0] == "activate":
                item = bus.get_object(service, "/StatusNotifierItem")
                item.Activate(dbus.Int32(0), dbus.Int32(0), dbus_interface="org.kde.StatusNotifierItem")
                say("activated")
            elif words[0] == "menu":
                draw_menu(bus, service, words[1])
            elif words[0] == "click":
                menu, entries = layout(bus, service)
                menu.Event(dbus.Int32(entries[int(words[1])][0]), "clicked", dbus.Int32(0), dbus.UInt32(0),
                           dbus_interface="com.canonical.dbusmenu")
                say("clicked")
        except Exception as error:  # the test sees the failure as an answer
            say("error " + str(error).replace("\n", " "))
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    say("ready")
    loop.run()


if __name__ == "__main__":
    main()
