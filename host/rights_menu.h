#pragma once
// The main window's Administración menu, for a suite administrator only (a
// user of the administrators' group): "Administración de derechos" starts
// the rights window (host/rights/) as a program of its own, on the same
// store, for the same user, who signs in again there.

#include <QString>

class QMainWindow;

namespace host {

// Adds the menu to WINDOW when GROUP is the administrators'.
void add_rights_menu(QMainWindow& window, const QString& user, const QString& group,
                     const QString& store, const QString& application);

} // namespace host
