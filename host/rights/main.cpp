// kesto-rights-window: "Administración de derechos" as a program of its own,
// started by the host's main window for the suite administrator signed in
// there (--user: the administrator signs in again here, with the counting of
// failed sign-ins) and by kesto-admin window (no --user: the store opened as
// kesto-admin opens it). With --pictures FOLDER it draws each tab into
// FOLDER/rights-window-N.png once the window has its data, and ends.
//
//   kesto-rights-window [--store PATH] [--user NAME] [--app APPLICATION]
//                       [--group GROUP] [--pictures FOLDER]
//
// --group shows that group's rights at the start.

#include "host/rights/rights_window.h"
#include "host/translation.h"

#include "platform/language.h"
#include "platform/wipe.h"
#include "suite/rights/names.h"
#include "suite/rights/sign_in.h"
#include "suite/rights/store_path.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTabWidget>
#include <QTranslator>

#include <optional>

namespace {

using host::translate;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

int refuse(const QString& line) {
    QMessageBox::warning(nullptr, translate("RightsWindow", "Rights administration"), line);
    return 1;
}

// Signs USER in on PATH, asking for the password until it is accepted or
// the administrator gives up.
std::optional<rights::RightsStore> sign_in(const std::string& path, const QString& user) {
    auto gate = rights::RightsStore::open_for_sign_in(path);
    if (!gate) {
        refuse(q(gate.error().message));
        return std::nullopt;
    }
    QString said;
    for (;;) {
        bool ok = false;
        QString password = QInputDialog::getText(
            nullptr, translate("RightsWindow", "Password to administer the rights"),
            said + translate("RightsWindow", "Password of %1 to administer the rights:").arg(user),
            QLineEdit::Password, {}, &ok);
        if (!ok)
            return std::nullopt;
        std::string typed = password.toStdString();
        password.fill(QLatin1Char(' '));
        // A window does not block: a try that must wait is told to wait.
        auto answer =
            rights::sign_in_user(*gate, user.toStdString(), typed, rights::SignInClock{{}, {}});
        platform::wipe_string(typed);
        switch (answer.result) {
        case rights::SignInResult::Accepted:
            if (answer.own)
                return std::move(answer.own);
            return std::move(*gate);
        case rights::SignInResult::WrongPassword:
        case rights::SignInResult::UnknownUser:
            said = translate("RightsWindow", "The password is not right. ");
            break;
        case rights::SignInResult::Wait:
            said = translate("RightsWindow", "Wait %1 seconds and try again. ")
                       .arg((answer.wait.count() + 999) / 1000);
            break;
        case rights::SignInResult::Locked:
            refuse(translate("RightsWindow", "%1 is locked after too many failed sign-ins; "
                                             "another administrator can unlock the user.")
                       .arg(user));
            return std::nullopt;
        case rights::SignInResult::UnusableName:
        case rights::SignInResult::StoreError:
            refuse(translate("RightsWindow", "The rights store could not check the password."));
            return std::nullopt;
        }
    }
}

// Draws each tab once the window has its data.
int draw_pictures(QApplication& app, host::rights_window::RightsWindow& w, const QString& folder) {
    auto settle = [&] {
        QDeadlineTimer deadline(20000);
        int quiet = 0;
        while (quiet < 3 && !deadline.hasExpired()) {
            app.processEvents(QEventLoop::AllEvents, 50);
            quiet = w.busy() ? 0 : quiet + 1;
        }
    };
    for (int i = 0; i < w.tabs()->count(); ++i) {
        w.tabs()->setCurrentIndex(i);
        settle();
        if (!w.grab().save(folder + QStringLiteral("/rights-window-%1.png").arg(i + 1)))
            return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    host::use_library_language();
    if (platform::spanish_wanted()) {
        auto* qt = new QTranslator(&app);
        if (qt->load(QStringLiteral("qtbase_es"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qt);
    }
    std::string path, application = "KESTO";
    QString user, pictures, group;
    QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        auto value = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
        if (args[i] == QLatin1String("--store"))
            path = value().toStdString();
        else if (args[i] == QLatin1String("--user"))
            user = value();
        else if (args[i] == QLatin1String("--app"))
            application = value().toStdString();
        else if (args[i] == QLatin1String("--group"))
            group = value();
        else if (args[i] == QLatin1String("--pictures"))
            pictures = value();
        else
            return refuse(translate("RightsWindow", "Unknown option %1.").arg(args[i]));
    }
    if (path.empty())
        path = rights::default_store_path();

    std::optional<rights::RightsStore> store;
    if (user.isEmpty()) {
        auto opened = rights::RightsStore::open_store(path, rights::Mode::MustExist);
        if (!opened)
            return refuse(q(opened.error().message));
        store.emplace(std::move(opened).value());
    } else {
        store = sign_in(path, user);
        if (!store)
            return 1;
        auto me = store->user(user.toStdString());
        if (!me || rights::name_key(me->group) != rights::name_key(rights::kAdministratorsGroup))
            return refuse(translate("RightsWindow", "Only a user of group %1 administers the "
                                                    "rights.")
                              .arg(QLatin1String(rights::kAdministratorsGroup)));
    }

    host::rights_window::RightsWindow window(std::move(*store), application);
    window.show();
    if (!group.isEmpty())
        window.show_group(group);
    if (!pictures.isEmpty())
        return draw_pictures(app, window, pictures);
    return app.exec();
}
