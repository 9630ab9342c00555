#!/usr/bin/python3
"""Reads a program's windows as a screen reader does, through AT-SPI.

    read_accessible_tree.py PID TITLE...

Waits (up to 20 s) until the application of process PID shows a window named
by each TITLE, then prints every object of those windows that is on screen
(the state "showing") as one JSON list: for each object its window's name, its
role as AT-SPI names it, its name, its description, its states and its
actions.
Needs /usr/bin/python3 with python3-pyatspi, and the session bus of the
program's accessibility bus in DBUS_SESSION_BUS_ADDRESS.
"""
import json
import sys
import time

import pyatspi


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def shown_windows(app):
    return {w.name: w for w in app if w is not None and showing(w)}


def describe(accessible, window):
    states = accessible.getState()
    try:
        action = accessible.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        actions = []
    return {
        "window": window,
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "description": accessible.description,
        "states": sorted(pyatspi.stateToString(s) for s in states.getStates()),
        "actions": actions,
    }


def walk(accessible, window, found):
    found.append(describe(accessible, window))
    for child in accessible:
        if child is not None and showing(child):
            walk(child, window, found)


def main():
    pid = int(sys.argv[1])
    titles = sys.argv[2:]
    deadline = time.monotonic() + 20
    while True:
        app = application(pid)
        windows = shown_windows(app) if app else {}
        if all(title in windows for title in titles):
            break
        if time.monotonic() > deadline:
            sys.exit("no application of process %d showing %s (shown: %s)" % (pid, titles, sorted(windows)))
        time.sleep(0.1)
    found = []
    for title in titles:
        walk(windows[title], title, found)
    json.dump(found, sys.stdout, indent=1)


if __name__ == "__main__":
    main()
