#!/usr/bin/python3
"""Walks the tree window of a running kesto-host through the accessibility
bus (AT-SPI) the way a screen reader does, and works it from there: the ten
controls with their names and roles, focus changes announced, "Expandir Todo"
pressed through its action and the seven rows seen open with their depth and
state, the search question's text and buttons, and the host closed from its
menu. Exits 0 when everything was found, 1 with the reason otherwise."""

import subprocess
import sys

import pyatspi
from atspi_common import Failure, children, pump, wait_for


def states(acc):
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


def descendants(acc, depth=0):
    for c in children(acc):
        if c is None:
            continue
        yield c
        if depth < 12 and c.getRoleName() not in ("combo box", "tree"):
            yield from descendants(c, depth + 1)


def find(root, role, name):
    for d in descendants(root):
        if d.getRoleName() == role and d.name == name:
            return d
    return None


def do_action(acc, wanted):
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for i, name in enumerate(names):
        if name.lower() == wanted:
            action.doAction(i)
            return
    raise Failure(f"{acc.name!r} has no action {wanted!r}, only {names}")


def app():
    desk = pyatspi.Registry.getDesktop(0)
    for a in children(desk):
        if a is not None and a.name == "kesto-host":
            return a
    return None


def window(application, role, name):
    for w in children(application):
        if w is not None and w.getRoleName() == role and w.name == name:
            return w
    return None


def rows(tree):
    return [c for c in children(tree) if c is not None and c.getRoleName() == "table cell"]


# The ten controls of the tree window (and the tab of its one page): role,
# accessible name, description.
CONTROLS = [
    ("push button", "Definidos por Usuario", ""),
    ("push button", "Expandir Todo", ""),
    ("push button", "Contraer Todo", ""),
    ("tree", "Nombre del Procedimiento", ""),
    ("filler", "SHEET1", ""),  # the sheet; its tab bar is a page tab list
    ("filler", "TAB1", ""),  # the page, and its tab:
    ("page tab", "TAB1", ""),
    ("check box", "Buscar Exactamente", "Exactamente"),
    ("push button", "subir1", ""),
    ("text", "Buscar", "Buscar"),
    ("combo box", "LIST2", ""),
]

# The tree after "Expandir Todo": caption, depth, whether it has a branch.
OPEN_TREE = [
    ("Administracion", 1, True),
    ("Modulo de Administracion", 2, False),
    ("Sistema de MultiImportacion", 1, True),
    ("Transacciones", 2, True),
    ("MultiImportacion", 3, False),
    ("Registro", 2, True),
    ("Tipos de MultiImportacion", 3, False),
]


def main():
    application = wait_for("kesto-host on the accessibility bus", app)
    tree_window = wait_for("the window 'Multimportacion'",
                           lambda: window(application, "frame", "Multimportacion"))
    tree = wait_for("the tree list", lambda: find(tree_window, "tree", "Nombre del Procedimiento"))
    wait_for("the tree's two closed branches", lambda: len(rows(tree)) == 2)

    for role, name, description in CONTROLS:
        control = find(tree_window, role, name)
        if control is None:
            seen = [(d.getRoleName(), d.name) for d in descendants(tree_window)]
            raise Failure(f"no {role} named {name!r} in the tree window: {seen}")
        if control.description != description:
            raise Failure(f"{name!r} is described as {control.description!r}, not {description!r}")
    print("ten controls: names, roles and descriptions as defined")

    # Focus changes are announced.
    focused = []
    listener = lambda event: focused.append(event.source.name) if event.detail1 else None
    pyatspi.Registry.registerEventListener(listener, "object:state-changed:focused")
    button = find(tree_window, "push button", "Definidos por Usuario")
    button.queryComponent().grabFocus()
    wait_for("the focus on 'Definidos por Usuario' announced",
             lambda: "Definidos por Usuario" in focused)
    print("focus change announced")

    # "Expandir Todo" through its action: every branch opens.
    do_action(find(tree_window, "push button", "Expandir Todo"), "press")
    wait_for("seven rows", lambda: len(rows(tree)) == 7)
    for row, (caption, depth, branch) in zip(rows(tree), OPEN_TREE):
        s = states(row)
        if row.name != caption:
            raise Failure(f"row {row.name!r} where {caption!r} was expected")
        if row.description != f"nivel {depth}":
            raise Failure(f"{caption!r} is described as {row.description!r}, not 'nivel {depth}'")
        if branch and not {"expandable", "expanded"} <= s:
            raise Failure(f"{caption!r} is not an open branch: {sorted(s)}")
        if not branch and ("expandable" in s or "expanded" in s):
            raise Failure(f"{caption!r} is announced as a branch: {sorted(s)}")
    print("seven rows after 'Expandir Todo': captions, depths and open branches")

    # The search question: type a text that no caption holds, then Enter.
    entry = find(tree_window, "text", "Buscar")
    entry.queryComponent().grabFocus()
    wait_for("the focus on the search field announced", lambda: "Buscar" in focused)
    subprocess.run(["xdotool", "type", "--delay", "30", "zzz"], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    box = wait_for("the search question",
                   lambda: next((w for w in children(application) if w is not None
                                 and w.name == "Search results"), None))
    text = "'zzz' not found.\n\nContinue search from beginning?"
    if find(box, "label", text) is None:
        labels = [d.name for d in descendants(box) if d.getRoleName() == "label"]
        raise Failure(f"the question does not read {text!r}: {labels}")
    for name in ("Sí", "No"):
        if find(box, "push button", name) is None:
            raise Failure(f"the question has no button {name!r}")
    print(f"the search question: its text and the buttons Sí and No ({box.getRoleName()})")
    do_action(find(box, "push button", "No"), "press")
    wait_for("the question gone",
             lambda: all(w is None or w.name != "Search results" for w in children(application)))

    # Closed from the host's menu, as a screen reader's user would.
    host = window(application, "frame", "KESTO Personal y nómina - admin")
    quit_item = next((d for d in descendants(host)
                      if d.getRoleName() == "menu item" and d.name == "Salir"), None)
    if quit_item is None:
        raise Failure("the host's menu has no 'Salir'")
    do_action(quit_item, "press")
    print("PASS")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
