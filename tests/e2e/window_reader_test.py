#!/usr/bin/python3
"""Changes the window of an updater that offers UPDATE for 0.3.1 in the middle
of a reading: right after the reading has seen the installed version's badge,
it clicks UPDATE and lets the update run to the success page before the
reading goes on. The reading must then report that the window changed, or be
the whole picture of one page; never the old badge beside the success text.

    window_reader_test.py PID
"""
import subprocess
import sys
import time

import dbus

import window_reader


def fail(message):
    print('FAIL: ' + message, file=sys.stderr)
    sys.exit(1)


def page_with(pid, button, timeout_s):
    """The first whole picture that shows the button."""
    end = time.monotonic() + timeout_s
    while time.monotonic() < end:
        try:
            lines = window_reader.read(pid)
        except (window_reader.WindowChanged, dbus.exceptions.DBusException):
            lines = []
        if any(line.split('\t')[:2] == ['button', button] for line in lines):
            return lines
        time.sleep(0.2)
    fail('no page with %s within %d s' % (button, timeout_s))
    return []


def shown(lines):
    return ' | '.join(line.replace('\t', ' ') for line in lines)


def main():
    pid = int(sys.argv[1])
    before = page_with(pid, 'UPDATE', 60)
    if 'label\t0.3.1' not in before:
        fail('no badge 0.3.1 on the page with UPDATE: ' + shown(before))
    x, y = next(line.split('\t')[2:] for line in before if line.startswith('button\tUPDATE\t'))
    changed_at = []

    def update_to_the_end(line):
        if line == 'label\t0.3.1' and not changed_at:
            changed_at.append(line)
            subprocess.run(['xdotool', 'mousemove', x, y, 'click', '1'], check=True)
            page_with(pid, 'FINISH', 120)

    try:
        # Its time includes the update's, which the change lets run to its end.
        reading = window_reader.read(pid, update_to_the_end, seconds=180)
    except window_reader.WindowChanged:
        reading = None
    if not changed_at:
        fail('the reading never came to the badge')
    after = page_with(pid, 'FINISH', 10)
    print('before: ' + shown(before))
    print('during: ' + ('(the window changed)' if reading is None else shown(reading)))
    print('after:  ' + shown(after))
    if reading is not None and reading not in (before, after):
        fail('the reading is a picture made of two moments')
    print('OK: the reading was no mix of two pages')


if __name__ == '__main__':
    main()
