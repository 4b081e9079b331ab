/*
 * Lets a user change their own password in the rights store. accept copies the three fields,
 * compares the two new entries, applies the password rule, checks the current password and only
 * then writes the new one. A failure at one of these steps goes to refuse, which shows the reason
 * and keeps the dialog open. The store is held by reference and must outlive the dialog.
 */
#include "host/password_dialog.h"

#include "host/failure_box.h"
#include "host/form_parts.h"
#include "host/password.h"
#include "host/translation.h"
#include "platform/wipe.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace host {
namespace {

// The typed text in UTF-8; the caller wipes it.
std::string utf8_of(const QLineEdit* field) {
    // The QByteArray is an extra copy of the password, so it is wiped here, before its memory is
    // freed; the returned string is left to the caller.
    QByteArray bytes = field->text().toUtf8();
    std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    platform::wipe_memory(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return text;
}

} // namespace

PasswordDialog::PasswordDialog(rights::RightsStore& store, std::string user, QWidget* parent)
    : QDialog(parent), store_(store), user_(std::move(user)) {
    setWindowTitle(translate("PasswordDialog", "Change the password"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    current_ = password_field();
    new_ = password_field();
    repeat_ = password_field();
    form->addRow(translate("PasswordDialog", "&Current password"), current_);
    form->addRow(translate("PasswordDialog", "&New password"), new_);
    form->addRow(translate("PasswordDialog", "&Repeat the new password"), repeat_);
    // The form was made without a parent; adding it to the dialog's layout hands over its
    // ownership.
    layout->addLayout(form);
    layout->addWidget(password_rule_label());
    message_ = refusal_label();
    layout->addWidget(message_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(translate("SignInWindow", "OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(translate("SignInWindow", "Cancel"));
    // Qt emits accepted when OK is pressed, which runs the checks in accept and does not close the
    // dialog by itself.
    connect(buttons, &QDialogButtonBox::accepted, this, &PasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PasswordDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

// Clears the three fields, not just the wrong one, so the user starts over from the current
// password.
void PasswordDialog::refuse(const QString& why) {
    message_->setText(why);
    message_->show();
    for (QLineEdit* f : {current_, new_, repeat_})
        f->clear();
    current_->setFocus();
}

void PasswordDialog::accept() {
    std::string current = utf8_of(current_), chosen = utf8_of(new_), repeated = utf8_of(repeat_);
    // Wipes the three copies on each way out of accept, early returns included. It is declared
    // after the strings and so destroyed before them, which keeps its pointers valid while it
    // runs.
    struct Wipe {
        std::string* s[3];
        ~Wipe() {
            for (auto* p : s)
                platform::wipe_string(*p);
        }
    } wipe{{&current, &chosen, &repeated}};
    // The two checks that need no store come first, so the store is asked about the current
    // password only when the new one is acceptable.
    if (chosen != repeated)
        return refuse(translate("SignInWindow", "The two passwords differ."));
    if (auto refusal = password_rule_refusal(user_, chosen); !refusal.empty())
        return refuse(sentence(QString::fromStdString(refusal)));
    // Being signed in is not enough: the current password must be given again before the store is
    // changed.
    if (!store_.check_password(user_, current))
        return refuse(translate("PasswordDialog", "The current password is not right."));
    // The store can still refuse the change. For Denied a hint is added, since typing something
    // else would not help there.
    if (auto changed = store_.set_password(user_, chosen); !changed) {
        QString why = sentence(QString::fromStdString(changed.error().message));
        if (changed.error().kind == platform::ErrorKind::Denied)
            why += QLatin1Char(' ') + translate("PasswordDialog",
                                                "Ask the administrator to change it for you.");
        return refuse(why);
    }
    QMessageBox::information(this, product_name(),
                             translate("PasswordDialog", "Your password has been changed. Use "
                                                         "the new one from the next sign-in."));
    // The base class closes the dialog as accepted; calling this class's accept here would start
    // the checks again.
    QDialog::accept();
}

} // namespace host
