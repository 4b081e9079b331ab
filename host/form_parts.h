#pragma once
// The parts the host's password forms share (the sign-in window and its
// set-up, Cambiar contraseña): a password field without echo, the password
// rule in words, and the line that says why the last try was refused.

class QLabel;
class QLineEdit;

namespace host {

// An empty field that shows no characters, as long as a password may be.
QLineEdit* password_field();
// "At least 8 characters, not the user's name, not one character repeated."
QLabel* password_rule_label();
// Hidden until a refusal is shown in it (plain text, in red, wrapped).
QLabel* refusal_label();

} // namespace host
