#!/usr/bin/python3
"""Works the rights window through the accessibility bus (AT-SPI) as a
screen reader's user does: Administración de derechos chosen from the
host's menu, the password given in its dialog, every control of the four
tabs found by its name, group NOM chosen, "Sistema de MultiImportacion"
ticked in the module's menu and the change saved. Writes the rights
window's process id to the file named by its argument. Exits 0 when
everything was found and done, 1 with the reason otherwise."""

import sys

import pyatspi
from atspi_common import Failure, children, pump, wait_for

PASSWORD = sys.argv[2]


def descendants(acc, depth=0):
    for c in children(acc):
        if c is None:
            continue
        yield c
        if depth < 14 and c.getRoleName() not in ("combo box", "table"):
            yield from descendants(c, depth + 1)


def named(root, name, role=None):
    for d in descendants(root):
        if d.name == name and (role is None or d.getRoleName() == role):
            return d
    return None


def showing(root, name):
    return next((d for d in descendants(root)
                 if d.name == name and d.getState().contains(pyatspi.STATE_SHOWING)), None)


def labelled(root, label):
    """The control a label names (its buddy): how a screen reader names a
    combo box, whose own name is its current text."""
    caption = showing(root, label)
    if caption is None:
        return None
    for relation in caption.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR:
            return relation.getTarget(0)
    return None


def control(root, name):
    return showing(root, name) or labelled(root, name + ":")


def do_action(acc, *wanted):
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for i, name in enumerate(names):
        if name.lower() in wanted:
            action.doAction(i)
            return
    raise Failure(f"{acc.name!r} has no action {wanted}, only {names}")


def application(name):
    desk = pyatspi.Registry.getDesktop(0)
    for a in children(desk):
        if a is not None and a.name == name:
            return a
    return None


def window(app, name):
    for w in children(app):
        if w is not None and w.name == name:
            return w
    return None


# Every control of each tab: its accessible name.
TABS = {
    "Usuarios": ["Usuarios", "Añadir...", "Cambiar grupo o empresa...", "Nueva contraseña...",
                 "Desbloquear", "Eliminar..."],
    "Grupos y permisos": ["Grupo", "Preguntar por cada entrada", "Menú del módulo",
                          "La entrada elegida está concedida", "Conceder con sus ramas", "Controles de la entrada",
                          "Lo que verá un miembro del grupo", "Avisos", "Guardar", "Descartar"],
    "Solicitudes de soporte": ["Usuario", "Estado", "Solicitudes de soporte",
                               "Dar por resuelta la solicitud"],
    "Historial": ["Desde un día", "Día desde el que mostrar", "Usuario", "Grupo",
                  "Procedimiento", "Buscar", "Historial"],
}


def main():
    host = wait_for("kesto-host on the accessibility bus", lambda: application("kesto-host"))
    main_window = wait_for("the host's main window",
                           lambda: window(host, "KESTO Personal y nómina - admin"))
    item = wait_for("the menu entry", lambda: named(main_window, "Administración de derechos...",
                                                    "menu item"))
    do_action(item, "click", "press", "activate", "trigger")
    print("Administración de derechos chosen from the host's menu")

    rights = wait_for("kesto-rights-window on the accessibility bus",
                      lambda: application("kesto-rights-window"))
    with open(sys.argv[1], "w") as f:
        f.write(str(rights.get_process_id()))
    ask = wait_for("the password dialog",
                   lambda: window(rights, "Contraseña para administrar los derechos"))
    field = wait_for("the password field",
                     lambda: next((d for d in descendants(ask)
                                   if d.getRoleName() in ("password text", "text")), None))
    field.queryEditableText().setTextContents(PASSWORD)
    ok = wait_for("its Aceptar", lambda: named(ask, "Aceptar", "push button"))
    do_action(ok, "press", "click")
    print("signed in again in the password dialog")

    win = wait_for("the rights window", lambda: window(rights, "Administración de derechos"))
    for tab, names in TABS.items():
        page = wait_for(f"the tab {tab}", lambda: named(win, tab, "page tab"))
        do_action(page, "press", "switch", "click", "activate")
        for name in names:
            try:
                wait_for(f"{name!r} in {tab}", lambda: control(win, name))
            except Failure:
                seen = [(d.getRoleName(), d.name) for d in descendants(win)
                        if d.getState().contains(pyatspi.STATE_SHOWING)]
                raise Failure(f"no {name!r} in {tab}; showing: {seen}")
        print(f"{tab}: {len(names)} controls found by name")

    page = named(win, "Grupos y permisos", "page tab")
    do_action(page, "press", "switch", "click", "activate")
    combo = wait_for("the group's list", lambda: labelled(win, "Grupo:"))
    options = wait_for("the groups", lambda: next((d for d in descendants(combo)
                                                   if d.getRoleName() == "list"), None))
    nom = wait_for("group NOM", lambda: next((c for c in children(options)
                                              if c is not None and c.name == "NOM"), None))
    # NOM written into the group's field, as a screen reader's user types it.
    text = next(c for c in children(combo) if c.getRoleName() == "text")
    text.queryEditableText().setTextContents("NOM")
    wait_for("NOM shown", lambda: showing(win, "Los derechos del grupo NOM:"))
    menu = named(win, "Menú del módulo", "tree")
    # The entry chosen in the menu (its cell's action selects its row), then its tick.
    entry = wait_for("the entry", lambda: named(menu, "Sistema de MultiImportacion"))
    do_action(entry, "toggle")
    wait_for("the entry selected", lambda: entry.getState().contains(pyatspi.STATE_SELECTED))
    tick = wait_for("the chosen entry's tick",
                    lambda: (lambda t: t if t and t.getState().contains(pyatspi.STATE_ENABLED)
                             else None)(named(win, "La entrada elegida está concedida",
                                              "check box")))
    do_action(tick, "toggle", "click", "press")
    wait_for("the tick kept, not saved", lambda: named(menu, "concedido (sin guardar)"))
    print("Sistema de MultiImportacion ticked for NOM")
    save = named(win, "Guardar", "push button")
    do_action(save, "press", "click")
    said = wait_for("the box that says what was saved",
                    lambda: next((d for d in descendants(rights)
                                  if d.name and d.name.startswith("Se guardó 1 cambio")), None))
    print(f"said: {said.name}")
    box = said.parent
    while box is not None and box.getRoleName() not in ("dialog", "alert"):
        box = box.parent
    do_action(named(box, "Aceptar", "push button"), "press", "click")
    print("saved")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print(f"FAIL: {e}")
        sys.exit(1)
