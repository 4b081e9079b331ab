/*
 * Opens the installed manual in the desktop's browser and shows the box about this session. Both
 * report to the user in a message box, and opening the manual stays silent when it succeeds.
 */
#include "host/help_menu.h"

#include "host/failure_box.h"
#include "host/translation.h"
#include "platform/install_paths.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace host {

QString manual_path() {
    // The manual is found relative to the data folder: from /usr/share/kesto this leads to
    // /usr/share/doc/kesto/manual/index.html. The path is returned whether or not the file exists.
    return QFileInfo(QString::fromStdString(platform::data_folder()) +
                     QStringLiteral("/../doc/kesto/manual/index.html"))
        .absoluteFilePath();
}

void open_manual(QWidget* parent) {
    const QString path = manual_path();
    QString problem;
    // The file is checked first, so that a missing manual is not blamed on the browser.
    if (!QFileInfo(path).isFile())
        problem = translate("HelpMenu", "The manual is not installed on this workstation (%1 "
                                        "is missing). Tell the administrator.")
                      .arg(path);
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        problem = translate("HelpMenu", "No browser could open the manual. Open %1 in your "
                                        "browser.")
                      .arg(path);
    if (!problem.isEmpty())
        QMessageBox::information(parent, product_name(), problem);
}

QString about_text(const AboutFacts& f) {
    return translate("HelpMenu", "%1\nVersion %2\n\nRights store: %3\nUser: %4\nGroup: %5\n"
                                 "Company: %6")
        .arg(product_name(), f.version, f.store, f.user, f.group, f.company);
}

void show_about(QWidget* parent, const AboutFacts& facts) {
    QMessageBox box(QMessageBox::Information, translate("HelpMenu", "About KESTO"),
                    about_text(facts), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("about-box"));
    box.exec();
}

} // namespace host
