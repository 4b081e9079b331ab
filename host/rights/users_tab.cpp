/*
 * Lists the suite's users and changes them: adding, moving to another group or company, setting a
 * password, unlocking and removing. The names are fetched at once and kept, while the sign-in
 * records are fetched for a page of them when the table asks. Each change takes its user from the
 * selected row or a dialog, copies the values into a job for the worker, and ends in one place
 * that tells the result and reloads the list. The dialogs check their fields at every keystroke
 * with the rules of the rights library.
 */
#include "host/rights/tabs.h"
#include "host/translation.h"

#include "suite/rights/names.h"
#include "suite/rights/password_rule.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace host::rights_window {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The refusal of a new password, in words; empty when it may be used.
QString password_refusal(const QString& user, const QString& password) {
    // A result without a case here falls through to the last line and counts as no refusal, so a
    // new rule needs its own case and words.
    switch (rights::check_password_rule(user.toStdString(), password.toStdString())) {
    case rights::PasswordRule::Kept:
        return {};
    case rights::PasswordRule::TooShort:
        return translate("UsersTab", "The password needs at least %1 characters.")
            .arg(rights::kMinPasswordChars);
    case rights::PasswordRule::IsUserName:
        return translate("UsersTab", "The password may not be the user's name.");
    case rights::PasswordRule::OneChar:
        return translate("UsersTab", "The password may not be one character repeated.");
    case rights::PasswordRule::NotCp1252:
        return translate("UsersTab", "The password has a character the suite cannot hold.");
    }
    return {};
}

// A dialog of labelled fields whose Aceptar is enabled only while CHECK
// finds nothing to say; what it says is shown under the fields.
class FieldsDialog : public QDialog {
  public:
    FieldsDialog(const QString& title, QWidget* parent) : QDialog(parent) {
        setWindowTitle(title);
        setAccessibleName(title);
        auto* layout = new QVBoxLayout(this);
        form_ = new QFormLayout;
        layout->addLayout(form_);
        problem_ = new QLabel;
        problem_->setWordWrap(true);
        problem_->setAccessibleName(translate("UsersTab", "What is missing"));
        layout->addWidget(problem_);
        buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        buttons_->button(QDialogButtonBox::Ok)->setText(translate("UsersTab", "&Accept"));
        buttons_->button(QDialogButtonBox::Cancel)->setText(translate("UsersTab", "&Cancel"));
        connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons_);
    }
    // Adds a row and returns its edit, which the dialog owns. The text is set before the signal is
    // connected, so filling a field does not run the check. The label's mnemonic leads to the edit
    // through the buddy.
    QLineEdit* field(const QString& label, const QString& text = {}, bool secret = false) {
        auto* edit = new QLineEdit(text);
        if (secret)
            edit->setEchoMode(QLineEdit::Password);
        auto* caption = new QLabel(label);
        caption->setBuddy(edit);
        // A copy, because remove() changes the string in place: "C&ompany:" is read out as
        // "Company:" while the caption keeps its mnemonic.
        QString name = label;
        edit->setAccessibleName(name.remove(QLatin1Char('&')));
        form_->addRow(caption, edit);
        connect(edit, &QLineEdit::textChanged, this, [this] { recheck(); });
        return edit;
    }
    // To be called after the last field() and before the dialog is shown. The check runs at once,
    // so a dialog with required fields still empty opens with its accept button disabled.
    void check_with(std::function<QString()> check) {
        check_ = std::move(check);
        recheck();
    }

  private:
    void recheck() {
        // The text of the check decides both things: an empty one clears the message and enables
        // the button, any other is shown and disables it.
        QString said = check_ ? check_() : QString();
        problem_->setText(said);
        buttons_->button(QDialogButtonBox::Ok)->setEnabled(said.isEmpty());
    }
    QFormLayout* form_;
    QLabel* problem_;
    QDialogButtonBox* buttons_;
    std::function<QString()> check_;
};

// The name rule's refusal, as the store words it; empty when the name may be used.
QString name_refusal(rights::NameKind kind, const QString& name) {
    auto problem = rights::name_problem(kind, name.toStdString());
    return problem ? q(*problem) : QString();
}

} // namespace

UsersTab::UsersTab(StoreWorker& worker, QWidget* parent) : QWidget(parent), worker_(worker) {
    auto* layout = new QVBoxLayout(this);
    model_ =
        new PagedModel({translate("UsersTab", "User"), translate("UsersTab", "Group"),
                        translate("UsersTab", "Company"), translate("UsersTab", "Failed sign-ins"),
                        translate("UsersTab", "Locked")},
                       this);
    view_ = paged_table(model_, translate("UsersTab", "Users"));
    layout->addWidget(view_);
    auto* buttons = new QHBoxLayout;
    // Each button calls a method of the tab that takes no arguments; Qt drops the signal's checked
    // flag. The mnemonics A, H, P, N and M all differ, and a further button needs a letter of its
    // own.
    auto button = [&](const QString& text, void (UsersTab::*slot)()) {
        auto* b = new QPushButton(text);
        QString name = text;
        b->setAccessibleName(name.remove(QLatin1Char('&')));
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button(translate("UsersTab", "&Add..."), &UsersTab::add_user);
    button(translate("UsersTab", "C&hange group or company..."), &UsersTab::change_user);
    button(translate("UsersTab", "New &password..."), &UsersTab::new_password);
    button(translate("UsersTab", "U&nlock"), &UsersTab::unlock);
    button(translate("UsersTab", "Re&move..."), &UsersTab::remove);
    buttons->addStretch();
    layout->addLayout(buttons);
}

void UsersTab::reload() {
    // The users come at once (a short list of names); their sign-in records
    // a page at a time, as the list scrolls.
    worker_.run<platform::Result<std::vector<rights::User>>>(
        this, [](rights::RightsStore& s) { return s.users(); },
        [this](platform::Result<std::vector<rights::User>> users) {
            if (!users) {
                QMessageBox::warning(this, window()->windowTitle(), q(users.error().message));
                return;
            }
            // Kept in the tab before the model is reset, because the function given to the model
            // cuts its pages out of this list.
            users_ = std::move(*users);
            model_->reset([this](int from) {
                // Both ends are held to the list's size. With 450 users the page from 400 has 50
                // rows, and with exactly 400 it is empty; either ends the list. The page is a
                // copy, so the job does not read users_ while the tab may replace it.
                auto page = std::vector<rights::User>(
                    users_.begin() + std::min<std::size_t>(users_.size(), from),
                    users_.begin() +
                        std::min<std::size_t>(users_.size(), from + PagedModel::kPage));
                worker_.run<std::vector<PagedModel::Row>>(
                    this,
                    [page](rights::RightsStore& s) {
                        std::vector<PagedModel::Row> rows;
                        for (const auto& u : page) {
                            // One lookup for each user, which is why it is done for at most a page
                            // at a time. A user without a record counts as having no failures.
                            auto record = s.sign_in_record(u.name);
                            int failures = record ? record->failures : 0;
                            rows.push_back({q(u.name), q(u.group), q(u.company),
                                            QString::number(failures),
                                            failures >= rights::kLockAfterFailures
                                                ? translate("UsersTab", "yes")
                                                : translate("UsersTab", "no")});
                        }
                        return rows;
                    },
                    [this](std::vector<PagedModel::Row> rows) {
                        // No keys are given, so key() must not be asked of this model. A user is
                        // known by the name in the first column.
                        model_->append(std::move(rows), {});
                    });
            });
        });
}

// Tells the user itself when nothing is selected, so callers just return on an empty result. The
// message box needs a parent that is not const, hence the cast.
std::optional<std::string> UsersTab::chosen() const {
    auto rows =
        view_->selectionModel() ? view_->selectionModel()->selectedRows() : QModelIndexList{};
    if (rows.isEmpty()) {
        QMessageBox::information(const_cast<UsersTab*>(this), window()->windowTitle(),
                                 translate("UsersTab", "Choose a user in the list first."));
        return std::nullopt;
    }
    return model_->row(rows.front().row())[0].toStdString();
}

// Every change ends here. The list is read again after a failure as well, once the message has
// been closed.
void UsersTab::done(const platform::Status& s, const QString& said) {
    if (!s)
        QMessageBox::warning(this, window()->windowTitle(), q(s.error().message));
    else
        QMessageBox::information(this, window()->windowTitle(), said);
    reload();
}

// Asks for the fields, then hands copies to the worker. The dialog is gone when the job runs, so
// the job and the message may hold no pointer to its fields.
void UsersTab::add_user() {
    FieldsDialog d(translate("UsersTab", "Add a user"), this);
    auto* name = d.field(translate("UsersTab", "&Name:"));
    auto* group = d.field(translate("UsersTab", "&Group:"));
    auto* company = d.field(translate("UsersTab", "C&ompany:"));
    auto* password = d.field(translate("UsersTab", "&Password:"), {}, true);
    auto* again = d.field(translate("UsersTab", "&Repeat the password:"), {}, true);
    // The first problem found is the one shown, in the order of the fields. Every return has to be
    // a QString, or the lambda's return type cannot be deduced.
    d.check_with([=] {
        if (auto n = name_refusal(rights::NameKind::User, name->text()); !n.isEmpty())
            return n;
        if (auto g = name_refusal(rights::NameKind::Group, group->text()); !g.isEmpty())
            return g;
        // The company may be left empty, whatever the name rule says of an empty name; a company
        // that is given has to pass it.
        if (auto c = name_refusal(rights::NameKind::Company, company->text());
            !c.isEmpty() && !company->text().isEmpty())
            return c;
        if (auto p = password_refusal(name->text(), password->text()); !p.isEmpty())
            return p;
        if (password->text() != again->text())
            return translate("UsersTab", "The two passwords differ.");
        return QString();
    });
    if (d.exec() != QDialog::Accepted)
        return;
    // Taken before the two password fields are cleared, since clearing them would otherwise leave
    // the job an empty password.
    auto n = name->text().toStdString(), g = group->text().toStdString(),
         c = company->text().toStdString(), p = password->text().toStdString();
    password->clear();
    again->clear();
    QString said =
        translate("UsersTab", "User %1 added to group %2.").arg(name->text(), group->text());
    worker_.run<platform::Status>(
        this, [=](rights::RightsStore& s) { return s.add_user(n, g, c, p); },
        [this, said](platform::Status s) { done(s, said); });
}

void UsersTab::change_user() {
    auto user = chosen();
    if (!user)
        return;
    // Cannot be empty here: chosen() has just found a selected row, and nothing has run in between
    // that could change it.
    auto rows = view_->selectionModel()->selectedRows();
    // A reference into the model, used only to fill the fields. It must not be read after exec(),
    // during which a page or a reload may arrive and move the rows.
    const auto& row = model_->row(rows.front().row());
    FieldsDialog d(translate("UsersTab", "Change group or company"), this);
    auto* group = d.field(translate("UsersTab", "&Group:"), row[1]);
    auto* company = d.field(translate("UsersTab", "C&ompany:"), row[2]);
    d.check_with([=] {
        if (auto g = name_refusal(rights::NameKind::Group, group->text()); !g.isEmpty())
            return g;
        if (auto c = name_refusal(rights::NameKind::Company, company->text());
            !c.isEmpty() && !company->text().isEmpty())
            return c;
        return QString();
    });
    if (d.exec() != QDialog::Accepted)
        return;
    auto g = group->text().toStdString(), c = company->text().toStdString();
    QString said = translate("UsersTab", "User %1 changed.").arg(q(*user));
    worker_.run<platform::Status>(
        this,
        [=](rights::RightsStore& s) {
            // Group and company are both sent, even when only one was edited. The views point into
            // the job's own copies, which last for the call.
            return s.set_user(*user, std::string_view(g), std::string_view(c));
        },
        [this, said](platform::Status s) { done(s, said); });
}

void UsersTab::new_password() {
    auto user = chosen();
    if (!user)
        return;
    FieldsDialog d(translate("UsersTab", "New password for %1").arg(q(*user)), this);
    auto* password = d.field(translate("UsersTab", "&Password:"), {}, true);
    auto* again = d.field(translate("UsersTab", "&Repeat the password:"), {}, true);
    QString name = q(*user);
    // The user's name goes into the check because a password equal to it is refused.
    d.check_with([=] {
        if (auto p = password_refusal(name, password->text()); !p.isEmpty())
            return p;
        if (password->text() != again->text())
            return translate("UsersTab", "The two passwords differ.");
        return QString();
    });
    if (d.exec() != QDialog::Accepted)
        return;
    // The copy comes first and the clearing after it, as when a user is added.
    auto p = password->text().toStdString();
    password->clear();
    again->clear();
    QString said = translate("UsersTab", "The password of %1 was changed.").arg(name);
    worker_.run<platform::Status>(
        this, [=](rights::RightsStore& s) { return s.set_password(*user, p); },
        [this, said](platform::Status s) { done(s, said); });
}

// Acts at once, without a question. The reload that follows fetches the count of failures again,
// and with it the "Locked" column.
void UsersTab::unlock() {
    auto user = chosen();
    if (!user)
        return;
    QString said = translate("UsersTab", "User %1 may sign in again.").arg(q(*user));
    worker_.run<platform::Status>(
        this, [=](rights::RightsStore& s) { return s.unlock_user(*user); },
        [this, said](platform::Status s) { done(s, said); });
}

void UsersTab::remove() {
    auto user = chosen();
    if (!user)
        return;
    // No is the default button, so pressing Enter by habit removes nobody. Closing the box without
    // an answer is not Yes either, and leaves the user in place.
    auto answer = QMessageBox::question(
        this, window()->windowTitle(),
        translate("UsersTab", "Remove user %1 and the user's own rules? This cannot be undone.")
            .arg(q(*user)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    QString said = translate("UsersTab", "User %1 removed.").arg(q(*user));
    worker_.run<platform::Status>(
        this, [=](rights::RightsStore& s) { return s.remove_user(*user); },
        [this, said](platform::Status s) { done(s, said); });
}

} // namespace host::rights_window
