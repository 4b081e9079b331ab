/*
 * Turns an error from the sign-in into words for the user and a remedy, and shows the two in a
 * modal box. sign_in_failure() picks the advice by the kind of error and falls back on
 * administrator_failure() where neither a retry nor a remembered password would help. The remedy
 * then decides the buttons in show_failure(), whose answer tells the caller whether to try again.
 */
#include "host/failure_box.h"

#include "host/translation.h"

#include <QMessageBox>
#include <QPushButton>

namespace host {

using platform::ErrorKind;

// "store is held" becomes "Store is held."; a line that already ends in a full stop, question mark
// or exclamation mark keeps its ending, and a blank one comes back empty.
QString sentence(const QString& line) {
    QString s = line.trimmed();
    if (s.isEmpty())
        return s;
    s[0] = s[0].toUpper();
    if (!s.endsWith(QLatin1Char('.')) && !s.endsWith(QLatin1Char('?')) &&
        !s.endsWith(QLatin1Char('!')))
        s += QLatin1Char('.');
    return s;
}

QString product_name() {
    return translate("Failure", "KESTO Personnel and payroll");
}

Failure sign_in_failure(const platform::Error& error, bool on_server) {
    Failure f;
    f.what = translate("Failure", "The session could not be started.") + QLatin1Char(' ') +
             sentence(QString::fromStdString(error.message));
    switch (error.kind) {
    case ErrorKind::Locked:
        f.remedy = Failure::Remedy::Retry;
        f.next = translate("Failure", "Another program is using the rights store. Wait a "
                                      "moment and press Retry.");
        return f;
    case ErrorKind::TimedOut:
    case ErrorKind::Io:
        // A timeout offers Retry wherever the store is, an Io error only for a store on a server;
        // a local Io error goes on to the administrator's text.
        if (error.kind == ErrorKind::TimedOut || on_server) {
            f.remedy = Failure::Remedy::Retry;
            f.next = translate("Failure", "Check the network connection and press Retry; if "
                                          "it goes on, tell the administrator.");
            return f;
        }
        break;
    case ErrorKind::Denied:
    case ErrorKind::NotFound:
        // The remedy stays at its default, TellAdministrator, so the box has no Retry button.
        f.next = translate("Failure", "If you do not remember your password, or your user is "
                                      "locked, tell the administrator.");
        return f;
    default:
        break;
    }
    return administrator_failure(f.what);
}

Failure administrator_failure(const QString& what) {
    return {what,
            translate("Failure", "Tell the administrator: this cannot be put right from this "
                                 "window."),
            Failure::Remedy::TellAdministrator};
}

bool show_failure(const Failure& failure, QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, product_name(), failure.what, QMessageBox::NoButton,
                    parent);
    // The text carries the error's own message, which must not be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(failure.next);
    QPushButton* retry = nullptr;
    if (failure.remedy == Failure::Remedy::Retry) {
        retry = box.addButton(translate("Failure", "&Retry"), QMessageBox::AcceptRole);
        box.addButton(translate("Failure", "&Close"), QMessageBox::RejectRole);
        box.setDefaultButton(retry);
    } else {
        auto* close = box.addButton(translate("Failure", "&Close"), QMessageBox::AcceptRole);
        box.setDefaultButton(close);
        box.setEscapeButton(close);
    }
    box.exec();
    // With no Retry button retry is null, and the answer is false however the box was closed.
    return retry && box.clickedButton() == retry;
}

} // namespace host
