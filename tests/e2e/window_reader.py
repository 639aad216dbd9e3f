#!/usr/bin/python3
"""Reads what the window of one process shows, over the accessibility bus.

    window_reader.py PID [SECONDS]

Prints one line per item that is showing, in the window's order:
    label<TAB>TEXT
    button<TAB>NAME<TAB>X<TAB>Y    (X, Y: the button's centre on the screen)
Exits 1 when the process has no window with a button on the bus yet (a D-Bus
error said on standard error), and 2 when the window changed while it was being
read: then it prints nothing, never a picture made of two moments.

A reading takes at most SECONDS (10 by default): each call waits only for what
is left of that, and one that gets no reply by then ends the reading (exit 1),
named on standard error. The program's main thread answers every call; while it
is busy or stopped, a call would otherwise wait 25 s, and the next as long.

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
import time

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

REGISTRY = ('org.a11y.atspi.Registry', '/org/a11y/atspi/registry')
ROOT_PATH = '/org/a11y/atspi/accessible/root'
ACCESSIBLE = 'org.a11y.atspi.Accessible'
OBJECT_EVENTS = 'org.a11y.atspi.Event.Object'
STATE_SHOWING = 25
COORDS_SCREEN = dbus.UInt32(0)
READING_S = 10  # a reading's time, unless told


class WindowChanged(Exception):
    """The window changed while it was being read."""


class NoReply(dbus.exceptions.DBusException):
    """A call of the reading got no reply within the reading's time."""


class Bound:
    """The time one reading may take, shared by its calls."""

    def __init__(self, seconds):
        self.seconds = seconds
        self.end = time.monotonic() + seconds


def call(bound, bus, name, path, interface, method, *args):
    """One call, waiting at most for what is left of the reading's time."""
    def no_reply():
        return NoReply('no reply to %s.%s of %s at %s within the reading\'s %g s' %
                       (interface, method, path, name, bound.seconds))

    left = bound.end - time.monotonic()
    if left <= 0:
        raise no_reply()
    # Without introspection: dbus-python would ask for it before the first call
    # of each object, and wait for its answer without a bound.
    proxy = bus.get_object(name, path, introspect=False)
    try:
        return proxy.get_dbus_method(method, interface)(*args, timeout=left)
    except dbus.exceptions.DBusException as error:
        # libdbus counts whole milliseconds.
        if error.get_dbus_name() == 'org.freedesktop.DBus.Error.NoReply' and time.monotonic() >= bound.end - 0.01:
            raise no_reply() from None
        raise


_bus = None
_events_asked = False


def a11y_bus(bound):
    """The process's one connection to the accessibility bus, kept open to its
    end. A connection closed after one reading was still dispatched by the main
    loop of a later one, where dbus-python found no object for it and left an
    error set that broke whatever ran next."""
    global _bus
    if _bus is None:
        # The main loop only delivers the change events that came in during a reading.
        loop = dbus.mainloop.glib.DBusGMainLoop()
        address = call(bound, dbus.SessionBus(), 'org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus', 'GetAddress')
        _bus = dbus.bus.BusConnection(address, mainloop=loop)
    return _bus


def ask_for_events(bound, bus):
    """Asks for name and children events (Qt sends only the kinds someone has
    asked for) once per connection: the registry keeps the request until the
    connection closes. Asked once the program is on the bus, when its bridge is
    up and learns of a request before it serves our next call. A request made
    while its bridge was coming up could reach it neither in the list it reads
    at its start nor by the registry's signal it listens to from then on."""
    global _events_asked
    if _events_asked:
        return
    for kind in ('object:property-change:accessible-name', 'object:children-changed'):
        call(bound, bus, *REGISTRY, 'org.a11y.atspi.Registry', 'RegisterEvent', kind, dbus.Array([], signature='s'), '')
    _events_asked = True


def dispatch_received():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def application(bound, bus, pid):
    """The bus name of the process's accessible application, or None."""
    for name, _path in call(bound, bus, REGISTRY[0], ROOT_PATH, ACCESSIBLE, 'GetChildren'):
        owner = call(bound, bus, 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                     'GetConnectionUnixProcessID', name)
        if int(owner) == pid:
            return str(name)
    return None


def showing(bound, bus, name, path):
    low, _high = call(bound, bus, name, path, ACCESSIBLE, 'GetState')
    return bool(low & (1 << STATE_SHOWING))


def walk(bound, bus, name, path, out, looked, after_item):
    role = str(call(bound, bus, name, path, ACCESSIBLE, 'GetRoleName'))
    if role not in ('application', 'frame'):
        looked.append(((name, path), showing(bound, bus, name, path)))
        if not looked[-1][1]:
            return
    text = str(call(bound, bus, name, path, dbus.PROPERTIES_IFACE, 'Get', ACCESSIBLE, 'Name'))
    if role == 'push button':
        x, y, w, h = call(bound, bus, name, path, 'org.a11y.atspi.Component', 'GetExtents', COORDS_SCREEN)
        out.append('button\t%s\t%d\t%d' % (text, x + w // 2, y + h // 2))
        after_item(out[-1])
        return  # its label is the button's name
    if role == 'label':
        out.append('label\t%s' % text.replace('\n', ' '))
        after_item(out[-1])
    for child_name, child_path in call(bound, bus, name, path, ACCESSIBLE, 'GetChildren'):
        walk(bound, bus, child_name, child_path, out, looked, after_item)


def read(pid, after_item=lambda line: None, seconds=READING_S):
    """The lines of one picture of the process's window; [] while it has no
    window with a button. Raises WindowChanged, and NoReply when it takes more
    than the given seconds (after_item's time included). after_item(line) runs
    after each item read."""
    bound = Bound(seconds)
    bus = a11y_bus(bound)
    name = application(bound, bus, pid)
    if name is None:
        return []
    ask_for_events(bound, bus)
    # Events of changes before this reading (its first call has been answered)
    # go to whoever was reading then, not to this reading.
    dispatch_received()
    changes = []
    receiver = bus.add_signal_receiver(lambda *args: changes.append(args), dbus_interface=OBJECT_EVENTS, bus_name=name)
    try:
        out = []
        looked = []
        walk(bound, bus, name, ROOT_PATH, out, looked, after_item)
        if any(showing(bound, bus, *item) != shown for item, shown in looked):
            raise WindowChanged()
        dispatch_received()
        if changes:
            raise WindowChanged()
        return out if any(line.startswith('button\t') for line in out) else []
    finally:
        receiver.remove()


def main():
    try:
        pid = int(sys.argv[1])
        seconds = float(sys.argv[2]) if len(sys.argv) == 3 else READING_S
        if len(sys.argv) > 3 or not 0 < seconds <= 3600:
            raise ValueError()
    except (IndexError, ValueError):
        print('usage: window_reader.py PID [SECONDS]', file=sys.stderr)
        return 64
    try:
        out = read(pid, seconds=seconds)
    except WindowChanged:
        return 2
    except dbus.exceptions.DBusException as error:
        # Not on the bus yet, or gone, or stuck; said, for when it is not the first.
        print('window_reader.py: %s' % error, file=sys.stderr)
        return 1
    if not out:
        return 1
    print('\n'.join(out))
    return 0


if __name__ == '__main__':
    sys.exit(main())
