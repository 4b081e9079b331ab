/*
 * Builds the widgets that the password forms have in common, each without a parent, so the
 * caller's layout or form must take it over.
 */
#include "host/form_parts.h"

#include "host/translation.h"
#include "suite/rights/password_prompt.h"

#include <QLabel>
#include <QLineEdit>

namespace host {

QLineEdit* password_field() {
    auto* field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    // A character can take up to four bytes in UTF-8, hence a quarter of the capacity.
    field->setMaxLength(static_cast<int>(rights::Password::kCapacity) / 4);
    return field;
}

QLabel* password_rule_label() {
    auto* rule = new QLabel(translate("SignInWindow", "At least 8 characters, not the user's "
                                                      "name, not one character repeated."));
    rule->setWordWrap(true);
    return rule;
}

QLabel* refusal_label() {
    auto* message = new QLabel;
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    message->setStyleSheet(QStringLiteral("color: #b00020"));
    message->hide();
    return message;
}

} // namespace host
