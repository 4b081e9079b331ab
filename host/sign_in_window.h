#pragma once
// The sign-in window: the user's name ("Usuario", prefilled with the last
// user who signed in on this account) and password ("Contraseña", no echo),
// Aceptar / Cancelar, Enter signs in. The password is checked off the GUI
// thread through the one sign-in step (SignInGate::try_password) while the
// window shows that it is working; three wrong tries end the sign-in as at
// the terminal, and an unknown user gets the same line as a wrong password.
// On the first run without a store the same window sets the administrator
// up instead: the password twice, kept to the password rule. Only the
// window is here; nothing of the user reaches the suite's globals until the
// caller has the signed-in session.

#include "host/options.h"
#include "host/session.h"
#include "host/store_sign_in.h"
#include "platform/result.h"
#include "suite/rights/password_prompt.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace platform {
class INIClass;
}

namespace host {

class SignInWindow : public QWidget {
  public:
    enum class Mode { SignIn, Setup };
    SignInWindow(Mode mode, const QString& user);

    // Aceptar (or Enter) with the name and a password that, in Setup, was
    // typed the same twice and keeps the rule.
    std::function<void(const QString& user, rights::Password password)> on_submit;
    // Cancelar, Escape or closing the window.
    std::function<void()> on_cancel;

    // While a password is being checked: the fields are locked and the
    // window says it is working.
    void set_busy(bool busy);
    // Shows why the last try failed; the password field is emptied for the next.
    void refuse(const QString& message);
    // While busy: what the window is waiting for ("Checking the password...").
    void set_working_text(const QString& text);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void submit();

    Mode mode_;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* repeat_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* working_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool busy_ = false;
};

// The settings key of the last user who signed in ([Sesion] UltimoUsuario).
inline constexpr const char* kLastUserKey = "UltimoUsuario";

// Signs in through the window: the administrator's set-up on a first run
// without a password file, else the sign-in. WHILE_TYPING runs on the GUI
// thread once the window is on the screen (the module's load and
// initialisation, which hold nothing of the user); when it returns an
// error, the sign-in ends with it. Cancelling is a Denied error (exit 1),
// and sets CANCELLED when given. The last user's name is saved in SETTINGS
// when the sign-in succeeds.
platform::Result<SignedIn> sign_in_in_window(const Options& options, const Identity& identity,
                                             platform::INIClass& settings,
                                             const std::function<platform::Status()>& while_typing,
                                             bool* cancelled = nullptr);

} // namespace host
