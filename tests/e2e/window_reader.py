#!/usr/bin/python3
"""Reads what the window of one process shows, over the accessibility bus.

    window_reader.py PID

Prints one line per item that is showing, in the window's order:
    label<TAB>TEXT
    button<TAB>NAME<TAB>X<TAB>Y    (X, Y: the button's centre on the screen)
Exits 1 when the process has no window on the bus yet.
"""
import sys

import dbus

ROOT = ('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root')
ACCESSIBLE = 'org.a11y.atspi.Accessible'
STATE_SHOWING = 25
COORDS_SCREEN = dbus.UInt32(0)


def a11y_bus():
    session = dbus.SessionBus()
    address = session.get_object('org.a11y.Bus', '/org/a11y/bus').GetAddress(dbus_interface='org.a11y.Bus')
    return dbus.bus.BusConnection(address)


def showing(node):
    low, _high = node.GetState(dbus_interface=ACCESSIBLE)
    return bool(low & (1 << STATE_SHOWING))


def walk(bus, name, path, out):
    node = bus.get_object(name, path)
    role = str(node.GetRoleName(dbus_interface=ACCESSIBLE))
    if role not in ('application', 'frame') and not showing(node):
        return
    text = str(node.Get(ACCESSIBLE, 'Name', dbus_interface=dbus.PROPERTIES_IFACE))
    if role == 'push button':
        x, y, w, h = node.GetExtents(COORDS_SCREEN, dbus_interface='org.a11y.atspi.Component')
        out.append('button\t%s\t%d\t%d' % (text, x + w // 2, y + h // 2))
        return  # its label is the button's name
    if role == 'label':
        out.append('label\t%s' % text.replace('\n', ' '))
    for child_name, child_path in node.GetChildren(dbus_interface=ACCESSIBLE):
        walk(bus, child_name, child_path, out)


def main():
    pid = int(sys.argv[1])
    try:
        bus = a11y_bus()
        desktop = bus.get_object(*ROOT)
        driver = bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus')
        for name, path in desktop.GetChildren(dbus_interface=ACCESSIBLE):
            if int(driver.GetConnectionUnixProcessID(name, dbus_interface='org.freedesktop.DBus')) != pid:
                continue
            out = []
            walk(bus, name, path, out)
            if any(line.startswith('button\t') for line in out):
                print('\n'.join(out))
                return 0
    except dbus.exceptions.DBusException:
        pass  # not on the bus yet, or gone
    return 1


if __name__ == '__main__':
    sys.exit(main())
