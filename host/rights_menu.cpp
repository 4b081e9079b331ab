/*
 * Puts a menu with one action into the window's menu bar when the group's key matches the
 * administrators' one, and the action launches a separate program from the running executable's
 * own directory.
 */
#include "host/rights_menu.h"
#include "host/failure_box.h"
#include "host/translation.h"

#include "suite/rights/names.h"
#include "suite/rights/rights_store.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>

namespace host {

void add_rights_menu(QMainWindow& window, const QString& user, const QString& group,
                     const QString& store, const QString& application) {
    if (rights::name_key(group.toStdString()) != rights::name_key(rights::kAdministratorsGroup))
        return;
    auto* menu = window.menuBar()->addMenu(translate("RightsMenu", "&Administration"));
    QMainWindow* parent = &window;
    // The window is also the action's context object, so Qt drops the connection when it is
    // destroyed and the captured pointer is not used afterwards. The strings are captured by value
    // because the action fires after this function has returned.
    menu->addAction(
        translate("RightsMenu", "&Rights administration..."), parent,
        [parent, user, store, application] {
            // Beside the host, in the build tree and installed alike.
            QString program =
                QCoreApplication::applicationDirPath() + QStringLiteral("/kesto-rights-window");
            QStringList args{QStringLiteral("--store"), store,      QStringLiteral("--user"), user,
                             QStringLiteral("--app"),   application};
            // The result tells only whether the process was launched; what the program does later
            // is not reported here.
            if (!QProcess::startDetached(program, args))
                QMessageBox::warning(parent, product_name(),
                                     translate("RightsMenu", "The rights window could not be "
                                                             "started. Ask whoever installed KESTO "
                                                             "to install it again."));
        });
}

} // namespace host
