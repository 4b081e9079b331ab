#pragma once
// Archivo → Cambiar contraseña: the signed-in user's current password, the
// new one twice, and the password rule; Aceptar checks the current one and
// the rule and changes it in the session's rights store (a file's hash, or
// the user's login on a server) through the store's own calls. The window
// stays open with the reason when any of that fails.

#include "suite/rights/rights_store.h"

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;

namespace host {

class PasswordDialog : public QDialog {
  public:
    PasswordDialog(rights::RightsStore& store, std::string user, QWidget* parent = nullptr);

    // Aceptar: the password is changed, or the reason why not is shown.
    void accept() override;

  private:
    void refuse(const QString& why);

    rights::RightsStore& store_;
    std::string user_;
    QLineEdit* current_ = nullptr;
    QLineEdit* new_ = nullptr;
    QLineEdit* repeat_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace host
