#!/usr/bin/python3
"""Reads what the window of one process shows, over the accessibility bus.

    window_reader.py PID

Prints one line per item that is showing, in the window's order:
    label<TAB>TEXT
    button<TAB>NAME<TAB>X<TAB>Y    (X, Y: the button's centre on the screen)
Exits 1 when the process has no window with a button on the bus yet (a D-Bus
error said on standard error), and 2 when the window changed while it was being
read: then it prints nothing, never a picture made of two moments.

Qt's bridge answers for one object per call (its org.a11y.atspi.Cache.GetItems
returns no items), so a reading takes many calls, and the window may change
between two of them. The program's main thread serves every call and makes
every change, sending a change's events as it makes it: an event of a change
during the reading reaches us before the reply to the reading's last call.
  - Texts and the tree: the reader asks for name and children events and takes
    the reading only when none came.
  - Showing or not: the reader cannot ask for showing-state events (with them
    Qt 6.4 crashes when the program destroys its window at exit: its items send
    hide events while half destroyed), so it reads the state of every item it
    visited a second time and takes the reading only when none differs. Texts
    cannot change in between; items that were hidden and shown again between
    the two looks, with no text changed, would go unseen.
"""
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

REGISTRY = ('org.a11y.atspi.Registry', '/org/a11y/atspi/registry')
ROOT_PATH = '/org/a11y/atspi/accessible/root'
ACCESSIBLE = 'org.a11y.atspi.Accessible'
OBJECT_EVENTS = 'org.a11y.atspi.Event.Object'
STATE_SHOWING = 25
COORDS_SCREEN = dbus.UInt32(0)


class WindowChanged(Exception):
    """The window changed while it was being read."""


_bus = None


def a11y_bus():
    """The process's one connection to the accessibility bus, kept open to its
    end. A connection closed after one reading was still dispatched by the main
    loop of a later one, where dbus-python found no object for it and left an
    error set that broke whatever ran next."""
    global _bus
    if _bus is None:
        # The main loop only delivers the change events that came in during a reading.
        loop = dbus.mainloop.glib.DBusGMainLoop()
        session = dbus.SessionBus()
        address = session.get_object('org.a11y.Bus', '/org/a11y/bus').GetAddress(dbus_interface='org.a11y.Bus')
        _bus = dbus.bus.BusConnection(address, mainloop=loop)
    return _bus


def dispatch_received():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def application(bus, pid):
    """The bus name of the process's accessible application, or None."""
    desktop = bus.get_object(REGISTRY[0], ROOT_PATH)
    driver = bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus')
    for name, _path in desktop.GetChildren(dbus_interface=ACCESSIBLE):
        if int(driver.GetConnectionUnixProcessID(name, dbus_interface='org.freedesktop.DBus')) == pid:
            return str(name)
    return None


def showing(node):
    low, _high = node.GetState(dbus_interface=ACCESSIBLE)
    return bool(low & (1 << STATE_SHOWING))


def walk(bus, name, path, out, looked, after_item):
    node = bus.get_object(name, path)
    role = str(node.GetRoleName(dbus_interface=ACCESSIBLE))
    if role not in ('application', 'frame'):
        looked.append((node, showing(node)))
        if not looked[-1][1]:
            return
    text = str(node.Get(ACCESSIBLE, 'Name', dbus_interface=dbus.PROPERTIES_IFACE))
    if role == 'push button':
        x, y, w, h = node.GetExtents(COORDS_SCREEN, dbus_interface='org.a11y.atspi.Component')
        out.append('button\t%s\t%d\t%d' % (text, x + w // 2, y + h // 2))
        after_item(out[-1])
        return  # its label is the button's name
    if role == 'label':
        out.append('label\t%s' % text.replace('\n', ' '))
        after_item(out[-1])
    for child_name, child_path in node.GetChildren(dbus_interface=ACCESSIBLE):
        walk(bus, child_name, child_path, out, looked, after_item)


def read(pid, after_item=lambda line: None):
    """The lines of one picture of the process's window; [] while it has no
    window with a button. Raises WindowChanged. after_item(line) runs after each
    item read."""
    bus = a11y_bus()
    name = application(bus, pid)
    if name is None:
        return []
    # Events of changes before this reading (its first call has been answered)
    # go to whoever was reading then, not to this reading.
    dispatch_received()
    changes = []
    # Qt sends events only of the kinds someone has asked for; it learns of a
    # request before it serves our next call. Asked anew at each reading, once
    # the program is on the bus: asked once per connection, events of a later
    # reading were missed.
    registry = bus.get_object(*REGISTRY)
    for kind in ('object:property-change:accessible-name', 'object:children-changed'):
        registry.RegisterEvent(kind, dbus.Array([], signature='s'), '', dbus_interface='org.a11y.atspi.Registry')
    receiver = bus.add_signal_receiver(lambda *args: changes.append(args), dbus_interface=OBJECT_EVENTS, bus_name=name)
    try:
        out = []
        looked = []
        walk(bus, name, ROOT_PATH, out, looked, after_item)
        if any(showing(node) != shown for node, shown in looked):
            raise WindowChanged()
        dispatch_received()
        if changes:
            raise WindowChanged()
        return out if any(line.startswith('button\t') for line in out) else []
    finally:
        receiver.remove()


def main():
    try:
        out = read(int(sys.argv[1]))
    except WindowChanged:
        return 2
    except dbus.exceptions.DBusException as error:
        # Not on the bus yet, or gone; said, for when it is neither.
        print('window_reader.py: %s' % error, file=sys.stderr)
        return 1
    if not out:
        return 1
    print('\n'.join(out))
    return 0


if __name__ == '__main__':
    sys.exit(main())
